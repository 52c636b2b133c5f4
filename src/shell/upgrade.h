// The upgrade: a new executable started with "-u" puts itself in the place
// of the agent's executable in its own folder, keeping the old one as
// "Orvagent.old". The running process goes on; the next start runs the new file.
#pragma once

// Asks for the rename at the next upgrade_check (the "-u" argument).
void upgrade_request(bool requested);

// Runs once per request, from the resume routine: renames the running file
// to the agent's name. Returns 0 when nothing was asked or all went well,
// else -errno of the step that failed (every failure is logged).
int upgrade_check();

// The renames for the executable at exe (an absolute path): "Orvagent" in its
// folder becomes "Orvagent.old", then exe becomes "Orvagent". Nothing is
// renamed unless exe is a regular executable file named neither of those;
// when the second rename fails the first is undone, so the folder keeps an
// agent. 0 or -errno.
int upgrade_rename(const char* exe);
