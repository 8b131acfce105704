/*
 * Opens a presentation file once and serves positioned reads of stored items from it, each checked
 * against the size taken at opening. The constructor also records the file's device, inode, size
 * and modification time, so that Unchanged can compare a fresh fstat of the same open descriptor
 * against that record. FileIdentity builds the same record for a path.
 */
#include "archive/archive_file.h"

#include <sys/stat.h>

namespace quillora {

namespace {

ArchiveFile::Identity IdentityOf(const struct stat& st) {
    ArchiveFile::Identity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
    // Whole nanoseconds: 2 s and 5 ns give 2000000005.
    id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

}  // namespace

ArchiveFile::ArchiveFile(const std::string& path) : file_(path, FileStream::Mode::Read), size_(file_.size()) {
    struct stat st {};
    if (::fstat(file_.descriptor(), &st) == 0) identity_ = IdentityOf(st);
    identity_.size = size_;
}

bool ArchiveFile::Unchanged() const {
    struct stat st {};
    return ::fstat(file_.descriptor(), &st) == 0 && IdentityOf(st) == identity_;
}

std::optional<ArchiveFile::Identity> FileIdentity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return IdentityOf(st);
}

void ArchiveFile::CheckInside(const TCompDef& entry) const {
    // The sum is taken in 64 bits: offset 100 with storedSize 50 in a 120-byte file throws.
    if (std::uint64_t{entry.offset} + entry.storedSize > size_) {
        throw StreamError("Damaged presentation " + path() + ": an item lies outside the file");
    }
}

std::vector<std::uint8_t> ArchiveFile::ReadStored(const TCompDef& entry) const {
    CheckInside(entry);
    // Allocated only after CheckInside, so a damaged size never reserves memory.
    std::vector<std::uint8_t> stored(entry.storedSize);
    ReadAt(entry.offset, stored.data(), stored.size());
    return stored;
}

void ArchiveFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) const {
    file_.readExactAt(offset, buffer, n, "stored item");
}

}  // namespace quillora
