#include "platform/ifaddr.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Sends one dump request and hands every answer message to fn until the dump
// is done. Returns 0 or -errno.
template <typename Fn>
int nl_dump(int type, unsigned char family, Fn fn)
{
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return -errno;
    struct {
        struct nlmsghdr nh;
        struct rtgenmsg g;
    } req = {};
    req.nh.nlmsg_len = sizeof req;
    req.nh.nlmsg_type = (unsigned short)type;
    req.nh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.nh.nlmsg_seq = 1;
    req.g.rtgen_family = family;
    struct sockaddr_nl sa = {};
    sa.nl_family = AF_NETLINK;
    if (sendto(fd, &req, sizeof req, 0, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) < 0) {
        int e = errno;
        close(fd);
        return -e;
    }
    alignas(struct nlmsghdr) char buf[16384];
    int rc = 0;
    for (bool done = false; !done;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            rc = -errno;
            break;
        }
        if (n == 0)
            break;
        size_t left = (size_t)n;
        for (struct nlmsghdr* nh = reinterpret_cast<struct nlmsghdr*>(buf); NLMSG_OK(nh, left);
             nh = NLMSG_NEXT(nh, left)) {
            if (nh->nlmsg_type == NLMSG_DONE) {
                done = true;
                break;
            }
            if (nh->nlmsg_type == NLMSG_ERROR) {
                const struct nlmsgerr* e = static_cast<const struct nlmsgerr*>(NLMSG_DATA(nh));
                rc = e->error;
                done = true;
                break;
            }
            fn(nh);
        }
    }
    close(fd);
    return rc;
}

uint32_t prefix_mask(unsigned len)
{
    if (len == 0)
        return 0;
    if (len >= 32)
        return 0xFFFFFFFFu;
    return htonl(0xFFFFFFFFu << (32 - len));
}
}  // namespace

int plat_if_index(const char* ifname)
{
    unsigned idx = if_nametoindex(ifname);
    return idx ? (int)idx : -(errno ? errno : ENODEV);
}

int plat_if_mac(const char* ifname, uint8_t mac[6])
{
    struct ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return -errno;
    int rc = -ENODEV;
    for (struct ifaddrs* a = all; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || strcmp(a->ifa_name, ifname) != 0)
            continue;
        const struct sockaddr_ll* ll = reinterpret_cast<const struct sockaddr_ll*>(a->ifa_addr);
        if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen != 6) {
            rc = -EPROTO;
            break;
        }
        memcpy(mac, ll->sll_addr, 6);
        rc = 0;
        break;
    }
    freeifaddrs(all);
    return rc;
}

int plat_if_ipv4(int ifindex, PlatIfAddr* out)
{
    bool found = false;
    int rc = nl_dump(RTM_GETADDR, AF_INET, [&](struct nlmsghdr* nh) {
        if (found || nh->nlmsg_type != RTM_NEWADDR)
            return;
        const struct ifaddrmsg* ifa = static_cast<const struct ifaddrmsg*>(NLMSG_DATA(nh));
        if (ifa->ifa_family != AF_INET || (int)ifa->ifa_index != ifindex)
            return;
        uint32_t flags = ifa->ifa_flags;
        uint32_t local = 0, address = 0;
        bool have_local = false, have_address = false;
        int len = (int)IFA_PAYLOAD(nh);
        for (struct rtattr* ra = IFA_RTA(ifa); RTA_OK(ra, len); ra = RTA_NEXT(ra, len)) {
            if (ra->rta_type == IFA_LOCAL && RTA_PAYLOAD(ra) >= 4) {
                memcpy(&local, RTA_DATA(ra), 4);
                have_local = true;
            } else if (ra->rta_type == IFA_ADDRESS && RTA_PAYLOAD(ra) >= 4) {
                memcpy(&address, RTA_DATA(ra), 4);
                have_address = true;
            } else if (ra->rta_type == IFA_FLAGS && RTA_PAYLOAD(ra) >= 4) {
                memcpy(&flags, RTA_DATA(ra), 4);
            }
        }
        if (flags & IFA_F_SECONDARY)
            return;
        if (!have_local && !have_address)
            return;
        out->addr = have_local ? local : address;
        out->mask = prefix_mask(ifa->ifa_prefixlen);
        out->leased = (flags & IFA_F_PERMANENT) == 0;
        found = true;
    });
    if (rc < 0)
        return rc;
    return found ? 0 : 1;
}

int plat_if_gateway(int ifindex, uint32_t* gw)
{
    bool found = false;
    uint32_t best_metric = 0;
    int rc = nl_dump(RTM_GETROUTE, AF_INET, [&](struct nlmsghdr* nh) {
        if (nh->nlmsg_type != RTM_NEWROUTE)
            return;
        const struct rtmsg* rt = static_cast<const struct rtmsg*>(NLMSG_DATA(nh));
        if (rt->rtm_family != AF_INET || rt->rtm_dst_len != 0 || rt->rtm_type != RTN_UNICAST)
            return;
        uint32_t table = rt->rtm_table, metric = 0, gateway = 0;
        int oif = 0;
        bool have_gw = false;
        int len = (int)RTM_PAYLOAD(nh);
        for (struct rtattr* ra = RTM_RTA(rt); RTA_OK(ra, len); ra = RTA_NEXT(ra, len)) {
            if (ra->rta_type == RTA_TABLE && RTA_PAYLOAD(ra) >= 4)
                memcpy(&table, RTA_DATA(ra), 4);
            else if (ra->rta_type == RTA_OIF && RTA_PAYLOAD(ra) >= 4)
                memcpy(&oif, RTA_DATA(ra), 4);
            else if (ra->rta_type == RTA_PRIORITY && RTA_PAYLOAD(ra) >= 4)
                memcpy(&metric, RTA_DATA(ra), 4);
            else if (ra->rta_type == RTA_GATEWAY && RTA_PAYLOAD(ra) >= 4) {
                memcpy(&gateway, RTA_DATA(ra), 4);
                have_gw = true;
            }
        }
        if (table != RT_TABLE_MAIN || oif != ifindex || !have_gw)
            return;
        if (!found || metric < best_metric) {
            *gw = gateway;
            best_metric = metric;
            found = true;
        }
    });
    if (rc < 0)
        return rc;
    return found ? 0 : 1;
}

int plat_nameservers(uint32_t* out, int max)
{
    FILE* f = fopen("/etc/resolv.conf", "re");
    if (!f)
        return 0;
    int n = 0;
    char line[512];
    while (n < max && fgets(line, sizeof line, f)) {
        char word[16], addr[64];
        if (sscanf(line, " %15s %63s", word, addr) != 2 || strcmp(word, "nameserver") != 0)
            continue;
        struct in_addr a;
        if (inet_pton(AF_INET, addr, &a) == 1)
            out[n++] = a.s_addr;
    }
    fclose(f);
    return n;
}
