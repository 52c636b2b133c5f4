// Capture files (pcap and pcapng) read record by record, with microsecond
// time stamps.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/pcapdev.h"

struct PlatPcapFile;

// Opens path for reading. Null with the library's text in err (at least
// PLAT_PCAP_ERRLEN bytes) when it is not a capture file it can read.
PlatPcapFile* plat_pcapfile_open(const char* path, char* err);
int plat_pcapfile_linktype(PlatPcapFile* f);          // PLAT_DLT_EN10MB for Ethernet
const char* plat_pcapfile_linkname(PlatPcapFile* f);  // e.g. "LINUX_SLL"

struct PlatPcapRecord {
    int64_t usec;          // time stamp, microseconds since 1970
    uint32_t caplen, wirelen;
    const uint8_t* bytes;  // valid until the next read or the close
};
// 1 with the next record, 0 at the end of the file, -1 with the text in err
// when the file is damaged.
int plat_pcapfile_next(PlatPcapFile* f, PlatPcapRecord* r, char* err);
void plat_pcapfile_close(PlatPcapFile* f);
