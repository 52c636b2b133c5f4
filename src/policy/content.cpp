// PLACEHOLDER until content scoring lands (replaced in this change).
#include "policy/content.h"
void content_score(Conn*, const char*, int) {}
