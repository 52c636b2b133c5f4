// Saved-LAN host records found in a community file, for the saved LANs'
// reader. Not built yet: the records are passed over.
#pragma once
#include <cstddef>

void lan_host_record(const char* record, size_t len);
