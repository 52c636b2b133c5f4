// The console listings of the network database.
#pragma once

int cmd_nodes(void* ctx, const char* args);
int cmd_conns(void* ctx, const char* args);
int cmd_hashload(void* ctx, const char* args);
int cmd_inlist(void* ctx, const char* args);
