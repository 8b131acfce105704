// Seekable byte streams: the one abstraction that the coders, the archive
// reader and writer and the compiler move bytes through.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillora {

// Failures of the streams themselves (cannot open, short write, read error,
// a size limit reached). Passed through to callers unchanged.
class StreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A flag that another thread (or a signal handler) sets to stop a long copy
// or coding run. Runs look at it once per block, never per byte, and stop
// with OperationCancelled; null means the run cannot be stopped.
using CancelFlag = const std::atomic<bool>*;

// Deliberately not a StreamError: the catchers of failed streams must not
// mistake a stop someone asked for for a damaged file.
class OperationCancelled : public std::runtime_error {
public:
    OperationCancelled() : std::runtime_error("Cancelled") {}
};

inline void ThrowIfCancelled(CancelFlag cancel) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw OperationCancelled();
}

class Stream {
public:
    virtual ~Stream() = default;

    // Reads up to n bytes; returns how many were read (0 at the end).
    virtual std::size_t read(void* buffer, std::size_t n) = 0;
    // Writes all n bytes or throws StreamError.
    virtual void write(const void* buffer, std::size_t n) = 0;
    virtual std::uint64_t position() const = 0;
    virtual void seek(std::uint64_t position) = 0;
    virtual std::uint64_t size() const = 0;

    // In-memory streams reserve room for `extra` more bytes in one step;
    // other streams ignore it.
    virtual void reserve(std::uint64_t /*extra*/) {}
    virtual bool inMemory() const { return false; }

    std::uint64_t remaining() const {
        const auto end = size(), pos = position();
        return pos < end ? end - pos : 0;
    }
    // Reads exactly n bytes or throws StreamError naming `what`.
    void readExact(void* buffer, std::size_t n, const char* what = "data");
};

// A growable byte buffer. An optional limit makes writes past it fail, which
// callers use to bound what untrusted input can make them allocate.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {}
    MemoryStream(const void* bytes, std::size_t n);

    std::size_t read(void* buffer, std::size_t n) override;
    void write(const void* buffer, std::size_t n) override;
    std::uint64_t position() const override { return pos_; }
    void seek(std::uint64_t position) override;
    std::uint64_t size() const override { return data_.size(); }
    void reserve(std::uint64_t extra) override;
    bool inMemory() const override { return true; }

    void setLimit(std::uint64_t limit) { limit_ = limit; }
    const std::vector<std::uint8_t>& bytes() const { return data_; }
    std::vector<std::uint8_t>& bytes() { return data_; }
    std::vector<std::uint8_t> take() { pos_ = 0; return std::move(data_); }
    std::string str() const { return std::string(data_.begin(), data_.end()); }

private:
    std::vector<std::uint8_t> data_;
    std::uint64_t pos_ = 0;
    std::uint64_t limit_ = UINT64_MAX;
};

// A file opened for reading (others may read and write it meanwhile), for
// writing (created or truncated), or for reading and writing. Reading needs
// a regular file: anything else (a FIFO, a device, a folder) is refused at
// once rather than waited on.
class FileStream : public Stream {
public:
    enum class Mode { Read, Create, ReadWrite };
    FileStream(const std::string& path, Mode mode);
    // Takes over a descriptor already open on `path` (closed with the stream).
    FileStream(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::size_t read(void* buffer, std::size_t n) override;
    void write(const void* buffer, std::size_t n) override;
    std::uint64_t position() const override { return pos_; }
    void seek(std::uint64_t position) override { pos_ = position; }
    std::uint64_t size() const override;
    const std::string& path() const { return path_; }
    int descriptor() const { return fd_; }
    // Reads exactly n bytes at `offset` without moving the position, so that
    // several threads may read one stream at once; StreamError naming `what`
    // when the file ends first.
    void readExactAt(std::uint64_t offset, void* buffer, std::size_t n, const char* what) const;
    // Flushes written data to the disk (used before a rename makes a file final).
    void sync();

private:
    std::string path_;
    int fd_ = -1;
    std::uint64_t pos_ = 0;
};

// A read-only window [offset, offset + length) of another stream, for
// handing one stored item to a reader without copying it.
class RegionStream : public Stream {
public:
    RegionStream(Stream& base, std::uint64_t offset, std::uint64_t length);
    std::size_t read(void* buffer, std::size_t n) override;
    void write(const void*, std::size_t) override;
    std::uint64_t position() const override { return pos_; }
    void seek(std::uint64_t position) override { pos_ = position; }
    std::uint64_t size() const override { return length_; }

private:
    Stream& base_;
    std::uint64_t offset_, length_, pos_ = 0;
};

// Copies everything from `source`'s position to its end into `destination`;
// with `cancel`, stops between its 64 KiB blocks once the flag is set.
std::uint64_t copyStream(Stream& destination, Stream& source, std::uint64_t limit = UINT64_MAX,
                         CancelFlag cancel = nullptr);

std::vector<std::uint8_t> readFileBytes(const std::string& path);
// Replaces the file whole: written beside it and renamed into place (output_file.h).
void writeFileBytes(const std::string& path, const void* bytes, std::size_t n);

}  // namespace quillora
