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
    explicit PageReader(std::string path) : path_(std::move(path)) {}
    // The page's text, up to its first zero byte.
    std::string Read(const TCompDef& entry);

private:
    std::string path_;
    std::unique_ptr<ArchiveFile> file_;
    TCompress compressor_;
};

}  // namespace quillora
