#include "shell/announce.h"

void peer_timer() {}
