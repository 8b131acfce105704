/*
 * Turns names from Windows-made presentations into UTF-8 and key-form paths. GbkDecoder holds one
 * iconv descriptor from GB18030 to UTF-8, opened by the constructor and closed by the destructor.
 * Text decodes in 1024-byte chunks, and Path decodes first, then rewrites separators and the
 * drive.
 */
#include "archive/windows_names.h"

#include <cerrno>

#include "archive/io/stream.h"

namespace quillora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool IsWindowsDrivePath(std::string_view text) {
    // "c:" alone or "c:\..." qualifies. "c:site" and "c" do not.
    return text.size() >= 2 && IsAsciiLetter(text[0]) && text[1] == ':' && (text.size() == 2 || text[2] == '\\');
}

GbkDecoder::GbkDecoder() : cd_(::iconv_open("UTF-8", "GB18030")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
        throw StreamError("The names of a presentation made on Windows are in GBK, and this system's C library "
                          "cannot convert GB18030");
    }
}

GbkDecoder::~GbkDecoder() { ::iconv_close(cd_); }

std::string GbkDecoder::Text(std::string_view gbk) {
    std::string out;
    out.reserve(gbk.size() + gbk.size() / 2);
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t r = ::iconv(cd_, &in, &inLeft, &dst, &dstLeft);
        // errno is saved before append, which could change it.
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // E2BIG only means the buffer filled. The next pass starts with an empty buffer where the
        // conversion stopped.
        if (r != static_cast<std::size_t>(-1) || error == E2BIG) continue;
        // EILSEQ, or EINVAL for a character cut off at the end: the byte
        // stands for itself as U+FFFD and decoding goes on after it.
        out += kReplacement;
        // Skipping one byte lets the next byte start a fresh character. A lone 0x81 at the end
        // gives just U+FFFD.
        ++in;
        --inLeft;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string GbkDecoder::Path(std::string_view gbk) { return WindowsPathToKeyForm(Text(gbk)); }

std::string WindowsPathToKeyForm(std::string_view path) {
    std::string out;
    out.reserve(path.size() + 1);
    // Unlike IsWindowsDrivePath, no backslash is required: "c:site" gives "/c:site".
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') out += '/';
    for (const char c : path) out += c == '\\' ? '/' : c;
    return out;
}

}  // namespace quillora
