#include "delivery/loopback/request_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quillora::loopback {

namespace {

// Lines held beyond this are written by the thread that adds the next one:
// a reader that cannot keep up slows the server down, as it did when every
// line was written at once, instead of the held lines growing without end.
constexpr std::size_t kMaxHeld = 256 * 1024;

}  // namespace

RequestLog::RequestLog(std::FILE* out, std::chrono::milliseconds delay)
    : out_(out), blocks_(::isatty(::fileno(out)) == 0), delay_(delay) {
    if (blocks_) writer_ = std::thread([this] { Run(); });
}

std::FILE* RequestLog::OpenForAppending(const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "ae");
    if (!out) throw std::runtime_error("cannot open the log " + path + ": " + std::strerror(errno));
    return out;
}

RequestLog::RequestLog(const std::string& path, std::chrono::milliseconds delay)
    : out_(OpenForAppending(path)), path_(path), blocks_(true), delay_(delay) {
    writer_ = std::thread([this] { Run(); });
}

RequestLog::~RequestLog() {
    if (blocks_) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        writer_.join();
        WriteHeld();
    }
    if (!path_.empty()) std::fclose(out_);
}

bool RequestLog::Reopen(std::string* why) {
    WriteHeld();
    if (path_.empty()) return true;
    std::FILE* next = nullptr;
    try {
        next = OpenForAppending(path_);
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return false;
    }
    std::lock_guard writing(writing_);
    std::fclose(out_);
    out_ = next;
    return true;
}

void RequestLog::Line(std::string_view line) {
    if (!blocks_) {
        std::lock_guard lock(writing_);
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
        return;
    }
    bool full = false;
    {
        std::lock_guard lock(mutex_);
        const bool first = held_.empty();
        held_.append(line);
        held_ += '\n';
        full = held_.size() >= kMaxHeld;
        if (first) wake_.notify_one();
    }
    if (full) WriteHeld();
}

void RequestLog::WriteHeld() {
    std::lock_guard writing(writing_);
    std::string block;
    {
        std::lock_guard lock(mutex_);
        block.swap(held_);
    }
    if (block.empty()) return;
    std::fwrite(block.data(), 1, block.size(), out_);
    std::fflush(out_);
}

void RequestLog::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // Asleep while there is nothing to write; once a line comes, the
        // lines of the next `delay_` join it.
        wake_.wait(lock, [this] { return stopping_ || !held_.empty(); });
        if (stopping_) break;
        wake_.wait_for(lock, delay_, [this] { return stopping_; });
        lock.unlock();
        WriteHeld();
        lock.lock();
    }
}

}  // namespace quillora::loopback
