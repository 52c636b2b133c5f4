// The first account, made when the parameters file holds none.
#include "config/params.h"
#include "config/users.h"

#include "platform/env.h"
#include "platform/msgbox.h"
#include "platform/random.h"
#include "runtime/agentinfo.h"
#include "runtime/result.h"
#include "runtime/trace.h"
#include "runtime/wipe.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char FIRST_USER[] = "admin";
constexpr size_t RANDOM_LEN = 16;
char g_first_password[RANDOM_LEN + 1];  // until the start-up has shown it
// No letters that are easily mistaken for one another (l, 1, I, O, 0).
constexpr char ALPHABET[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// 16 letters of the alphabet, each drawn without bias. 0 or RC_FAILED.
int random_password(char out[RANDOM_LEN + 1])
{
    constexpr unsigned n = sizeof ALPHABET - 1;
    constexpr unsigned limit = 256 - 256 % n;  // bytes at or above it would favour the first letters
    size_t have = 0;
    unsigned char bytes[64];
    while (have < RANDOM_LEN) {
        if (plat_random(bytes, sizeof bytes) != 0) {
            secret_wipe(bytes, sizeof bytes);
            return RC_FAILED;
        }
        for (size_t i = 0; i < sizeof bytes && have < RANDOM_LEN; i++)
            if (bytes[i] < limit)
                out[have++] = ALPHABET[bytes[i] % n];
    }
    out[RANDOM_LEN] = '\0';
    secret_wipe(bytes, sizeof bytes);
    return 0;
}
}  // namespace

const char* users_first_password() { return g_first_password; }
void users_forget_first_password() { secret_wipe(g_first_password, sizeof g_first_password); }

int users_first_start()
{
    if (user_count() > 0)
        return 0;
    char password[USER_NAME_MAX + 1] = "";
    bool shown = true;
    const char* env = plat_env("TARVIK_ADMIN_PASSWORD");
    if (env && env[0]) {
        if (strlen(env) <= USER_NAME_MAX) {
            snprintf(password, sizeof password, "%s", env);
            shown = false;
        } else {
            trace_printf("TARVIK_ADMIN_PASSWORD is longer than %u characters: a random password is made instead\n",
                         (unsigned)USER_NAME_MAX);
        }
    }
    if (shown && random_password(password) != 0) {
        trace_printf("No user accounts, and no random password could be made: the web GUI stays closed\n");
        return RC_FAILED;
    }
    char digest[DIGEST_TEXT_LEN + 1];
    password_digest(password, PERM_ADMIN | PERM_METRICS, digest);
    int rc = user_add(FIRST_USER, digest, PERM_ADMIN | PERM_METRICS);
    secret_wipe(digest, sizeof digest);
    if (rc != 0) {
        secret_wipe(password, sizeof password);
        trap();
        return RC_FAILED;
    }
    trace_printf("No user accounts: made the user %s with every permission\n", FIRST_USER);
    if (params_save(PARAMS_FILE) != 0)
        trace_printf("The user %s could not be saved; it lasts until the agent stops\n", FIRST_USER);
    if (shown) {
        char text[256];
        snprintf(text, sizeof text,
                 "First start: the web GUI's user \"%s\" has the password %s (shown only this once). "
                 "Change it on the Users page.",
                 FIRST_USER, password);
        plat_msgbox(display_name, text);
        secret_wipe(text, sizeof text);
        snprintf(g_first_password, sizeof g_first_password, "%s", password);
    }
    secret_wipe(password, sizeof password);
    return 0;
}
