// The console commands of the interface supervision: "ckcheck" and "hibernat".
#pragma once

int cmd_ckcheck(void* ctx, const char* args);
int cmd_hibernat(void* ctx, const char* args);
