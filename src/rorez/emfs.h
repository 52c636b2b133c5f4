// The embedded file system: the directory of pages, pictures, scripts, style
// sheets, include routines, include variables and form handlers built into
// the agent. The GUI registers its directory here; until it does, every
// compiled-in asset is served as a plain file.
#pragma once
#include "rorez/rorez.h"

enum {
    EMF_PLAIN = 0x00,     // bytes, no access marking
    EMF_INCLUDE = 0x01,   // ".ssi": include routine, no data
    EMF_FORM = 0x02,      // ".cgi": form handler, no data
    EMF_PUSH = 0x10,      // push page, no data
    EMF_PAGE = 0x20,      // bytes, carries the access marking
    EMF_FORMPAGE = 0x22,  // form handler with the access marking
    EMF_VARIABLE = 0x40,  // include variable; length holds its number
};

using EmInclude = int (*)(WebSession* s, OpenFile* f);  // f: the entry it was included as
using EmForm = const char* (*)(WebSession* s);          // null, or the Form Error text
using EmPush = int (*)(WebSession* s);

struct EmFile {
    EmFile* next;
    char name[32];
    const unsigned char* data;
    unsigned length;      // byte count, or the variable's number
    EmInclude include;    // for EMF_INCLUDE
    EmForm form;          // for EMF_FORM and EMF_FORMPAGE
    EmPush push;          // for EMF_PUSH
    unsigned flags;
    unsigned body_max = 0;  // a form that takes a POST body of up to this many bytes; 0: what fits the request buffer
};

// One file compiled in from the asset folder.
struct EmAsset {
    const char* name;
    const unsigned char* data;
    unsigned length;
};
// The compiled-in files, registered by the GUI that holds them; none before.
void em_set_assets(const EmAsset* table, unsigned count);
const EmAsset* em_find_asset(const char* name);

// The page directory; null goes back to the compiled-in assets.
void em_set_directory(EmFile* first);
const EmFile* em_directory();

// The page-access check that guards every requested embedded file. Until one
// is registered the embedded file system has no credential check.
using EmAccessCheck = int (*)(const EmFile* file, const char* user, const char* password);
void em_set_access_check(EmAccessCheck check);

extern FileSystem em_fs;
const EmFile* em_entry_of(const OpenFile* f);  // null unless f is an open embedded file
const char* wi_openname(const OpenFile* f);    // the entry's name, "" for other files

void* em_fopen(const char* name, const char* mode);
long em_fread(void* buf, size_t size, size_t count, void* handle);
long em_fwrite(const void* buf, size_t size, size_t count, void* handle);
int em_fclose(void* handle);
int em_fseek(void* handle, long offset, int whence);
long em_ftell(void* handle);
