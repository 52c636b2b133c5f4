// The console commands of the block lists and the community files.
#pragma once

int cmd_cipaddrs(void* ctx, const char* args);
int cmd_dbread(void* ctx, const char* args);
int cmd_dbwrite(void* ctx, const char* args);
int cmd_dbreq(void* ctx, const char* args);
int cmd_dbserver(void* ctx, const char* args);
int cmd_dbstate(void* ctx, const char* args);
int cmd_content(void* ctx, const char* args);  // scores a file as one page
