// The question "Restart for changed LAN", asked when the router or the LAN
// check says the computer is on another LAN. Whoever finds the change posts
// it to the main thread and goes on; the main thread asks, and acts on the
// answer when it comes: OK empties the tables, Cancel (and no answer at
// all, the default) keeps them.
#pragma once

extern const char LAN_QUESTION_CAPTION[];
extern const char LAN_QUESTION_TEXT[];

// The main loop's agent messages (PM_USER); the changed-LAN one asks the
// question unless one is waiting for its answer already.
void lan_message(long a, long b);
// The question was put with this id (-1: it could not be; the default stands).
void lan_question_asked(int id);
// The main loop's answers: true when id is the changed-LAN question's.
bool lan_question_answer(long id, long button);
// The id of the question waiting for its answer, or 0.
int lan_question_waiting();
