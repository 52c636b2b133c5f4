// Reading capture files (-r FILE ...) instead of adapters.
#pragma once

struct CmdLine;

// The whole run: the files through the decoder with the capture's clock, the
// report on standard output, and with -p the GUI on the tables as they stand
// at the end until Ctrl-C. Returns the exit code: 0, or 1 when a file cannot
// be read (one line on standard error says why).
int capread_main(const CmdLine& cl);
