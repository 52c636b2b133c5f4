// The words the connection, map and blocking pages print for a connection:
// its state word, the names of ICMP message types and the two duration
// texts. Kind names are kind_name (netdb/kinds.h); port names port_name
// (webui/portnames.h).
#pragma once
#include <cstddef>
#include <cstdint>

struct Conn;

// "killed" once a cut is pending or done; for UDP, ICMP and other kinds
// "IDLE" after 5 seconds without traffic, else "ACTIVE"; for TCP the name of
// its state. The caller is a reader of the tables.
const char* conn_state_word(const Conn* c);

// "Ping reply" ... "Information request " for types 0-15, else "Bad format".
const char* icmp_type_text(unsigned type);

// The list's age column: "%lu sec.", "%lu min." or "%lu hours" for t ticks.
// out holds at least 24 bytes; returns out.
const char* duration_short(uint32_t t, char* out, size_t outlen);
// The detail page's long form: "[H hours, ][M min., ]S sec.".
const char* duration_long(uint32_t t, char* out, size_t outlen);
