#include "alerts/logfile.h"

#include "platform/clock.h"
#include "platform/openin.h"
#include "runtime/clock.h"
#include "runtime/timeutil.h"
#include "runtime/trace.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

LogFiles log_files = {"tarvik.log", "tarvikbk.log", "", -1, false, 0, false, {}};

namespace {
constexpr int SWAP_PASSES = 4;
constexpr uint32_t REPORT_EVERY = 1080;  // ticks: a failing log is reported once a minute

thread_local bool t_writing;
// The alerts task writes, and so does a flush on the way out: one line at a
// time, since they share the kept streams.
std::mutex g_write_mu;

bool may_report(LogFiles* lf, uint32_t tick)
{
    if (lf->reported && tick - lf->report_tick < REPORT_EVERY)
        return false;
    lf->reported = true;
    lf->report_tick = tick;
    return true;
}

void date_text(int64_t secs, char* out, size_t len)
{
    struct tm tm;
    if (plat_localtime(secs, &tm) != 0) {
        snprintf(out, len, "Date: unknown");
        return;
    }
    snprintf(out, len, "Date: %d-%d-%d, %s", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, plat_tzname(0));
}

void log_close(LogFiles* lf)
{
    if (lf->kept.f)
        fclose(lf->kept.f);
    lf->kept.f = nullptr;
}

// Puts the line written to f out to the file; false when it failed, and the
// next line opens the file again.
bool log_line_end(LogFiles* lf, FILE* f)
{
    if (fflush(f) == 0 && !ferror(f))
        return true;
    log_close(lf);
    return false;
}

// The stream, the file swapped out first when longer than limit bytes.
FILE* log_open_swapped(LogFiles* lf, long limit, uint32_t tick)
{
    if (lf->kept.f && plat_still_names(lf->name, lf->kept.f, limit))
        return lf->kept.f;
    log_close(lf);
    for (int pass = 0; pass < SWAP_PASSES; pass++) {
        // Never through a planted link: the lines would land in another file.
        FILE* f = plat_fopen_own(lf->name, "a");
        if (!f) {
            if (plat_open_refused(errno) && !lf->refused) {
                trace_printf("log file %s is a link or not a regular file: not written\n", lf->name);
                lf->refused = true;
            }
            if (may_report(lf, tick))
                trace_printf("unable to open log file %s\n", lf->name);
            return nullptr;
        }
        lf->refused = false;
        long len = -1;
        if (fseek(f, 0, SEEK_END) == 0)
            len = ftell(f);
        if (len >= 0 && len <= limit) {
            lf->kept.f = f;
            return f;
        }
        fclose(f);
        remove(lf->backup);
        rename(lf->name, lf->backup);
    }
    if (may_report(lf, tick)) {
        trace_printf("tv_setlogfile: Can't swap out log\n");
        trap();
    }
    return nullptr;
}
}  // namespace

bool log_writing() { return t_writing; }

FILE* log_open(LogFiles* lf, int64_t secs, uint32_t tick)
{
    FILE* f = log_open_swapped(lf, LOG_LIMIT, tick);
    if (!f)
        return nullptr;
    char date[64];
    date_text(secs, date, sizeof date);
    if (strcmp(date, lf->last_date) != 0) {
        fprintf(f, "%s\n", date);
        snprintf(lf->last_date, sizeof lf->last_date, "%s", date);
    }
    if (lf->last_stamp == (int64_t)tick) {
        fputs("   ", f);
    } else {
        struct tm tm;
        if (plat_localtime(secs, &tm) == 0)
            fprintf(f, "%d:%d:%d: ", tm.tm_hour, tm.tm_min, tm.tm_sec);
        lf->last_stamp = tick;
    }
    return f;
}

FILE* tv_setlogfile() { return log_open(&log_files, wall_seconds(), ticks.load()); }

bool log_write(LogFiles* lf, const char* text, int64_t secs, uint32_t tick)
{
    // What this thread traces while writing (an open failure) reaches the
    // console only: queued for the log it would fail again, without end.
    t_writing = true;
    std::lock_guard<std::mutex> lk(g_write_mu);
    FILE* f = log_open(lf, secs, tick);
    bool ok = f && fputs(text, f) >= 0;
    if (f && !log_line_end(lf, f))
        ok = false;
    t_writing = false;
    return ok;
}

bool log_append(LogFiles* lf, const char* line, long limit, uint32_t tick)
{
    std::lock_guard<std::mutex> lk(g_write_mu);
    FILE* f = log_open_swapped(lf, limit, tick);
    bool ok = f && fputs(line, f) >= 0;
    if (f && !log_line_end(lf, f))
        ok = false;
    return ok;
}

bool log_write_line(const char* text) { return log_write(&log_files, text, wall_seconds(), ticks.load()); }
