// What a request of the scheme is answered with, decided the way a web
// server decides it: the content type of a served file, the part of it a
// byte range asks for, and the short page of a status such as 404. Shared by
// the WebKit scheme handler and the loopback server that media elements use,
// so both answer alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quillora {

// The content type of the common web types, from the file name's extension
// (letter case ignored); empty when the name is not one of them. Pages are
// "text/html" without a charset: the engine's default charset and a page's
// own declaration decide.
std::string ContentTypeForName(std::string_view path);

// The content type that the first bytes of a file show (pictures, PDF,
// media containers, fonts, WebAssembly, HTML, XML); empty when they show
// none. At most kSniffBytes are looked at.
inline constexpr std::size_t kSniffBytes = 512;
std::string SniffContentType(std::span<const std::uint8_t> head);

// The name first, then the content; empty when neither says.
std::string ContentTypeFor(std::string_view path, std::span<const std::uint8_t> head);

// The answer to a request's Range header for a file of `size` bytes.
struct ByteRange {
    enum class Kind {
        Whole,          // 200: no header, one that is not a byte range, or several ranges
        Partial,        // 206: bytes [first, first + length)
        Unsatisfiable,  // 416: starts at or past the end, or asks for an empty suffix
    };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    int status() const;
    // "bytes first-last/size" for 206, "bytes */size" for 416, empty for 200.
    std::string ContentRange(std::uint64_t size) const;
};

// "bytes=a-b", "bytes=a-" and "bytes=-n" (one range; an end past the file is
// cut to it). A header that cannot be read is ignored, as servers do.
ByteRange ParseByteRange(std::string_view header, std::uint64_t size);

// Text made safe inside HTML elements and quoted attributes.
std::string EscapeHtml(std::string_view text);

// A short HTML page for a status the viewer answers with itself (404, 403,
// 500): a title and the detail, the detail escaped.
std::string StatusPage(int status, std::string_view detail);
inline constexpr const char* kStatusPageType = "text/html; charset=utf-8";
// The reason phrase of a status ("Not Found").
const char* StatusReason(int status);

}  // namespace quillora
