// The control socket "ui.sock": the desktop's stand-in. Events go out to every
// connected client; client lines come back to the main loop.
#pragma once
#include <string>
#include <vector>

struct pollfd;

// Creates the listening socket at path: mode 0600, or 0660 with group gid
// when gid is not -1 (the desktop companion of a member of that group may
// then connect). Returns 0 or -errno.
int ctl_open(const char* path, long gid = -1);
void ctl_close();   // closes and removes the socket file
bool ctl_is_open();

// Sends one event line (without its line end) to every client. Any thread.
void ctl_event(const std::string& line);

// A line each client receives first when it connects (the current state a
// client would otherwise have missed); empty for none. Any thread.
void ctl_set_greeting(const std::string& line);

// An event of a box, question or pop-up that stays open until answered:
// sent now, and again to each client that connects while it is open (after
// the greeting), so one that connects late still sees it. At most
// CTL_HELD_MAX are kept; beyond that the oldest is no longer repeated.
constexpr size_t CTL_HELD_MAX = 64;
void ctl_event_held(int id, const std::string& line);
// The box, question or pop-up id was answered or has timed out.
void ctl_release(int id);

// Ids of boxes, questions and pop-ups: one sequence, so an answer names one.
int ctl_next_id();

// Appends text to out as a double-quoted field with C escapes.
void ctl_quote(std::string& out, const char* text);

// Main loop side: the descriptors to poll, and the handling of their results.
// Each complete line a client sent is passed to on_line.
void ctl_pollfds(std::vector<pollfd>& fds);
void ctl_on_poll(const pollfd* fds, size_t n, void (*on_line)(const char* line));
