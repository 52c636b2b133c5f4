// What follows a form handler: its result page, or the Form Error page; and
// the check that keeps other sites' pages from driving the handlers.
#include "rorez/emfs.h"
#include "rorez/forms.h"
#include "rorez/wimem.h"

#include "runtime/clock.h"
#include "runtime/trace.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {
// True when url is an http or https address whose host and port are host.
bool names_host(const char* url, const char* host)
{
    const char* p;
    if (strncasecmp(url, "http://", 7) == 0)
        p = url + 7;
    else if (strncasecmp(url, "https://", 8) == 0)
        p = url + 8;
    else
        return false;
    size_t n = strcspn(p, "/?#");
    return n > 0 && strlen(host) == n && strncasecmp(p, host, n) == 0;
}
}  // namespace

bool wi_same_site(const char* host, const char* origin, const char* referer)
{
    // Old browsers and other clients send neither; a browser names the page
    // a form came from in at least one of them.
    if (origin)
        return host && names_host(origin, host);
    if (referer)
        return host && names_host(referer, host);
    return true;
}

int wi_redirect(WebSession* s, const char* name)
{
    if (strlen(name) >= sizeof s->redirect_name) {
        trap();
        return WI_EVALUE;
    }
    s->referer = s->target;
    snprintf(s->redirect_name, sizeof s->redirect_name, "%s", name);
    s->target = s->redirect_name;
    s->last_active = ticks.load();
    const EmFile* e = em_entry_of(s->files);
    if (e && (e->flags & EMF_FORM))
        wi_fclose(s->files);
    if (char* q = strchr(s->redirect_name, '?')) {
        *q = '\0';
        int rc = wi_parseargs(s, q + 1);
        if (rc != 0) {
            trap();
            return rc;
        }
    }
    int rc = wi_fopen(s, s->target, "rb");
    if (rc != 0) {
        wi_senderror(s, 404);
        return rc;
    }
    s->state = WS_SERVE;
    s->method = WI_GET;
    s->flags &= ~WSF_HEADSENT;
    return 0;
}

void wi_formerror(WebSession* s, const char* text)
{
    if (s->state == WS_CLOSE)
        return;
    // The error page replaces whatever the handler had written.
    if (!(s->flags & WSF_HEADSENT)) {
        while (OutBlock* b = s->out_head) {
            s->out_head = b->next;
            wi_free(b);
        }
        s->out_tail = nullptr;
    }
    s->flags &= ~WSF_BINARY;
    s->content_type = "text/html";
    wi_printf(s, "%s",
              "<html><head><title>Form Error</title>  <link href=\"velmora-style-main.css\" rel=\"stylesheet\" "
              "type=\"text/css\"></head>  <body onLoad=\"javascript:{ if(parent.frames[0]&&parent.frames['navig'].Go) "
              "parent.frames['navig'].Go()}\" >  <center><br><br><br><h2>");
    wi_printf(s, "Error in form: %s <br>", text);
    wi_printf(s, "</h2></body></html>");
    s->state = WS_SEND;
    if (wi_sendresp(s) != 0)
        s->state = WS_CLOSE;
}
