// The process environment.
#pragma once

// The value of the environment variable, or null when it is not set.
const char* plat_env(const char* name);
