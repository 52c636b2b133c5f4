// Where alerts are mailed: the mail server, its login, the recipients and
// the switch, as the e-mail page and the parameters file keep them. One
// checker per field, used by both.
#pragma once
#include <cstddef>

constexpr size_t MAIL_HOST_MAX = 128;
constexpr size_t MAIL_USER_MAX = 64;
constexpr size_t MAIL_PASS_MAX = 64;
constexpr size_t MAIL_RCPTS_MAX = 255;  // the recipients' text
constexpr size_t MAIL_ADDR_MAX = 100;   // one address
constexpr int MAIL_RCPT_COUNT = 8;
constexpr unsigned MAIL_PORT_DEFAULT = 25;
constexpr int MAIL_PERIOD_DEFAULT = 60;  // seconds between two mails at the least
constexpr int MAIL_PERIOD_MAX = 3600;

struct MailSettings {
    char host[MAIL_HOST_MAX + 1];
    unsigned port;
    char user[MAIL_USER_MAX + 1];       // empty: no login
    char password[MAIL_PASS_MAX + 1];   // a secret: never shown or logged
    char recipients[MAIL_RCPTS_MAX + 1];  // addresses separated by ", "
    bool enabled;
    int period_s;
};

// Each checker returns null when the text is good, else why not (a phrase
// for the page and the file's message).

// "host" or "host:port": a host name or dotted address; the port 1..65535,
// 25 when left out.
const char* mail_server_parse(const char* text, char host[MAIL_HOST_MAX + 1], unsigned* port);
const char* mail_user_check(const char* text);
const char* mail_password_check(const char* text);
// One to MAIL_RCPT_COUNT addresses "local@domain", separated by commas or
// blanks; out receives them separated by ", ". An empty text gives none.
const char* mail_recipients_parse(const char* text, char out[MAIL_RCPTS_MAX + 1]);
// The addresses of a text mail_recipients_parse wrote: their count, each
// copied into addrs.
int mail_recipients_split(const char* text, char addrs[][MAIL_ADDR_MAX + 1], int max);
// One address "local@domain" as a recipient must be.
bool mail_address_ok(const char* text);
// The server as the page shows it: "host", or "host:port" for another port.
void mail_server_text(const MailSettings& m, char* out, size_t n);
// Complete enough to send: a server and a recipient. Null, or why not.
const char* mail_settings_complete(const MailSettings& m);

// The settings in effect, copied whole under their lock.
void mail_settings_get(MailSettings* out);
void mail_settings_set(const MailSettings& in);
bool mail_enabled();  // without the lock, for the alert task's test
// Empties a copy that held the password.
void mail_settings_wipe(MailSettings* m);

// The rows "Email server", "Email user", "Email password", "Email enabled",
// "Email recipients" and "Email period" of the parameters file.
void mail_params_register();
