// Sends the crash report and the agent's log to the report server over one
// TCP connection. The stream, which the server parses:
//   "Helmagent Exception report\r\nProblem; Length=N\r\n" + N report bytes
//   ["\r\nHelmagent log file; Length=M\r\n" + M log bytes]
// and then the connection closes. Nothing is read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings.h"

namespace faultpost {

inline constexpr size_t kChunkSize = 1440;
inline constexpr int kConnectTimeoutMs = 10000;
// A server that stops reading must not hold the program forever either.
inline constexpr int kStallTimeoutMs = 30000;

inline constexpr const char* kReportFile = "dumplog.txt";
inline constexpr const char* kLogFile = "agent.log";

std::string report_header(uint64_t length);
std::string log_header(uint64_t length);

// A file opened for sending, with the length announced in its header.
class SourceFile {
public:
    SourceFile() = default;
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;
    ~SourceFile();

    // Opens a regular file; on failure says why.
    bool open(const char* path, std::string& why);
    uint64_t size() const { return size_; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Sends all `len` bytes, however few each send takes; waits on a full
// non-blocking socket up to kStallTimeoutMs without progress.
bool send_all(int sock, const char* data, size_t len, std::string& why);

// Sends `header` and then exactly file.size() bytes of the file, read and
// sent kChunkSize bytes at a time.
bool send_file(int sock, std::string_view header, SourceFile& file, std::string& why);

// A connected non-blocking socket, or -1 with the reason in `why`.
int connect_server(const ReportServer& server, int timeout_ms, std::string& why);

enum class Outcome {
    Sent,       // the report went out (the log too, when there was one)
    Failed,     // the report did not go out completely
    LogFailed,  // the report went out, the log did not
};

Outcome send_report(const ReportServer& server, const char* report_path, const char* log_path,
                    std::string& why);

}  // namespace faultpost
