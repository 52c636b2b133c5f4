// PLACEHOLDER until the cutting code lands (replaced in this change).
#include "analysis/tcpcut.h"
int tcp_send(Conn*, const char*, int, int, unsigned) { return 0; }
int tcp_reset(Conn*, int) { return 0; }
int tcp_blockpage(Conn*, int) { return 0; }
int tcp_check(Conn*, int) { return 0; }
void tv_html(Conn*, const uint8_t*, int) {}
void tv_htmlrsp(Conn*, const uint8_t*, int) {}
