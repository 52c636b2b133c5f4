// What reading a capture file prints: each alert and log line as it happens,
// stamped with the capture's time, then a summary of the tables as they
// stand at the end. As text, or with --json as JSON lines, one object each:
//   {"type":"alert","time":T,"alert":NAME,"text":TEXT}
//   {"type":"log","time":T,"text":TEXT}
//   {"type":"computer","mac":M,"ip":A,"name":N,"vendor":V,"first_seen":T,"last_seen":T}
//      (V: "(maker)" or "(random MAC)" from the vendor list, or null; the
//      text form shows it in the name column where there is no name)
//   {"type":"connections","kind":K,"state":S,"count":N}
//   {"type":"counter","name":N,"count":N}    (frames and malformed input)
//   {"type":"alerts","alert":NAME,"count":N}
// T is UTC, "YYYY-MM-DD HH:MM:SS.mmm".
#pragma once
#include <cstdint>

struct Alert;

void capreport_begin(bool json);
// The clock's tick 0 fell at this capture time (for the tables' tick stamps).
void capreport_set_origin(int64_t usec);
// The report hook of the alerts (null a: a log line).
void capreport_event(const Alert* a, const char* text);
// The summary, at the end.
void capreport_summary();
