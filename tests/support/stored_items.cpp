/*
 * Builds presentation files by hand. file_ starts with filler program bytes, and each add appends
 * an item's stored bytes plus a directory entry that records its offset and size within file_.
 * write saves only those bytes and returns a Presentation assembled in memory. writeArchive also
 * appends the directory block and reads the file back through ReadDirectoryBlock.
 */
#include "support/stored_items.h"

#include "archive/compress.h"
#include "archive/io/stream.h"
#include "support/test_support.h"

namespace quillora::test {

void StoredItems::add(const std::string& key, const std::vector<std::uint8_t>& content, bool raw) {
    // Raw items are stored as given; otherwise the stored size is that of the compressed bytes.
    const auto stored = raw ? content : compressBytes(content);
    TCompDef entry;
    // The offset is where the item begins, i.e. the size before appending; after 4 program bytes
    // the first item sits at offset 4.
    entry.offset = static_cast<std::uint32_t>(file_.size());
    entry.storedSize = static_cast<std::uint32_t>(stored.size());
    entry.storedRaw = raw;
    file_.insert(file_.end(), stored.begin(), stored.end());
    directory_.emplace_back(key, entry);
}

Presentation StoredItems::write(const std::string& executable, const std::string& siteRoot,
                                const std::string& homePage) const {
    writeFile(executable, file_);
    Presentation p;
    p.executablePath = executable;
    p.directory = directory_;
    p.values.homePage = homePage;
    p.values.siteRoot = siteRoot;
    return p;
}

Presentation StoredItems::writeArchive(const std::string& executable, const std::string& siteRoot,
                                       const std::string& homePage) const {
    // Works on a copy, so the object stays const and can be written more than once. Seeking to the
    // end puts the directory block after the last item.
    MemoryStream out(file_);
    out.seek(out.size());
    PresentationValues values;
    values.homePage = homePage;
    values.siteRoot = siteRoot;
    WriteDirectoryBlock(out, directory_, values);
    writeFile(executable, out.bytes());
    // The result comes from parsing the file on disk, not from directory_.
    return ReadDirectoryBlock(executable);
}

Presentation writePresentation(const std::string& executable, const std::vector<StoredFile>& files,
                               const std::string& siteRoot) {
    // Four filler bytes come before the first item.
    StoredItems items(4);
    for (const auto& file : files) items.add(file);
    return items.writeArchive(executable, siteRoot);
}

}  // namespace quillora::test
