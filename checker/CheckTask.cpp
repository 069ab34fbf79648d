// The check task and the patch status check.
#include "Tervik.h"

void CheckTask(bool) {}
