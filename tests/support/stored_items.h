// A fake presentation built item by item, without the compiler: a few
// program bytes, then each item as stored (compressed or raw), and the
// directory that names them, in memory or written out behind the items.
// Tests can then damage an entry on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/presentation.h"

namespace quillora::test {

// One file as a test stores it: its key, its bytes, and whether it is
// stored raw (else LH5-compressed).
struct StoredFile {
    std::string key;
    std::vector<std::uint8_t> content;
    bool raw = false;
};

class StoredItems {
public:
    // `programBytes` stand for the viewer program in front of the items.
    explicit StoredItems(std::size_t programBytes) : file_(programBytes, 0x7f) {}

    // Stores `content` under `key`, LH5-compressed unless `raw`.
    void add(const std::string& key, const std::vector<std::uint8_t>& content, bool raw);
    void add(const StoredFile& file) { add(file.key, file.content, file.raw); }
    // The entry added last, to be damaged by a test.
    TCompDef& lastEntry() { return directory_.back().second; }

    // Writes the bytes to `executable` and returns the presentation that
    // reads them, with its home page at siteRoot + "/" + homePage.
    Presentation write(const std::string& executable, const std::string& siteRoot,
                       const std::string& homePage = "index.htm") const;
    // The same, followed by the directory block and trailer as the compiler
    // writes them; the presentation is read back from the file as the viewer
    // reads it, so that the program itself can open the file too.
    Presentation writeArchive(const std::string& executable, const std::string& siteRoot,
                              const std::string& homePage = "index.htm") const;

private:
    std::vector<std::uint8_t> file_;
    Directory directory_;
};

// A whole presentation file at `executable` holding `files` in order (home
// page index.htm in `siteRoot`), read back as the viewer reads it.
Presentation writePresentation(const std::string& executable, const std::vector<StoredFile>& files,
                               const std::string& siteRoot);

}  // namespace quillora::test
