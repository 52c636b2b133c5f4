#include "webui/emailpage.h"

#include "alerts/mailcfg.h"
#include "config/params.h"
#include "rorez/forms.h"

#include <cstdio>
#include <cstring>

namespace {
void text_field(WebSession* s, const char* name, const char* label, const char* cls, const char* value)
{
    wi_printf(s, "<div class=\"form-row\"><label for=\"%s\">%s</label><input type=\"text\" id=\"%s\" name=\"%s\" "
                 "class=\"%s\" value=\"", name, label, name, name, cls);
    wi_puthtml(s, value);
    wi_putstring(s, "\"></div>\n");
}

const char* or_empty(const char* v) { return v ? v : ""; }
}  // namespace

int email_ssi(WebSession* s, OpenFile*)
{
    MailSettings m;
    mail_settings_get(&m);
    char server[MAIL_HOST_MAX + 8];
    mail_server_text(m, server, sizeof server);
    text_field(s, "email_server", "Mail server", "medium", server);
    text_field(s, "email_user", "User", "medium", m.user);
    // The password is never sent back: the field only says whether one is kept.
    wi_printf(s, "<div class=\"form-row\"><label for=\"email_password\">Password</label><input type=\"password\" "
                 "id=\"email_password\" name=\"email_password\" class=\"medium\" autocomplete=\"off\" "
                 "placeholder=\"%s\"></div>\n",
              m.password[0] ? "(kept: leave empty to keep it)" : "(none)");
    text_field(s, "recipients", "Recipients", "wide", m.recipients);
    wi_printf(s, "<div class=\"checks\"><label><input type=\"checkbox\" name=\"email_enabled\"%s> Send alerts by "
                 "email</label></div>\n",
              m.enabled ? " checked" : "");
    mail_settings_wipe(&m);
    return 0;
}

const char* emailcfg_cgi(WebSession* s)
{
    MailSettings m;
    mail_settings_get(&m);
    const char* server = or_empty(wi_formstring(s, "email_server"));
    const char* user = or_empty(wi_formstring(s, "email_user"));
    const char* password = or_empty(wi_formstring(s, "email_password"));
    const char* recipients = or_empty(wi_formstring(s, "recipients"));
    bool enabled = wi_formbool(s, "email_enabled") != 0;

    // Every field is checked before anything changes.
    MailSettings next = m;
    mail_settings_wipe(&m);
    const char* why = nullptr;
    if (!*server) {
        next.host[0] = '\0';
        next.port = MAIL_PORT_DEFAULT;
    } else if (mail_server_parse(server, next.host, &next.port)) {
        why = "bad email_server: a host name or address, with :port for another port than 25";
    }
    if (!why && mail_user_check(user))
        why = "bad email_user: up to 64 printable characters without blanks";
    if (!why && mail_password_check(password))
        why = "bad email_password: up to 64 printable characters";
    if (!why && mail_recipients_parse(recipients, next.recipients))
        why = "bad recipients: one to eight addresses like name@example.com, separated by commas";
    next.enabled = enabled;
    if (!why && enabled && !next.host[0])
        why = "bad email_server: mail needs a mail server";
    if (!why && enabled && !next.recipients[0])
        why = "bad recipients: mail needs a recipient";
    if (why) {
        mail_settings_wipe(&next);
        return why;
    }
    snprintf(next.user, sizeof next.user, "%s", user);
    if (!next.user[0])
        next.password[0] = '\0';  // no login: nothing to keep a password for
    else if (*password)
        snprintf(next.password, sizeof next.password, "%s", password);
    mail_settings_set(next);
    mail_settings_wipe(&next);
    if (params_save(PARAMS_FILE) != 0)
        return "The e-mail settings are in effect until the agent stops, but they could not be saved";
    wi_redirect(s, "saveset.htm");
    return nullptr;
}
