// The patch conflict search.
#include "Tervik.h"
