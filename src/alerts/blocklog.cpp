#include "alerts/blocklog.h"

void blocklog_push(const char*) {}
