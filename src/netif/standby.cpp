#include "netif/standby.h"

std::atomic<int> tv_resumed{0};
std::atomic<int64_t> tv_standby_secs{0};
