#include "webui/pagestate.h"

char urlbuf[URLBUF_SIZE];
uint32_t conn_protocols = FP_ALL;
