#include "webui/userpages.h"

#include "config/users.h"
#include "rorez/forms.h"
#include "webui/jsattr.h"
#include "webui/pagedir.h"

#include <cstring>

namespace {
// Only a user who may change users sees who the others are and what they may do.
bool may_edit_users(WebSession* s)
{
    const User* me = webui_session_user(s);
    return me && (me->perms & PERM_EDITUSER);
}
}  // namespace

int userlist_ssi(WebSession* s, OpenFile*)
{
    if (!may_edit_users(s))
        return 0;
    for (const User& u : users) {
        if (u.name[0] == '\0')
            continue;
        wi_putstring(s, "<tr><td colspan=18 class=\"preferences\" height=1 ></td></tr>\n");
        wi_putstring(s, "<tr class=\"preferencetint\" ><td><a href=\"javascript:loadUser('");
        put_js_attr(s, u.name);
        wi_printf(s, "', 0x%lx)\" >", (unsigned long)u.perms);
        wi_puthtml(s, u.name);
        wi_putstring(s, "</a></td>\n");
        for (int i = 0; i < 16; i++) {
            bool has = (u.perms & perm_bits[i].bit) != 0;
            wi_printf(s, "<td bgcolor=%s width=12  title=\"%s\" ><font size=-1>%c</td>\n", has ? "white" : "lightgrey",
                      perm_bits[i].description, has ? 'Y' : 'N');
        }
        wi_putstring(s, "<td ><input type=button name=deluser value=\"Delete\" class=\"buttons preferencelt\" "
                        "onMouseOver=\"this.className='buttons bns buttonsover bpreferencesover'\""
                        "onMouseOut=\"this.className='buttons bns bpreferences'\"");
        wi_putstring(s, " onClick=\"delete_user( '");
        put_js_attr(s, u.name);
        wi_putstring(s, "');\" ></td></tr>");
    }
    return 0;
}

int userdata_ssi(WebSession* s, OpenFile*)
{
    if (const char* v = wi_formstring(s, "user"))
        wi_puthtml(s, v);
    return 0;
}

const char* usercfg_cgi(WebSession* s)
{
    const char* name = wi_formstring(s, "new_user");
    if (!name)
        return "bad new_user";
    uint32_t perms = 0;
    for (const PermBit& b : perm_bits)
        if (wi_formbool(s, b.field))
            perms |= b.bit;
    if (const char* err = user_change(name, perms, wi_formstring(s, "new_password")))
        return err;
    wi_redirect(s, "usercfg.htm");
    return nullptr;
}

const char* deluser_cgi(WebSession* s)
{
    const char* name = wi_formstring(s, "user");
    if (!name)
        return "bad username";
    if (const char* err = user_delete(name))
        return err;
    wi_redirect(s, "usercfg.htm");
    return nullptr;
}
