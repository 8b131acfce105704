// A fake presentation built item by item, without the compiler: a few
// program bytes, then each item as stored (compressed or raw), and the
// directory that names them. Tests can then damage an entry on purpose.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/presentation.h"

namespace quillora::test {

class StoredItems {
public:
    // `programBytes` stand for the viewer program in front of the items.
    explicit StoredItems(std::size_t programBytes) : file_(programBytes, 0x7f) {}

    // Stores `content` under `key`, LH5-compressed unless `raw`.
    void add(const std::string& key, const std::vector<std::uint8_t>& content, bool raw);
    // The entry added last, to be damaged by a test.
    TCompDef& lastEntry() { return directory_.back().second; }

    // Writes the bytes to `executable` and returns the presentation that
    // reads them, with its home page at siteRoot + "/" + homePage.
    Presentation write(const std::string& executable, const std::string& siteRoot,
                       const std::string& homePage = "index.htm") const;

private:
    std::vector<std::uint8_t> file_;
    Directory directory_;
};

}  // namespace quillora::test
