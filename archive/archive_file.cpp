#include "archive/archive_file.h"

namespace quillora {

ArchiveFile::ArchiveFile(const std::string& path) : file_(path, FileStream::Mode::Read), size_(file_.size()) {}

void ArchiveFile::CheckInside(const TCompDef& entry) const {
    if (std::uint64_t{entry.offset} + entry.storedSize > size_) {
        throw StreamError("Damaged presentation " + path() + ": an item lies outside the file");
    }
}

std::vector<std::uint8_t> ArchiveFile::ReadStored(const TCompDef& entry) const {
    CheckInside(entry);
    std::vector<std::uint8_t> stored(entry.storedSize);
    ReadAt(entry.offset, stored.data(), stored.size());
    return stored;
}

void ArchiveFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const {
    file_.readExactAt(offset, buffer, n, "stored item");
}

}  // namespace quillora
