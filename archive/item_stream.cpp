/*
 * Expands an -lh5- item on demand. Region supplies the coded bytes from the archive file, and
 * ByteIO carries them to the decoder, whose output blocks land in Sink. Read hands out Sink's
 * bytes and calls Produce for another block once Sink is drained. After the decoder stops, Produce
 * checks the output count and sum once, so damage surfaces before the item's last bytes are
 * returned.
 */
#include "archive/item_stream.h"

#include <algorithm>
#include <cstring>

#include "archive/coders.h"
#include "archive/compress.h"
#include "archive/compress_errors.h"
#include "archive/io/stream.h"

namespace quillora {

// The coded bytes, read from the file where they lie.
struct ItemStream::Region : Stream {
    std::shared_ptr<const ArchiveFile> file;
    // first is the absolute file offset of the coded bytes, length their count, and at the read
    // position relative to first.
    std::uint64_t first = 0, length = 0, at = 0;
    std::size_t read(void* buffer, std::size_t n) override {
        // Clamped to the bytes left, so 0 marks the end of the coded data.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(n, length - at));
        if (take == 0) return 0;
        file->ReadAt(first + at, buffer, take);
        at += take;
        return take;
    }
    void write(const void*, std::size_t) override { throw StreamError("The item is only read"); }
    std::uint64_t position() const override { return at; }
    void seek(std::uint64_t position) override { at = std::min(position, length); }
    std::uint64_t size() const override { return length; }
};

// What the decoder hands on, until it is read.
struct ItemStream::Sink : Stream {
    std::vector<std::uint8_t> held;
    std::size_t taken = 0;
    std::size_t read(void*, std::size_t) override { return 0; }
    void write(const void* buffer, std::size_t n) override {
        // Held bytes are dropped only once all are taken; unread ones stay and new output is
        // appended behind them.
        if (taken == held.size()) {
            held.clear();
            taken = 0;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        held.insert(held.end(), bytes, bytes + n);
    }
    std::uint64_t position() const override { return held.size(); }
    void seek(std::uint64_t) override { throw StreamError("The item is written front to back"); }
    std::uint64_t size() const override { return held.size(); }
};

std::unique_ptr<ItemStream> ItemStream::Open(std::shared_ptr<const ArchiveFile> file, const TCompDef& entry) {
    // An item no longer than its header has no coded bytes to expand.
    if (entry.storedRaw || entry.storedSize <= kItemHeaderSize) return nullptr;
    file->CheckInside(entry);
    std::uint8_t raw[kItemHeaderSize];
    file->ReadAt(entry.offset, raw, sizeof raw);
    ItemHeader header;
    if (!ItemHeader::decode(raw, header) || header.archiveType != 0 || header.lock != 0 ||
        header.identifier != kMethodIdentifiers[kMethodLH5])
        return nullptr;
    std::unique_ptr<ItemStream> stream(new ItemStream);
    stream->region_ = std::make_unique<Region>();
    stream->region_->file = std::move(file);
    // The offset is widened before the header size is added.
    stream->region_->first = std::uint64_t{entry.offset} + kItemHeaderSize;
    stream->region_->length = entry.storedSize - kItemHeaderSize;
    stream->sink_ = std::make_unique<Sink>();
    stream->size_ = header.uncompressedSize;
    stream->checksum_ = header.checksum;
    // No output limit is set here; Read and Produce measure against size_ instead.
    stream->io_.begin(stream->region_.get(), stream->region_->length, stream->sink_.get(), UINT64_MAX);
    // The decoder keeps a reference to io_, which is declared before it and so outlives it.
    stream->decoder_ = std::make_unique<Lh5Stream>(stream->io_, header.uncompressedSize);
    return stream;
}

ItemStream::~ItemStream() = default;

bool ItemStream::Produce() {
    // finished_ makes the size and sum check run only once.
    if (finished_) return false;
    if (decoder_->Step()) return true;
    // Flushed before the check so the last bytes count in written() and the sum.
    io_.flushOutput();
    finished_ = true;
    // As the whole expander checks: short output or a wrong sum is damage.
    if (io_.written() < size_ || io_.outputSum() != checksum_) throw EBadChecksum();
    // True once more, since the flush may have put bytes in Sink.
    return true;
}

std::size_t ItemStream::Read(std::uint8_t* buffer, std::size_t max, std::uint64_t skip) {
    for (;;) {
        Sink& sink = *sink_;
        const std::size_t ready = sink.held.size() - sink.taken;
        // Bytes past size_ are never handed out or skipped.
        if (ready > 0 && position_ < size_) {
            if (skip > 0) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip, ready));
                sink.taken += n;
                position_ += n;
                skip -= n;
                continue;
            }
            // A final match may run past the stated size: those bytes are not the item's.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({max, ready, size_ - position_}));
            std::memcpy(buffer, sink.held.data() + sink.taken, n);
            sink.taken += n;
            position_ += n;
            if (position_ == size_) {
                // The item's last bytes go out only once the whole item checks out.
                while (Produce()) {
                }
            }
            return n;
        }
        // Sink is empty, so its buffer is reset before decoding more; if the decoder has nothing
        // more while size_ is unreached, the item is short.
        if (position_ >= size_) return 0;
        sink.held.clear();
        sink.taken = 0;
        if (!Produce()) throw EBadChecksum();  // ended short of its size
    }
}

std::size_t ItemStream::ReadFull(std::uint8_t* buffer, std::size_t n, std::uint64_t skip) {
    std::size_t got = 0;
    while (got < n) {
        const std::size_t step = Read(buffer + got, n - got, skip);
        // skip applies only to the first Read.
        skip = 0;
        if (step == 0) break;
        got += step;
    }
    return got;
}

}  // namespace quillora
