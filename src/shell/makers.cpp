#include "shell/makers.h"

#include "alerts/alerts.h"
#include "netdb/oui.h"
#include "platform/env.h"

void load_makers()
{
    const char* path = plat_env("TARVIK_OUI_FILE");
    if (!path || !*path)
        path = OUI_FILE;
    if (oui_load(path) < 0)
        tv_log(0, "No MAC vendor list (%s): vendors are not shown\n", path);
}
