// The user accounts of the web GUI and their password digests.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int MAX_USERS = 16;
constexpr size_t USER_NAME_MAX = 32;
constexpr size_t DIGEST_TEXT_LEN = 32;

struct User {
    char name[USER_NAME_MAX + 1];     // empty: a free slot
    char digest[DIGEST_TEXT_LEN + 1]; // of the password with the permissions
    uint32_t perms;
};

extern User users[MAX_USERS];

void users_clear();
// Adds an account read from the parameters file; -4 when every slot is used.
int user_add(const char* name, const char* digest, uint32_t perms);

// The 32-letter digest text of an MD5 digest: two capital letters per byte,
// first for the low four bits (from 'A'), then for the high four (from 'K').
void digest_text(const uint8_t md5[16], char out[DIGEST_TEXT_LEN + 1]);
// MD5 of the bytes as digest text.
void md5_text(const void* data, size_t n, char out[DIGEST_TEXT_LEN + 1]);
// The password digest: MD5 of the password followed by the four bytes of the
// permission set, least significant first. It changes with the permissions.
void password_digest(const char* password, uint32_t perms, char out[DIGEST_TEXT_LEN + 1]);
