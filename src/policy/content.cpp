// PLACEHOLDER until content scoring lands (replaced in this change).
#include "policy/content.h"
int content_scan(WordScore*, const char*, int) { return 0; }
BlockedIp* content_block(uint32_t, const char*, const WordScore*) { return nullptr; }
