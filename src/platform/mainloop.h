// The main thread's message loop: its own event queue, console keystrokes,
// SIGINT/SIGTERM and the control socket, all waited for in one poll.
#pragma once

enum PlatMsgKind {
    PM_QUIT = 0,   // "Exit Program": SIGINT, SIGTERM or a posted quit
    PM_KEY,        // a real keystroke in the console: a = character
    PM_PASTE,      // a character pasted into the console (control socket "key")
    PM_MENU,       // a tray menu command: a = command number
    PM_CLICK,      // a left click on the tray icon
    PM_ANSWER,     // a button of a box or pop-up: a = id, b = button
    PM_POWER,      // a power event: a = event number; b = ms of a standby already over, or 0
    PM_USER,       // posted by the agent itself: a, b are the poster's
};

struct PlatMsg {
    int kind;
    long a;
    long b;
};

// Power event numbers reported for a detected standby and resume.
constexpr long PLAT_POWER_SUSPEND = 4;
constexpr long PLAT_POWER_RESUME = 7;

// Must run on the main thread before any other thread starts: it blocks
// SIGINT and SIGTERM so that only the loop sees them. Returns 0 or -errno.
int plat_loop_init();

// Waits for the next message. Returns 1 with a message, 0 for the quit, -1 on error.
int plat_msg_get(PlatMsg* m);

void plat_msg_post(int kind, long a, long b);  // any thread
void plat_loop_wake();  // any thread: the loop looks at its descriptors again
