#include "shell/upgrade.h"

#include "platform/selfexe.h"
#include "runtime/agentinfo.h"
#include "runtime/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
bool g_requested;
}  // namespace

void upgrade_request(bool requested) { g_requested = requested; }

int upgrade_check()
{
    if (!g_requested)
        return 0;
    // Once: the resume routine runs again after a standby, the upgrade not.
    g_requested = false;
    trace_printf("Upgrade %s, re-naming exe files\n", display_name);
    char exe[4096];
    int rc = plat_self_exe(exe, sizeof exe);
    if (rc != 0) {
        trace_printf("Upgrade: the running executable cannot be renamed: %s\n",
                     rc == -ENOEXEC ? "it was started through the program loader"
                     : rc == -ENOENT ? "its file is no longer under its name"
                                     : strerror(-rc));
        return rc;
    }
    return upgrade_rename(exe);
}

int upgrade_rename(const char* exe)
{
    const char* slash = strrchr(exe, '/');
    if (!slash) {
        trace_printf("Upgrade: %s is not an absolute path; nothing renamed\n", exe);
        return -EINVAL;
    }
    std::string folder(exe, (size_t)(slash - exe) + 1);
    const char* name = slash + 1;
    std::string agent = folder + display_name;
    std::string kept = agent + ".old";
    if (strcmp(name, display_name) == 0 || exe == kept) {
        trace_printf("Upgrade: %s is already %s or %s.old; nothing renamed\n", exe, display_name, display_name);
        return 0;
    }
    int rc = plat_check_executable(exe);
    if (rc != 0) {
        trace_printf("Upgrade: %s is not a regular executable file (%s); nothing renamed\n", exe, strerror(-rc));
        return rc;
    }
    rc = plat_name_exists(agent.c_str());
    if (rc < 0) {
        trace_printf("Upgrade: %s cannot be examined (%s); nothing renamed\n", agent.c_str(), strerror(-rc));
        return rc;
    }
    bool had_agent = rc == 1;
    if (had_agent) {
        rc = plat_rename(agent.c_str(), kept.c_str());
        if (rc != 0) {
            trace_printf("Upgrade: %s cannot be renamed to %s.old (%s); nothing renamed\n", agent.c_str(),
                         display_name, strerror(-rc));
            return rc;
        }
    }
    rc = plat_rename(exe, agent.c_str());
    if (rc != 0) {
        trace_printf("Upgrade: %s cannot be renamed to %s (%s)\n", exe, display_name, strerror(-rc));
        if (had_agent) {
            int back = plat_rename(kept.c_str(), agent.c_str());
            if (back == 0)
                trace_printf("Upgrade: %s put back; nothing renamed\n", agent.c_str());
            else
                trace_printf("Upgrade: %s cannot be put back from %s.old (%s)\n", agent.c_str(), display_name,
                             strerror(-back));
        }
        return rc;
    }
    trace_printf("Upgrade: %s is now %s%s\n", exe, agent.c_str(), had_agent ? ", the old one kept as Orvagent.old" : "");
    return 0;
}
