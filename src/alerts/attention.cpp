#include "alerts/attention.h"

void tray_attention(int, int) {}
