// The request log of the web server: one line per request, written by the
// server's threads. On a terminal each line shows at once; into a file or a
// pipe the lines are gathered and written in blocks, a fraction of a second
// behind, so that a busy server pays for one write per block rather than a
// write and a flush under a lock per request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace quillora::loopback {

class RequestLog {
public:
    // Writes to `out`, which must outlive the log. Line by line when `out`
    // is a terminal, else in blocks at most `delay` apart.
    explicit RequestLog(std::FILE* out, std::chrono::milliseconds delay = std::chrono::milliseconds(200));
    // Appends to the file at `path` (made with mode 0644 when missing);
    // throws std::runtime_error when it cannot be opened.
    explicit RequestLog(const std::string& path, std::chrono::milliseconds delay = std::chrono::milliseconds(200));
    // Writes every line still held.
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Adds a line (without its "\n"). Safe from several threads at once.
    void Line(std::string_view line);
    // Writes every line held; a log of its own file then opens that path
    // again, so that a log moved away by logrotate is closed and the next
    // lines go to a new file of the old name. False (the old file kept)
    // when the path cannot be opened; `why` says why.
    bool Reopen(std::string* why = nullptr);

    bool blocks() const { return blocks_; }

private:
    std::FILE* out_;
    std::string path_;  // empty: `out_` is the caller's
    const bool blocks_;
    const std::chrono::milliseconds delay_;
    std::mutex mutex_;  // held_, stopping_
    std::string held_;
    bool stopping_ = false;
    std::condition_variable wake_;
    // Taken while a block is written, so that blocks go out in the order
    // their lines came.
    std::mutex writing_;
    std::thread writer_;

    void WriteHeld();
    void Run();
    static std::FILE* OpenForAppending(const std::string& path);
};

}  // namespace quillora::loopback
