// Firmware reader.
#include "UFwReader.h"
