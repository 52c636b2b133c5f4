// The console window: the terminal, with its output copied to the control
// socket one line per event.
#pragma once
#include <cstddef>
#include <cstdint>

void plat_console_open(const char* title);  // raw keystrokes when stdin is a terminal
bool plat_console_is_open();
void plat_console_write(const char* text, size_t n);  // dropped while closed; any thread
void plat_console_flush();
// While held, text written by other threads waits in a side buffer and follows
// the holder's output on release, so a command's output stays in one piece.
void plat_console_hold();
void plat_console_release();   // sends a pending partial line (the prompt) to the socket
void plat_console_restore(); // puts the terminal back as it was, after a last short wait for the output

// Output waits in a bounded buffer when the terminal or pipe does not take it
// (nobody reads, a stalled terminal); writers never wait, text that does not
// fit is dropped. The main loop polls this descriptor (-1 when nothing waits)
// for room and then drains.
int plat_console_out_fd();
void plat_console_drain();
uint64_t plat_console_dropped();  // lines dropped so far
size_t plat_console_waiting();    // bytes waiting

// Reads waiting keystrokes from standard input into keys (Enter is 13,
// erase is 8). Returns the count, 0 for none, -1 at end of input.
int plat_console_read(char* keys, size_t max);
int plat_console_fd();  // descriptor to poll for keystrokes, -1 when none
