// Panic: a broken invariant ends the process through the crash report.
#pragma once

[[noreturn]] void panic(const char* msg);
bool panic_happened();
const char* panic_message();  // for the crash report
