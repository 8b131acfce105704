// One open handle on a presentation file, kept for the whole run and shared
// by every reader of its items: positioned reads, safe from several threads
// at once. The file's size is taken once, when it is opened, and every item
// is checked against it before anything is allocated or read.
#pragma once

#include <cstdint>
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

private:
    FileStream file_;
    std::uint64_t size_ = 0;
};

}  // namespace quillora
