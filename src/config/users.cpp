#include "config/users.h"

#include "config/params.h"
#include "runtime/md5.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "runtime/wipe.h"

#include <cstdio>
#include <cstring>

User users[MAX_USERS];

void users_clear() { memset(users, 0, sizeof users); }

int user_add(const char* name, const char* digest, uint32_t perms)
{
    for (User& u : users) {
        if (u.name[0] != '\0')
            continue;
        snprintf(u.name, sizeof u.name, "%s", name);
        snprintf(u.digest, sizeof u.digest, "%s", digest);
        u.perms = perms;
        return 0;
    }
    return RC_NOOPEN;
}

void digest_text(const uint8_t md5[16], char out[DIGEST_TEXT_LEN + 1])
{
    for (int i = 0; i < 16; i++) {
        out[2 * i] = (char)('A' + (md5[i] & 0x0F));
        out[2 * i + 1] = (char)('K' + (md5[i] >> 4));
    }
    out[DIGEST_TEXT_LEN] = '\0';
}

static void digest_parts(const void* a, size_t na, const void* b, size_t nb, char out[DIGEST_TEXT_LEN + 1])
{
    uint8_t md[16];
    md5_parts(a, na, b, nb, md);  // no MD5 in this library: zeros, which no real password matches
    digest_text(md, out);
}

void md5_text(const void* data, size_t n, char out[DIGEST_TEXT_LEN + 1]) { digest_parts(data, n, nullptr, 0, out); }

void password_digest(const char* password, uint32_t perms, char out[DIGEST_TEXT_LEN + 1])
{
    uint8_t p[4] = {(uint8_t)perms, (uint8_t)(perms >> 8), (uint8_t)(perms >> 16), (uint8_t)(perms >> 24)};
    digest_parts(password, strlen(password), p, sizeof p, out);
}

const PermBit perm_bits[PERM_BITS] = {
    {0x0001, "viewmap", "Allow viewing map pages"},
    {0x0002, "viewself", "Allow viewing host map for self"},
    {0x0004, "viewblock", "Allow user to view blocking pages"},
    {0x0008, "viewhost", "Allow viewing host maps"},
    {0x0010, "viewip", "Allow viewing IP settings"},
    {0x0020, "viewpref", "Allow viewing preference settings"},
    {0x0040, "editpref", "Allow editing preference settings"},
    {0x0080, "editip", "Allow editing IP settings"},
    {0x0100, "editblock", "Allow editing blocked URLs, IPs, etc."},
    {0x0200, "content", "Allow editing content vocabularies"},
    {0x0400, "spamedit", "Allow editing own spam settings"},
    {0x0800, "emailpw", "Allow viewing email passwords"},
    {0x1000, "alerts", "Allow editing alert settings"},
    {0x2000, "killconn", "Allow killing conmections"},
    {0x4000, "telnet", "Allowed access via telnet"},
    {0x8000, "edituser", "Allow editing other users"},
    {PERM_METRICS, "metrics", "Allow reading the metrics page"},
};

int user_count()
{
    int n = 0;
    for (const User& u : users)
        if (u.name[0] != '\0')
            n++;
    return n;
}

User* user_find(const char* name)
{
    if (!name || !name[0])
        return nullptr;
    for (User& u : users)
        if (u.name[0] != '\0' && strcmp(u.name, name) == 0)
            return &u;
    return nullptr;
}

namespace {
bool same_digest(const char* a, const char* b)
{
    unsigned char diff = 0;
    for (size_t i = 0; i < DIGEST_TEXT_LEN; i++)
        diff |= (unsigned char)(a[i] ^ b[i]);
    return diff == 0;
}

// A name goes into "Username: %s" lines and into Basic credentials, which
// end the name at the first colon.
bool usable_name(const char* name)
{
    size_t n = strlen(name);
    if (n == 0 || n > USER_NAME_MAX || name[0] == ' ' || name[n - 1] == ' ')
        return false;
    for (const unsigned char* p = (const unsigned char*)name; *p; p++)
        if (*p < 0x20 || *p == 0x7F || *p == ':')
            return false;
    return true;
}

// The change holds in memory until the next save; the caller says when the
// file could not take it.
constexpr const char NOT_SAVED[] = "The change is in effect until the agent stops, but it could not be saved";
const char* save() { return params_save(PARAMS_FILE) != 0 ? NOT_SAVED : nullptr; }

// Another account than u may change users: without one, nobody could ever
// change the accounts through the GUI again.
bool other_user_editor(const User* u)
{
    for (const User& o : users)
        if (&o != u && o.name[0] != '\0' && (o.perms & PERM_EDITUSER))
            return true;
    return false;
}
constexpr const char LAST_EDITOR[] = "The last user who may change users must keep that permission";
}  // namespace

const User* user_login(const char* name, const char* password)
{
    const User* u = user_find(name);
    if (!u || strlen(u->digest) != DIGEST_TEXT_LEN)
        return nullptr;
    char d[DIGEST_TEXT_LEN + 1];
    password_digest(password ? password : "", u->perms, d);
    bool ok = same_digest(d, u->digest);
    secret_wipe(d, sizeof d);
    return ok ? u : nullptr;
}

const char* user_change(const char* name, uint32_t perms, const char* new_password)
{
    if (!name || !usable_name(name))
        return "bad new_user";
    bool with_password = new_password && new_password[0] != '\0';
    if (with_password && strlen(new_password) > USER_NAME_MAX)
        return "bad new_password";
    if (User* u = user_find(name)) {
        if (!with_password) {
            if (perms != u->perms)
                return "Enter the password again to change this user's permissions";
            return nullptr;  // nothing changes
        }
        if ((u->perms & PERM_EDITUSER) && !(perms & PERM_EDITUSER) && !other_user_editor(u))
            return LAST_EDITOR;
        u->perms = perms;
        password_digest(new_password, perms, u->digest);
        return save();
    }
    if (!with_password)
        return "bad new_password";
    for (User& u : users) {
        if (u.name[0] != '\0')
            continue;
        snprintf(u.name, sizeof u.name, "%s", name);
        password_digest(new_password, perms, u.digest);
        u.perms = perms;
        return save();
    }
    return "Sorry, can't add user. <br>System alreay has maximum number of users.";
}

const char* user_delete(const char* name)
{
    User* u = user_find(name);
    if (!u)
        return "Unable to find user name in database";
    if ((u->perms & PERM_EDITUSER) && !other_user_editor(u))
        return "The last user who may change users cannot be deleted";
    u->name[0] = '\0';  // digest and permissions stay until the slot is reused
    return save();
}
