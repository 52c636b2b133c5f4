#include "platform/pcapfile.h"

#include <cstdio>
#include <new>
#include <pcap/pcap.h>

struct PlatPcapFile {
    pcap_t* p;
};

PlatPcapFile* plat_pcapfile_open(const char* path, char* err)
{
    char ebuf[PCAP_ERRBUF_SIZE] = "";
    pcap_t* p = pcap_open_offline_with_tstamp_precision(path, PCAP_TSTAMP_PRECISION_MICRO, ebuf);
    if (!p) {
        snprintf(err, PLAT_PCAP_ERRLEN, "%s", ebuf);
        return nullptr;
    }
    PlatPcapFile* f = new (std::nothrow) PlatPcapFile{p};
    if (!f) {
        pcap_close(p);
        snprintf(err, PLAT_PCAP_ERRLEN, "out of memory");
    }
    return f;
}

int plat_pcapfile_linktype(PlatPcapFile* f) { return pcap_datalink(f->p); }

const char* plat_pcapfile_linkname(PlatPcapFile* f)
{
    const char* n = pcap_datalink_val_to_name(pcap_datalink(f->p));
    return n ? n : "unknown";
}

int plat_pcapfile_next(PlatPcapFile* f, PlatPcapRecord* r, char* err)
{
    struct pcap_pkthdr* h;
    const u_char* bytes;
    int rc = pcap_next_ex(f->p, &h, &bytes);
    if (rc == 1) {
        r->usec = (int64_t)h->ts.tv_sec * 1000000 + h->ts.tv_usec;
        r->caplen = h->caplen;
        r->wirelen = h->len;
        r->bytes = bytes;
        return 1;
    }
    if (rc == PCAP_ERROR_BREAK)
        return 0;
    snprintf(err, PLAT_PCAP_ERRLEN, "%s", pcap_geterr(f->p));
    return -1;
}

void plat_pcapfile_close(PlatPcapFile* f)
{
    if (!f)
        return;
    pcap_close(f->p);
    delete f;
}
