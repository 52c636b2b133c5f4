// The crash report: after an unhandled fault in any thread, "dumplog.txt" in
// the install directory, then the crash-report sender, then the end.
#pragma once
#include <cstdint>

struct FaultRecord;

// Arms the report writer and catches faults in every thread. Called once the
// install directory is known; 0 or -errno.
int crash_install();

// The program started after the report; by default "faultpost" beside the
// agent's own executable.
void crash_set_sender(const char* path);
const char* crash_sender();

// The report writer's entry: writes the report for rec, starts the sender and
// ends the process with code -1. Returns only when the fault is not handled
// here (the report was written already, or its file cannot be created).
void crash_report_entry(const FaultRecord* rec);

// The entry in its two steps. Claiming disarms the writer: true for the first
// thread; a fault of that same thread later gets false; any other thread
// waits here until the writer has ended the process.
bool crash_report_claim();
void crash_report_write(const FaultRecord* rec);  // returns only when the file cannot be created

// The text of the first line for an exception code ("an Access Violation").
const char* crash_exception_text(uint32_t code);
