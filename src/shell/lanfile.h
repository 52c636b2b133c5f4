// The saved-LAN file as the housekeeping sees it. Not built yet.
#pragma once

void lan_file_write();  // writes the saved-LAN file when it changed; does nothing yet
