// Alerts by mail: the alerts whose e-mail delivery is on wait in one batch
// for the mail thread, which sends them through the mail server, at most
// one mail a period (a minute unless the parameters file says otherwise).
// Neither a capture thread nor the alert task ever waits on the network.
#pragma once
#include <cstdint>

#include "alerts/alerts.h"
#include "alerts/mailtext.h"

// From the alert task: queues the alert's text for the next mail. Nothing is
// queued while mail is off or the agent reads capture files.
void mail_alert(const Alert* a, const char* text);
// Starts the mail thread: 0, or RC_FAILED.
int mail_start();

// Mails sent, and sends that failed, since start.
extern std::atomic<uint32_t> mails_sent, mails_failed;
int mail_waiting();  // alerts in the batch, listed or not

// The batch: what waits for the next mail, and when the last one went.
struct MailBatch {
    MailItem items[MAIL_BATCH_MAX];
    int count;
    uint32_t unlisted;  // alerts that came when the batch was full
    uint32_t last_try;  // tick of the last send, good or not
    bool tried;
};
// Adds one alert; a full batch only counts it.
void batch_add(MailBatch* b, int64_t when, const char* title, const char* text);
// Ticks until the batch is due: 0 now, -1 when it is empty. The first alert
// after a quiet period goes at once; what comes after it waits until a period
// has passed since that send, and then goes in one mail.
int32_t batch_due_in(const MailBatch* b, uint32_t now, uint32_t period_ticks);
// After a mail of the first n items and the unlisted count it named went
// out: they leave the batch, what came meanwhile stays.
void batch_sent(MailBatch* b, int n, uint32_t unlisted);
