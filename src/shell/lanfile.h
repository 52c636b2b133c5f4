// The saved-LAN file as the housekeeping and the view switch see it.
#pragma once

// Writes "network.db" (the housekeeping found the viewed LAN changed); a
// write that failed marks it changed again, so a later run tries again.
void lan_file_write();
// The view switch's part in the saved LANs (netif/viewiface.h).
void lanfile_register();
