// Patch store and parser.
#include "UPReader.h"
