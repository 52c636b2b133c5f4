#include "platform/env.h"

#include <cstdlib>

const char* plat_env(const char* name) { return getenv(name); }
