/*
 * Implements the stream types. MemoryStream keeps a byte vector with a position that may lie past
 * its end. FileStream reads and writes with pread and pwrite at its own position, so the
 * descriptor's offset is never used and readExactAt can run from several threads. RegionStream
 * re-seeks its base before every read. writeFileBytes goes through ReplacementFile, so a failed
 * write leaves the target as it was.
 */
#include "archive/io/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/io/output_file.h"

namespace quillora {

void Stream::readExact(void* buffer, std::size_t n, const char* what) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    // read may return fewer bytes than asked, so it is called again until n bytes arrive. A read
    // of 0 means the end came first; an n of 0 reads nothing.
    while (got < n) {
        const std::size_t r = read(out + got, n - got);
        if (r == 0) {
            throw StreamError(std::string("Unexpected end of stream while reading ") + what);
        }
        got += r;
    }
}

MemoryStream::MemoryStream(const void* bytes, std::size_t n)
    : data_(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + n) {}

std::size_t MemoryStream::read(void* buffer, std::size_t n) {
    // A position set past the end reads as the end.
    if (pos_ >= data_.size()) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, data_.size() - pos_));
    std::memcpy(buffer, data_.data() + pos_, count);
    pos_ += count;
    return count;
}

void MemoryStream::write(const void* buffer, std::size_t n) {
    if (n == 0) return;
    // The limit bounds the end position, not the bytes added. With limit 100, writing 10 bytes at
    // position 95 fails even inside an existing buffer.
    const std::uint64_t end = pos_ + n;
    if (end > limit_) throw StreamError("Memory stream limit reached");
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (pos_ == data_.size()) {
        // Appending: copy straight in, without zero-filling the room first.
        data_.insert(data_.end(), bytes, bytes + n);
        pos_ = end;
        return;
    }
    if (end > data_.size()) {
        // A gap between the old end and pos_ is zero-filled. With size 10 and position 15, writing
        // 4 bytes gives size 19, with bytes 10 to 14 zero.
        if (pos_ > data_.size()) data_.resize(pos_);
        data_.resize(end);
    }
    std::memcpy(data_.data() + pos_, buffer, n);
    pos_ = end;
}

void MemoryStream::seek(std::uint64_t position) { pos_ = position; }

void MemoryStream::reserve(std::uint64_t extra) {
    // Capped at the limit, since bytes beyond it can never be written.
    const std::uint64_t want = std::min<std::uint64_t>(data_.size() + extra, limit_);
    if (want > data_.capacity()) data_.reserve(static_cast<std::size_t>(want));
}

FileStream::FileStream(const std::string& path, Mode mode) : path_(path) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read: flags |= O_RDONLY; break;
        case Mode::Create: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case Mode::ReadWrite: flags |= O_RDWR; break;
    }
    // Without O_NONBLOCK opening a FIFO waits for a writer that may never come.
    if (mode != Mode::Create) flags |= O_NONBLOCK;
    // In Create mode the 0644 passed to open is reduced by the umask, and the file type is not
    // checked.
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) {
        throw StreamError((mode == Mode::Create ? "Cannot create file " : "Cannot open file ") + path +
                          ": " + std::strerror(errno));
    }
    if (mode == Mode::Create) return;
    struct stat st {};
    const bool examined = ::fstat(fd_, &st) == 0;
    if (!examined || !S_ISREG(st.st_mode)) {
        const std::string reason = examined ? "not a regular file" : std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        throw StreamError("Cannot open file " + path + ": " + reason);
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

FileStream::~FileStream() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t FileStream::read(void* buffer, std::size_t n) {
    for (;;) {
        // pread leaves the descriptor's offset alone, so only pos_ tracks where this stream is.
        // EINTR retries the same read.
        const ssize_t r = ::pread(fd_, buffer, n, static_cast<off_t>(pos_));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw StreamError("Read error in " + path_ + ": " + std::strerror(errno));
        pos_ += static_cast<std::uint64_t>(r);
        return static_cast<std::size_t>(r);
    }
}

void FileStream::readExactAt(std::uint64_t offset, void* buffer, std::size_t n, const char* what) const {
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (n > 0) {
        const ssize_t r = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw StreamError("Read error in " + path_ + ": " + std::strerror(errno));
        if (r == 0) throw StreamError(std::string("Unexpected end of stream while reading ") + what);
        out += r;
        n -= static_cast<std::size_t>(r);
        offset += static_cast<std::uint64_t>(r);
    }
}

void FileStream::write(const void* buffer, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd_, p, n, static_cast<off_t>(pos_));
        if (w < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
        if (w <= 0) throw StreamError("Write error in " + path_ + ": " + std::strerror(errno));
        p += w;
        n -= static_cast<std::size_t>(w);
        pos_ += static_cast<std::uint64_t>(w);
    }
}

std::uint64_t FileStream::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw StreamError("Cannot examine " + path_ + ": " + std::strerror(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

void FileStream::sync() {
    if (::fsync(fd_) != 0) throw StreamError("Cannot flush " + path_ + ": " + std::strerror(errno));
}

RegionStream::RegionStream(Stream& base, std::uint64_t offset, std::uint64_t length)
    : base_(base), offset_(offset), length_(length) {}

std::size_t RegionStream::read(void* buffer, std::size_t n) {
    if (pos_ >= length_) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, length_ - pos_));
    // The base's position may have been moved by another user since the last read, so it is set on
    // every call. The count is clamped so that no read passes offset + length.
    base_.seek(offset_ + pos_);
    const std::size_t got = base_.read(buffer, count);
    pos_ += got;
    return got;
}

void RegionStream::write(const void*, std::size_t) { throw StreamError("Region streams are read-only"); }

std::uint64_t copyStream(Stream& destination, Stream& source, std::uint64_t limit, CancelFlag cancel) {
    std::uint8_t buffer[65536];
    std::uint64_t total = 0;
    while (total < limit) {
        // Cancellation is checked once per 64 KiB block, before each read. A read of 0 ends the
        // copy before the limit.
        ThrowIfCancelled(cancel);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - total));
        const std::size_t got = source.read(buffer, want);
        if (got == 0) break;
        destination.write(buffer, got);
        total += got;
    }
    return total;
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    FileStream file(path, FileStream::Mode::Read);
    // The size is taken from fstat when the file is opened. A file that shrinks meanwhile makes
    // readExact throw, and bytes added beyond that size are not read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size()));
    file.readExact(bytes.data(), bytes.size(), path.c_str());
    return bytes;
}

void writeFileBytes(const std::string& path, const void* bytes, std::size_t n) {
    writeFileBytes(path, bytes, n, FileAccess::kOrdinary);
}

void writeFileBytes(const std::string& path, const void* bytes, std::size_t n, FileAccess access) {
    // If writing throws, the ReplacementFile destructor removes the temporary and the target stays
    // untouched; only commit renames the new file into place.
    ReplacementFile file(path, access);
    file.stream().write(bytes, n);
    file.commit();
}

}  // namespace quillora
