// The body of a POST: where it is read to, what a refused one gets, and its
// decoding into the request's arguments (a form's fields, or a multipart
// form's fields and file).
#pragma once
#include "rorez/rorez.h"

enum { BODY_TOO_BIG = 1, BODY_BUSY = 2 };

// Run once the head of a POST has been accepted: a body that fits beside the
// head stays in the request buffer; a bigger one goes to a buffer of its own
// when the requested entry takes that much, and is read and refused
// otherwise. Returns 0 (the body is to be read), or a status once the
// request has been answered.
int wi_body_start(WebSession* s);
// True while a big or refused body is being read (wi_body_step reads it).
bool wi_body_own(const WebSession* s);
// One step of reading such a body: the steps taken (0 or 1).
int wi_body_step(WebSession* s);
// Decodes the whole body [body, body + len) into the session's arguments:
// 0, or a status (the body is malformed, or memory ran out).
int wi_body_take(WebSession* s, char* body, size_t len);
void wi_body_free(WebSession* s);
int wi_big_bodies();  // bodies held in buffers of their own now
