#include "netif/lansettings.h"

#include <atomic>

namespace {
std::atomic<void (*)(int, bool, bool)> g_note{nullptr};
std::atomic<void (*)(int, const char*)> g_no_ipaddr{nullptr};
std::atomic<bool (*)(int, unsigned)> g_router{nullptr};
}  // namespace

void lansettings_register(const LanSettingsHooks& h)
{
    g_note.store(h.note);
    g_no_ipaddr.store(h.no_ipaddr);
    g_router.store(h.router);
}

void lan_note_settings(int iface, bool has_addr, bool has_router)
{
    if (auto fn = g_note.load())
        fn(iface, has_addr, has_router);
}

void raise_no_ipaddr(int iface, const char* descr)
{
    if (auto fn = g_no_ipaddr.load())
        fn(iface, descr);
}

bool router_from_settings(int iface, unsigned router)
{
    auto fn = g_router.load();
    return fn && fn(iface, router);
}
