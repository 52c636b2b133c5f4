#include "webui/portnames.h"

namespace {
struct PortName {
    uint16_t port;
    const char* name;
};

// Ascending by port.
const PortName PORT_NAMES[] = {
    {0, "O.S."},         {1, "tcpmux"},       {7, "echo"},          {11, "sysstat"},
    {19, "chargen"},     {20, "ftp data"},    {21, "ftp cmd"},      {22, "ssh"},
    {23, "telnet"},      {25, "SMTP-email"},  {53, "DNS query"},    {67, "DHCP client"},
    {68, "DHCP server"}, {69, "TFTP"},        {79, "finger"},       {80, "WWW"},
    {98, "Linuxconf"},   {109, "POP2-email"}, {110, "POP3-email"},  {111, "rpc"},
    {113, "ident"},      {119, "news"},       {135, "pop-up"},      {137, "NBNS"},
    {138, "NetBios"},    {139, "NetBios"},    {143, "IMAP4"},       {161, "SNMP"},
    {162, "SNMP-trap"},  {177, "X-Win"},      {190, "MS-SSDP"},     {443, "SHTTP"},
    {445, "Netbios"},    {513, "rwho"},       {515, "print"},       {535, "CORBA"},
    {600, "backdoor"},   {635, "MountD"},     {1080, "socks?"},     {1114, "SQL?"},
    {1243, "Sub7-virus?"}, {1433, "MS-SQL/virus?"}, {1524, "backdoor?"}, {1800, "MS UPnP"},
    {2049, "NFS?"},      {3128, "Squid?"},    {5632, "PC anywhere"}, {6776, "Sub-7 virus"},
    {7070, "RealAudio"}, {8000, "HTTP-Proxy"}, {8001, "HTTP-Proxy"}, {8080, "HTTP-Proxy"},
    {8888, "HTTP-Proxy"}, {17027, "Adware"},  {27374, "Sub-7"},     {30100, "NetSphere"},
    {31337, "BackOrifice"}, {31789, "Hack-a-Tack"}, {41508, "Inoculan"},
};
}  // namespace

const char* port_name(uint16_t port)
{
    int lo = 0, hi = (int)(sizeof PORT_NAMES / sizeof PORT_NAMES[0]) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (PORT_NAMES[mid].port == port)
            return PORT_NAMES[mid].name;
        if (PORT_NAMES[mid].port < port)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}
