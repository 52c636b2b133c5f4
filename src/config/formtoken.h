// The proof that a form was sent from one of the GUI's own pages: a value
// the pages put into every form and action link, tied to the login it was
// shown to and to this run of the agent. Another site's page cannot read
// the GUI's pages, so it cannot know the value.
#pragma once
#include <cstddef>

struct User;

constexpr size_t FORM_TOKEN_LEN = 32;  // hex characters

// Draws the secret of this run; 0, or RC_FAILED when no random bytes came.
int form_token_init();
// The token of a user: an HMAC-SHA256 over the name and the password digest
// (a changed password ends the old token) with the secret of this run, as
// hex. Empty before form_token_init.
void form_token(const User* u, char out[FORM_TOKEN_LEN + 1]);
// True when text is the user's token; the comparison takes the same time
// wherever they differ.
bool form_token_valid(const User* u, const char* text);
