// The two entry points an installer calls before it replaces the agent's
// files: they hold the installation back while a window of the application
// (by title and/or class, wildcard patterns) is still there.
//
// Usage: AdvancedEntry(block) first, then EntryPoint0(window, 0).
//
// The parameter block belongs to the installer; the library only reads one
// field of it: the pointer to the command-line string at byte offset 24. On
// 32-bit Windows that is the seventh 32-bit word; on 64-bit Linux it is a
// native (8-byte) pointer at offset 24, so the block is at least 32 bytes.
//
// Command line: "title|class|message|caption", each field up to 255 bytes
// (longer is cut); a string without '|' is a title pattern alone, and a
// field left out or empty keeps its default. Patterns use '*' and '?' and
// ignore letter case.
#pragma once

// Everything else in the library is hidden.
#define RP_EXPORT __attribute__((visibility("default")))

extern "C" {

// Keeps block (only read, never freed) for EntryPoint0. Returns 1.
RP_EXPORT int AdvancedEntry(const void* block);

// window: the installer's X11 window (an XID, 0 for none), whose title is
// the default caption of the box; reserved is not used. Returns 1 when the
// installation may go on (no matching window, or none left after the user
// answered OK), 0 when it must stop (no pattern, or the user answered
// Cancel or closed the input).
RP_EXPORT int EntryPoint0(unsigned long window, unsigned long reserved);

}
