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
#include <string>
#include <string_view>
#include <thread>

namespace quillora::loopback {

class RequestLog {
public:
    // Writes to `out`, which must outlive the log. Line by line when `out`
    // is a terminal, else in blocks at most `delay` apart.
    explicit RequestLog(std::FILE* out, std::chrono::milliseconds delay = std::chrono::milliseconds(200));
    // Writes every line still held.
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Adds a line (without its "\n"). Safe from several threads at once.
    void Line(std::string_view line);

    bool blocks() const { return blocks_; }

private:
    std::FILE* out_;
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
};

}  // namespace quillora::loopback
