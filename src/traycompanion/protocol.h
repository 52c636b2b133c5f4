// The control socket's lines as the desktop companion reads and writes them:
// blank-separated fields, quoted ones in double quotes with C escapes.
#pragma once
#include <string>
#include <vector>

// The fields of one event line, quotes removed and escapes undone. False for
// a line that is not well formed (an unterminated quote, a bad escape).
bool split_event(const std::string& line, std::vector<std::string>* fields);

// The agent's events the companion acts on.
enum EventKind { EV_OTHER, EV_TRAY, EV_POPUP, EV_MSGBOX, EV_ASK, EV_OPEN, EV_BEEP };

struct Event {
    EventKind kind = EV_OTHER;
    long id = 0;                 // popup, msgbox, ask
    int icon = 0;                // tray
    int x = 0, y = 0;            // popup
    std::string caption, text;   // tray: text is the tooltip; popup: caption is the title
    std::vector<std::string> buttons;  // ask
    int def = 0;                 // ask
    std::string url;             // open
};

// EV_OTHER for lines it does not know or that are not well formed.
Event parse_event(const std::string& line);

// The number an answer carries for a button name of an "ask" ("ok", "cancel",
// "yes", "no"); 0 for another name.
int button_number(const std::string& name);

// An "open" URL the companion hands to the browser: http or https only.
bool url_allowed(const std::string& url);

// The pop-up's text as lines: its CR LF become line ends.
std::string popup_text(const std::string& text);
