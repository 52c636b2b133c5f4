// Compiled with the include roots of netdb's library: the decoder lies above
// netdb, so this include must not be found.
#include "analysis/rx.h"
