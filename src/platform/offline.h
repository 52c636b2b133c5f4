// Reading a capture file instead of adapters: from the moment this mode is
// entered no frame, datagram or connection leaves this computer and no file
// is created or changed through the agent's file routines. The send and
// write primitives of this folder refuse, each through plat_offline(), so
// no path above can forget to.
#pragma once

void plat_offline_begin();  // for the life of the process
bool plat_offline();
