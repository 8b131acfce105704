// An item of a presentation read front to back a block at a time, so that
// a web server can send a large page to a slow client while holding only
// the decoder's state, not the whole expanded page. Items coded with -lh5-
// (every page the compiler stores compressed) are expanded as they are
// read; a reader of other items takes them whole (ArchiveAccess::ReadItem).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "archive/archive_file.h"
#include "archive/byte_io.h"
#include "archive/presentation.h"

namespace quillora {

class Lh5Stream;

class ItemStream {
public:
    // Nothing when the entry's item cannot be read this way (stored raw,
    // without an item header, locked, or coded otherwise than -lh5-).
    static std::unique_ptr<ItemStream> Open(std::shared_ptr<const ArchiveFile> file, const TCompDef& entry);
    ~ItemStream();
    ItemStream(const ItemStream&) = delete;
    ItemStream& operator=(const ItemStream&) = delete;

    // The expanded size the item's header states.
    std::uint64_t size() const { return size_; }
    // The next bytes, up to `max`, from where the last read ended; `skip`
    // bytes are passed over first. 0 at the end. Throws the expander's
    // errors (EBadChecksum ...) when the item turns out damaged, at the
    // latest with its last bytes, so that a short or wrong answer is never
    // taken for a whole one.
    std::size_t Read(std::uint8_t* buffer, std::size_t max, std::uint64_t skip = 0);
    // Reads as Read does until `n` bytes are there or the item ends; the
    // count read.
    std::size_t ReadFull(std::uint8_t* buffer, std::size_t n, std::uint64_t skip = 0);
    // Bytes handed out or skipped so far.
    std::uint64_t position() const { return position_; }

private:
    ItemStream() = default;
    bool Produce();  // false at the end

    struct Region;
    struct Sink;
    std::unique_ptr<Region> region_;
    std::unique_ptr<Sink> sink_;
    ByteIO io_;
    std::unique_ptr<Lh5Stream> decoder_;
    std::uint64_t size_ = 0;
    std::uint32_t checksum_ = 0;
    std::uint64_t position_ = 0;
    bool finished_ = false;
};

}  // namespace quillora
