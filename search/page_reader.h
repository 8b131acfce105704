// Reads the text of pages from one presentation file: one handle and one
// expander per reader, so that every thread that reads has its own.
#pragma once

#include <memory>
#include <string>

#include "archive/archive_file.h"
#include "archive/compress.h"
#include "archive/presentation.h"

namespace quillora {

class PageReader {
public:
    // `undeclaredIsGbk` for a presentation made on Windows: its pages that
    // name no charset are GBK.
    explicit PageReader(std::string path, bool undeclaredIsGbk = false)
        : path_(std::move(path)), undeclaredIsGbk_(undeclaredIsGbk) {}
    // The page's text, up to its first zero byte, in UTF-8 when the page is
    // GBK (model/page_charset.h): a term typed in UTF-8 finds it.
    std::string Read(const TCompDef& entry);

private:
    std::string path_;
    bool undeclaredIsGbk_;
    std::unique_ptr<ArchiveFile> file_;
    TCompress compressor_;
};

}  // namespace quillora
