// The console commands of the peer agents.
#pragma once

int cmd_blist(void* ctx, const char* args);   // the peers heard
int cmd_hello(void* ctx, const char* args);   // an announcement now
int cmd_tarvik(void* ctx, const char* args);  // mode, communities, router, name servers
