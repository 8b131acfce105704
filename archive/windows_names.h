// Names and texts of presentations made by the Windows program. Their keys
// are Windows paths ("c:\my site\docs\page2.htm"), and every name and text
// of their directory block is in code page 936 (GBK). When such a block is
// read they become what the rest of the program works with: UTF-8 text, and
// paths in the form of this program's keys ("/c:/my site/docs/page2.htm"),
// so that lookups, URLs, listings and extracted file names all see UTF-8.
#pragma once

#include <iconv.h>
#include <string>
#include <string_view>

namespace quillora {

// True for a text that begins like a path on a Windows drive: a letter and
// ":", then "\" or nothing ("c:\site", "c:").
bool IsWindowsDrivePath(std::string_view text);

// GBK to UTF-8 through iconv. GB18030 is read, the superset of GBK that
// Windows' code page 936 also decodes. One per reading thread.
class GbkDecoder {
public:
    // Fails with StreamError when the C library cannot convert GB18030.
    GbkDecoder();
    ~GbkDecoder();
    GbkDecoder(const GbkDecoder&) = delete;
    GbkDecoder& operator=(const GbkDecoder&) = delete;

    // The text in UTF-8. A byte that starts no GBK character becomes U+FFFD,
    // so a damaged name stays visible instead of ending the reading.
    std::string Text(std::string_view gbk);
    // A Windows path in UTF-8 and in the form of this program's keys: "\"
    // becomes "/" (after decoding: the second byte of a GBK character may be
    // "\"), and a drive's "c:" becomes the first segment ("/c:/my site").
    // A path without a drive keeps its form ("docs\a.htm" gives "docs/a.htm").
    std::string Path(std::string_view gbk);

private:
    iconv_t cd_;
};

// The same path rule for a path already in UTF-8.
std::string WindowsPathToKeyForm(std::string_view path);

}  // namespace quillora
