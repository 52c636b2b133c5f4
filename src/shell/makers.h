// The MAC vendor list, read at start by the live agent and the capture-file
// reader alike.
#pragma once

// Reads the list (TARVIK_OUI_FILE, or the system's ieee-data list); when it
// cannot be read, one log line says so and no vendors are shown.
void load_makers();
