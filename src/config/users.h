// The user accounts of the web GUI, their password digests and their
// permission bits.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/result.h"

constexpr int MAX_USERS = 16;
constexpr size_t USER_NAME_MAX = 32;
constexpr size_t DIGEST_TEXT_LEN = 32;

struct User {
    char name[USER_NAME_MAX + 1];     // empty: a free slot
    char digest[DIGEST_TEXT_LEN + 1]; // of the password with the permissions
    uint32_t perms;
};

extern User users[MAX_USERS];

// The permission bits: the user page's checkbox name and the tooltip of the
// user list, in bit order.
struct PermBit {
    uint32_t bit;
    const char* field;
    const char* description;
};
constexpr int PERM_BITS = 17;
extern const PermBit perm_bits[PERM_BITS];

constexpr uint32_t PERM_VIEWMAP = 0x0001;
constexpr uint32_t PERM_EDITUSER = 0x8000;
// Added beyond the sixteen of the user page's profiles: reading the
// Prometheus page "metrics". The first account gets it with the rest.
constexpr uint32_t PERM_METRICS = 0x10000;
// The user page's preset profiles.
constexpr uint32_t PERM_TYPICAL = 0x0007;
constexpr uint32_t PERM_TRUSTEE = 0x3FFF;
constexpr uint32_t PERM_ADMIN = 0xFFFF;

void users_clear();
int user_count();                   // used slots
User* user_find(const char* name);  // exact name, case counts; null when none

// The slot whose name and password are these, or null. The comparison of
// the digests takes the same time wherever they differ.
const User* user_login(const char* name, const char* password);

// The user page's operations. Each returns null when done, or the text the
// page shows; a change is saved to the parameters file at once.
//
// Add or change: an existing user gets the permissions and, with a new
// password, its digest. The digest covers the permissions, so changing them
// needs the password again; an empty password field keeps the old one rather
// than opening the account to anyone who knows its name. A new user needs a
// name that the parameters file and Basic credentials can carry (1 to 32
// characters, no control characters, no colon, no blank at either end) and a
// password of 1 to 32 characters. The last account with the edituser bit
// can neither lose it nor be deleted. A change the file could not take says so.
const char* user_change(const char* name, uint32_t perms, const char* new_password);
const char* user_delete(const char* name);
// A first start, after the parameters file was read: with no account at all
// nobody could open the GUI and no account could be made through it, so
// "admin" is made with every permission and a password, from the environment
// variable TARVIK_ADMIN_PASSWORD or else random. A random one is shown once
// on the terminal and the desktop (never in the log); only its digest is
// saved. Returns 0 (also when accounts exist), or RC_FAILED when no account
// could be made.
int users_first_start();
// The random password of a first start, for the start-up's closing block;
// empty when none was made. users_forget_first_password wipes it.
const char* users_first_password();
void users_forget_first_password();

// Adds an account read from the parameters file; RC_NOOPEN when every slot is
// used.
int user_add(const char* name, const char* digest, uint32_t perms);

// The 32-letter digest text of an MD5 digest: two capital letters per byte,
// first for the low four bits (from 'A'), then for the high four (from 'K').
void digest_text(const uint8_t md5[16], char out[DIGEST_TEXT_LEN + 1]);
// MD5 of the bytes as digest text.
void md5_text(const void* data, size_t n, char out[DIGEST_TEXT_LEN + 1]);
// The password digest: MD5 of the password followed by the four bytes of the
// permission set, least significant first. It changes with the permissions.
void password_digest(const char* password, uint32_t perms, char out[DIGEST_TEXT_LEN + 1]);
