// The page-permission table and the access check of every requested page.
#pragma once
#include <cstdint>

#include "runtime/result.h"

// The mask of the first row for this file name: 0 with *mask set, or
// RC_NOTFOUND when the table has no row for it.
int page_mask(const char* file, uint32_t* mask);

// Names served to anyone, logged in or not: the pictures, style sheets and
// scripts (but not the menu's items, which carry the LAN list), and the pages
// a browser whose connection was cut is sent to.
bool page_public(const char* file);

struct User;

// The check of one requested file with the request's Basic credentials
// (empty strings when it had none). Non-zero allows. A valid user refused
// for want of a permission bit is left in *refused (when given), for the
// caller's log; a name with no row and not public is refused to everyone.
int page_access(const char* file, const char* user, const char* password, const User** refused = nullptr);
