#include "netif/standby.h"

std::atomic<int> tv_resumed{0};
