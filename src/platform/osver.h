// Operating-system version.
#pragma once

struct PlatOsVersion {
    char sysname[65];
    char release[65];
    char version[65];
    char machine[65];
    unsigned major;
    unsigned minor;
};

// Fills v from the running kernel; returns 0 or -errno.
int plat_os_version(PlatOsVersion* v);
