// What the folders above hand to the folders below them before anything runs:
// the decoder to capture, the settings rows to the parameters file, the GUI's
// files to the web server.
#pragma once

// Called once at start-up, before the parameters file is read and before the
// first capture thread starts.
void agent_register();
