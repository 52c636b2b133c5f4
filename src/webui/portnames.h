// The names of well-known ports, as the connection, map and blocking pages
// print them.
#pragma once
#include <cstdint>

// The name of a port, or none when the table does not list it.
const char* port_name(uint16_t port);
