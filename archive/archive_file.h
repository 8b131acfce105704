// One open handle on a presentation file, kept for the whole run and shared
// by every reader of its items: positioned reads, safe from several threads
// at once. The file's size is taken once, when it is opened, and every item
// is checked against it before anything is allocated or read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/io/stream.h"
#include "archive/presentation.h"

namespace quillora {

class ArchiveFile {
public:
    // Throws StreamError when the file cannot be opened.
    explicit ArchiveFile(const std::string& path);

    const std::string& path() const { return file_.path(); }
    std::uint64_t size() const { return size_; }

    // StreamError naming the file when the entry's item does not lie inside it.
    void CheckInside(const TCompDef& entry) const;
    // The stored bytes of an entry, as they lie in the file, in one read.
    std::vector<std::uint8_t> ReadStored(const TCompDef& entry) const;
    // Exactly n bytes at `offset`, for streaming part of an item; safe from
    // several threads. StreamError when the file ends first.
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const;

    // The file as it was when opened: device, inode, size and modification
    // time (nanoseconds). A file written over in place keeps its inode but
    // not its size or time.
    struct Identity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modified = 0;
        bool operator==(const Identity&) const = default;
    };
    const Identity& identity() const { return identity_; }
    // False once the open file no longer has the size and time it had when
    // opened (written over in place, or cut short): what is read from it
    // may then belong to another presentation.
    bool Unchanged() const;

private:
    FileStream file_;
    std::uint64_t size_ = 0;
    Identity identity_;
};

// The identity of the file at `path` now; nothing when it cannot be
// looked at (gone, no right to it).
std::optional<ArchiveFile::Identity> FileIdentity(const std::string& path);

}  // namespace quillora
