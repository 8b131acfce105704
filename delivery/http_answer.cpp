/*
 * Works out what an HTTP answer carries for a stored file: its content type, the status and
 * Content-Range for a Range header, and a short HTML error page. ContentTypeFor tries the file
 * name's extension against a fixed table of common web-server types first, and sniffs the first
 * bytes only when the extension is missing or not in the table. ParseByteRange turns a Range
 * header and the file size into a ByteRange; its status() and ContentRange() then give the status
 * code and header value. StatusReason and StatusPage give the reason phrase and page body for a
 * status.
 */
#include "delivery/http_answer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/io/ascii.h"
#include "archive/io/path_parts.h"
#include "model/url_utils.h"

namespace quillora {

namespace {

// The types web servers give these names (their common configurations), so
// that a page's scripts and the engine see what they would see on the web,
// whatever the desktop's own database says or lacks.
constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
    {"htm", "text/html"}, {"html", "text/html"}, {"shtml", "text/html"},
    {"xhtml", "application/xhtml+xml"}, {"xht", "application/xhtml+xml"},
    {"css", "text/css"}, {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"cjs", "text/javascript"},
    {"json", "application/json"}, {"map", "application/json"}, {"jsonld", "application/ld+json"},
    {"webmanifest", "application/manifest+json"},
    {"xml", "application/xml"}, {"xsl", "application/xml"}, {"xslt", "application/xslt+xml"},
    {"rss", "application/rss+xml"}, {"atom", "application/atom+xml"}, {"dtd", "application/xml-dtd"},
    {"txt", "text/plain"}, {"text", "text/plain"}, {"log", "text/plain"}, {"md", "text/markdown"},
    {"csv", "text/csv"}, {"tsv", "text/tab-separated-values"}, {"ics", "text/calendar"},
    {"vtt", "text/vtt"}, {"srt", "application/x-subrip"},
    {"svg", "image/svg+xml"}, {"svgz", "image/svg+xml"}, {"png", "image/png"}, {"apng", "image/apng"},
    {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"jpe", "image/jpeg"}, {"jfif", "image/jpeg"},
    {"gif", "image/gif"}, {"webp", "image/webp"}, {"avif", "image/avif"}, {"ico", "image/x-icon"},
    {"cur", "image/x-icon"}, {"bmp", "image/bmp"}, {"tif", "image/tiff"}, {"tiff", "image/tiff"},
    {"jxl", "image/jxl"}, {"heic", "image/heic"},
    {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
    {"ttc", "font/collection"}, {"eot", "application/vnd.ms-fontobject"},
    {"pdf", "application/pdf"}, {"wasm", "application/wasm"}, {"rtf", "application/rtf"},
    {"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"webm", "video/webm"}, {"ogv", "video/ogg"},
    {"mkv", "video/x-matroska"}, {"mov", "video/quicktime"}, {"avi", "video/x-msvideo"},
    {"mpg", "video/mpeg"}, {"mpeg", "video/mpeg"}, {"3gp", "video/3gpp"}, {"ts", "video/mp2t"},
    {"ogg", "audio/ogg"}, {"oga", "audio/ogg"}, {"opus", "audio/ogg"}, {"spx", "audio/ogg"},
    {"mp3", "audio/mpeg"}, {"m4a", "audio/mp4"}, {"aac", "audio/aac"}, {"wav", "audio/wav"},
    {"flac", "audio/flac"}, {"mid", "audio/midi"}, {"midi", "audio/midi"}, {"weba", "audio/webm"},
    {"ra", "audio/x-pn-realaudio"}, {"ram", "audio/x-pn-realaudio"}, {"rm", "application/vnd.rn-realmedia"},
    {"zip", "application/zip"}, {"gz", "application/gzip"}, {"tgz", "application/gzip"},
    {"tar", "application/x-tar"}, {"7z", "application/x-7z-compressed"}, {"rar", "application/vnd.rar"},
    {"epub", "application/epub+zip"}, {"chm", "application/vnd.ms-htmlhelp"},
    {"doc", "application/msword"}, {"xls", "application/vnd.ms-excel"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
};

// True only when all of `text` lies inside `bytes` from `at`, so a check such as "ftyp" at byte 4
// on a 6-byte head fails instead of reading past the end.
bool StartsWith(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// Searches the whole head as raw bytes; a string_view with an explicit size keeps NUL bytes in the
// head from ending the search.
bool Contains(std::span<const std::uint8_t> bytes, std::string_view text) {
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return all.find(text) != std::string_view::npos;
}

// HTML, SVG and XML by their first markup, after a byte order mark and blanks.
std::string SniffMarkup(std::span<const std::uint8_t> head) {
    // Skips a UTF-8 byte order mark and then the blanks HTML allows; the rest is lowercased so
    // that "<HTML" and "<Svg" match.
    std::size_t i = StartsWith(head, 0, "\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r' ||
                               head[i] == '\f'))
        ++i;
    const std::string rest = ToLowerAscii(std::string_view(reinterpret_cast<const char*>(head.data()) + i,
                                                           head.size() - i));
    // A tag counts only when a blank, '>' or '/' follows it. So "<a href" matches "<a", "<bdi>"
    // does not match "<b", and a head that is just "<p" matches nothing.
    const auto tagFollows = [&](std::string_view tag) {
        if (rest.compare(0, tag.size(), tag) != 0 || rest.size() == tag.size()) return false;
        const char next = rest[tag.size()];
        return next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r' || next == '/';
    };
    // A comment may open an SVG drawing as well as a page.
    if (rest.starts_with("<!--")) return rest.find("<svg") != std::string::npos ? "image/svg+xml" : "text/html";
    for (const char* tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<iframe", "<title", "<table",
                            "<div", "<p", "<h1", "<br", "<a", "<style", "<font", "<b"})
        if (tagFollows(tag)) return "text/html";
    if (tagFollows("<svg")) return "image/svg+xml";
    // In an XML prolog the whole sniffed head is searched: "<svg" before "<html", and a prolog
    // with neither is plain XML.
    if (rest.starts_with("<?xml")) {
        if (rest.find("<svg") != std::string::npos) return "image/svg+xml";
        if (rest.find("<html") != std::string::npos) return "application/xhtml+xml";
        return "application/xml";
    }
    return {};
}

// Any control byte other than tab, LF, CR, FF and ESC marks the head as binary. Bytes 0x80 and
// above pass, so UTF-8 text counts as text.
bool LooksLikeText(std::span<const std::uint8_t> head) {
    for (const auto b : head)
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1b) return false;
    return true;
}

// Accepts digits only, with no sign or blanks. Nineteen digits reach at most
// 9,999,999,999,999,999,999, below 2^64. A longer number is refused even when it would fit, and
// ParseByteRange then answers with the whole file.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty() || text.size() > 19) return false;  // 19 digits never overflow 64 bits
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// Trims only spaces and tabs, the blanks a header value can hold around its parts.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

// Replaces the five characters that matter in element text and quoted attributes; every other
// byte, including non-ASCII, passes unchanged.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// The extension follows the last dot of the name and is lowercased: "archive.tar.gz" gives
// application/gzip and "PHOTO.JPG" gives image/jpeg. "README" and "name." give nothing, which
// leaves the choice to sniffing.
std::string ContentTypeForName(std::string_view path) {
    const auto name = FileNamePart(path);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return {};
    const auto ext = ToLowerAscii(std::string_view(name).substr(dot + 1));
    for (const auto& [e, type] : kTypes)
        if (e == ext) return std::string(type);
    return {};
}

std::string SniffContentType(std::span<const std::uint8_t> head) {
    // Only the first kSniffBytes are looked at, which also bounds the Contains searches below.
    if (head.size() > kSniffBytes) head = head.first(kSniffBytes);
    if (head.empty()) return {};
    if (StartsWith(head, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (StartsWith(head, 0, "GIF87a") || StartsWith(head, 0, "GIF89a")) return "image/gif";
    if (StartsWith(head, 0, "\xFF\xD8\xFF")) return "image/jpeg";
    // In a RIFF container the form type at byte 8 decides, which needs at least 12 bytes.
    if (StartsWith(head, 0, "RIFF") && head.size() >= 12) {
        if (StartsWith(head, 8, "WEBP")) return "image/webp";
        if (StartsWith(head, 8, "WAVE")) return "audio/wav";
        if (StartsWith(head, 8, "AVI ")) return "video/x-msvideo";
    }
    if (StartsWith(head, 0, "BM") && head.size() >= 14) return "image/bmp";
    if (StartsWith(head, 0, std::string_view("\0\0\1\0", 4))) return "image/x-icon";
    if (StartsWith(head, 0, "II*") || StartsWith(head, 0, "MM\0*")) return "image/tiff";
    if (StartsWith(head, 0, "%PDF-")) return "application/pdf";
    // Ogg and Matroska name their codec inside the head, so the codec name found there chooses
    // between video and audio.
    if (StartsWith(head, 0, "OggS")) {
        if (Contains(head, "\x80theora")) return "video/ogg";
        if (Contains(head, "\x01vorbis") || Contains(head, "OpusHead") || Contains(head, "Speex")) return "audio/ogg";
        return "application/ogg";
    }
    if (StartsWith(head, 0, "\x1A\x45\xDF\xA3")) return Contains(head, "webm") ? "video/webm" : "video/x-matroska";
    // In ISO base media files the brand follows "ftyp" at byte 8; any brand not listed is served
    // as video/mp4.
    if (StartsWith(head, 4, "ftyp")) {
        if (StartsWith(head, 8, "avif") || StartsWith(head, 8, "avis")) return "image/avif";
        if (StartsWith(head, 8, "M4A ")) return "audio/mp4";
        if (StartsWith(head, 8, "qt  ")) return "video/quicktime";
        return "video/mp4";
    }
    // Besides an ID3 tag, an MPEG audio frame header is accepted: 0xFF, then the sync bits with
    // layer III. For example 0xFF 0xFB gives 0xFB & 0xE6 = 0xE2.
    if (StartsWith(head, 0, "ID3") || (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE6) == 0xE2))
        return "audio/mpeg";
    if (StartsWith(head, 0, "fLaC")) return "audio/flac";
    if (StartsWith(head, 0, "wOFF")) return "font/woff";
    if (StartsWith(head, 0, "wOF2")) return "font/woff2";
    if (StartsWith(head, 0, "OTTO")) return "font/otf";
    if (StartsWith(head, 0, std::string_view("\0\1\0\0", 4))) return "font/ttf";
    if (StartsWith(head, 0, std::string_view("\0asm", 4))) return "application/wasm";
    if (StartsWith(head, 0, "PK\x03\x04")) return "application/zip";
    if (StartsWith(head, 0, "\x1F\x8B")) return "application/gzip";
    if (StartsWith(head, 0, "MThd")) return "audio/midi";
    // Markup is tried only after every binary signature and before WEBVTT and plain text, so a
    // text file that opens with a tag is served as markup, not text/plain.
    if (auto markup = SniffMarkup(head); !markup.empty()) return markup;
    if (StartsWith(head, 0, "WEBVTT")) return "text/vtt";
    // What is left is plain text when it holds no control bytes; otherwise no type is known and
    // the result is empty.
    if (LooksLikeText(head)) return "text/plain";
    return {};
}

// The name wins over the bytes: a file named "x.txt" that holds PNG data is served as text/plain.
std::string ContentTypeFor(std::string_view path, std::span<const std::uint8_t> head) {
    auto type = ContentTypeForName(path);
    return type.empty() ? SniffContentType(head) : type;
}

int ByteRange::status() const {
    switch (kind) {
        case Kind::Partial: return 206;
        case Kind::Unsatisfiable: return 416;
        case Kind::Whole: break;
    }
    return 200;
}

std::string ByteRange::ContentRange(std::uint64_t size) const {
    switch (kind) {
        case Kind::Partial:
            return "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
                   std::to_string(size);
        case Kind::Unsatisfiable: return "bytes */" + std::to_string(size);
        case Kind::Whole: break;
    }
    return {};
}

// A header this cannot read (another unit, several ranges, no dash, bad numbers) answers with the
// whole file, never with an error; only a range that starts past the end, or a zero or empty-file
// suffix, gives 416.
ByteRange ParseByteRange(std::string_view header, std::uint64_t size) {
    ByteRange whole;
    ByteRange unsatisfiable;
    unsatisfiable.kind = ByteRange::Kind::Unsatisfiable;
    header = Trim(header);
    const auto equals = header.find('=');
    if (equals == std::string_view::npos || !EqualsIgnoreAsciiCase(Trim(header.substr(0, equals)), "bytes"))
        return whole;
    const auto ranges = Trim(header.substr(equals + 1));
    // Several ranges would need a multipart answer; the whole file answers
    // them as well.
    if (ranges.find(',') != std::string_view::npos) return whole;
    const auto dash = ranges.find('-');
    if (dash == std::string_view::npos) return whole;
    const auto firstText = Trim(ranges.substr(0, dash));
    const auto lastText = Trim(ranges.substr(dash + 1));
    std::uint64_t first = 0, last = 0;
    // Suffix form: "bytes=-500" on a 1,200-byte file gives length 500 and first 700; on a 300-byte
    // file it gives length 300 and first 0.
    if (firstText.empty()) {
        // The last n bytes.
        std::uint64_t suffix = 0;
        if (!ParseNumber(lastText, suffix)) return whole;
        if (suffix == 0 || size == 0) return unsatisfiable;
        ByteRange r;
        r.kind = ByteRange::Kind::Partial;
        r.length = std::min(suffix, size);
        r.first = size - r.length;
        return r;
    }
    if (!ParseNumber(firstText, first)) return whole;
    if (lastText.empty()) {
        // An open end such as "bytes=100-" runs to the last byte; the empty-file case is then
        // refused as unsatisfiable.
        last = size == 0 ? 0 : size - 1;
    } else {
        // A reversed range is ignored and the whole file is sent instead.
        if (!ParseNumber(lastText, last) || last < first) return whole;
    }
    // A start at or past the size is unsatisfiable; on an empty file every start is.
    if (first >= size) return unsatisfiable;
    ByteRange r;
    r.kind = ByteRange::Kind::Partial;
    r.first = first;
    // An end past the file is clamped: "bytes=90-199" on 100 bytes gives min(199, 99) - 90 + 1 =
    // 10 bytes.
    r.length = std::min(last, size - 1) - first + 1;
    return r;
}

// Reason phrases for the statuses listed here; any other status gets "Error".
const char* StatusReason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 414: return "URI Too Long";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

// The title is picked by status and falls back to the general one. The detail is escaped, so
// markup in it shows as text, while the fixed titles are inserted as they are.
std::string StatusPage(int status, std::string_view detail) {
    const char* title = "错误";
    switch (status) {
        case 400: title = "无法读取的请求"; break;
        case 403: title = "拒绝访问"; break;
        case 404: title = "文件不存在"; break;
        case 405: title = "不支持的请求方法"; break;
        case 414: title = "地址太长"; break;
        case 416: title = "请求的范围不在文件以内"; break;
        case 500: title = "无法读取文件"; break;
        case 503: title = "暂时不可用"; break;
        default: break;
    }
    const auto code = std::to_string(status);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(title) +
           "</title></head>\n<body><h1>" + code + " " + title + "</h1>\n<p>" + EscapeHtml(detail) +
           "</p></body></html>\n";
}

}  // namespace quillora
