// How the viewer answers a request as a web server would: content types from
// the name and the content, byte ranges, and the pages of a status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/http_answer.h"

using namespace quillora;
using namespace std::string_literals;

namespace {

// Copies the text's characters into the byte vector the content-type functions take.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

// The type comes from the extension of the last path segment, in any letter case. It is empty when
// there is no extension, an unknown one, one that belongs to a directory, or a trailing dot.
TEST(HttpAnswer, ContentTypeFromTheNameFirst) {
    const struct {
        const char* path;
        const char* type;
    } cases[] = {
        {"/site/index.htm", "text/html"},       {"/site/A.HTML", "text/html"},
        {"/site/css/site.css", "text/css"},     {"/site/app.js", "text/javascript"},
        {"/site/mod.mjs", "text/javascript"},   {"/site/data.json", "application/json"},
        {"/site/logo.SVG", "image/svg+xml"},    {"/site/a.png", "image/png"},
        {"/site/a.jpeg", "image/jpeg"},         {"/site/a.webp", "image/webp"},
        {"/site/f.woff2", "font/woff2"},        {"/site/doc.pdf", "application/pdf"},
        {"/site/m.wasm", "application/wasm"},   {"/site/v.webm", "video/webm"},
        {"/site/v.ogv", "video/ogg"},           {"/site/s.ogg", "audio/ogg"},
        {"/site/s.mp3", "audio/mpeg"},          {"/site/v.mp4", "video/mp4"},
        {"/site/t.vtt", "text/vtt"},            {"/site/p.xhtml", "application/xhtml+xml"},
        {"/site/readme", ""},                   {"/site/x.unknownext", ""},
        {"/site/dir.css/file", ""},             {"/site/trailing.", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ContentTypeForName(c.path), c.type) << c.path;

    // The name wins over the content: a style sheet that begins like a page
    // is still a style sheet.
    EXPECT_EQ(ContentTypeFor("/site/a.css", Bytes("<html>")), "text/css");
    // The name has no extension, so the PNG signature in the content decides the type.
    EXPECT_EQ(ContentTypeFor("/site/noext", Bytes("\x89PNG\r\n\x1a\n....")), "image/png");
    // With no extension and no bytes there is nothing to go on, so the type is empty.
    EXPECT_EQ(ContentTypeFor("/site/noext", {}), "");
}

// Sniffing skips a byte-order mark and leading white space before an HTML marker, and an HTML
// comment counts as HTML. An XML prolog gives SVG only when an svg element follows; otherwise it
// gives application/xml. Printable text with no recognised tag is text/plain. Control bytes, and
// empty input, give an empty type. In the Ogg rows the codec marker follows 6 + 22 = 28 bytes.
TEST(HttpAnswer, ContentTypeFromTheContentWhenTheNameSaysNothing) {
    const struct {
        std::string head;
        const char* type;
    } cases[] = {
        {"\x89PNG\r\n\x1a\nIHDR", "image/png"},
        {"GIF89a\x01\x00", "image/gif"},
        {"\xFF\xD8\xFF\xE0\x00\x10JFIF", "image/jpeg"},
        {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
        {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wav"},
        {"%PDF-1.7\n", "application/pdf"},
        {std::string("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm", 16), "video/webm"},
        {std::string("\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska", 16), "video/x-matroska"},
        {std::string("OggS\0\x02", 6) + std::string(22, '\0') + "\x01vorbis", "audio/ogg"},
        {std::string("OggS\0\x02", 6) + std::string(22, '\0') + "\x80theora", "video/ogg"},
        {std::string("\0\0\0\x20" "ftypisom", 12), "video/mp4"},
        {std::string("\0\0\0\x20" "ftypavif", 12), "image/avif"},
        {"ID3\x04\x00", "audio/mpeg"},
        {"fLaC\x00\x00", "audio/flac"},
        {"wOF2\x00\x01", "font/woff2"},
        {std::string("\0asm\x01\0\0\0", 8), "application/wasm"},
        {"\xEF\xBB\xBF  <!DOCTYPE HTML><html>", "text/html"},
        {"\n<HTML lang=zh>", "text/html"},
        {"<!-- saved --><p>x", "text/html"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        {"<?xml version=\"1.0\"?>\n<catalog/>", "application/xml"},
        {"WEBVTT\n\n00:00.000 --> 00:01.000\nHi", "text/vtt"},
        {"plain words\r\nand more", "text/plain"},
        {"<htmlish", "text/plain"},  // no tag: only text
        {std::string("\x00\x01\x02\x03garbage", 11), ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SniffContentType(Bytes(c.head)), c.type) << testing::PrintToString(c.head);

    // Only the first bytes are looked at: a marker further on shows nothing.
    auto late = Bytes(std::string("OggS") + std::string(kSniffBytes, '\0') + "\x80theora");
    // The codec marker now lies past kSniffBytes, so only "OggS" is seen and the generic Ogg type
    // results.
    EXPECT_EQ(SniffContentType(late), "application/ogg");
}

// For a 1000-byte file, "-100" means first 900 and length 100, and "990-5000" is cut to length 10.
// A start at or past the end, a suffix of 0, or an empty file gives Unsatisfiable. Several ranges,
// an unknown unit, a reversed or malformed range, or a number too big for 64 bits is ignored and
// answered as Whole.
TEST(HttpAnswer, ByteRanges) {
    using K = ByteRange::Kind;
    const struct {
        const char* header;
        std::uint64_t size;
        K kind;
        std::uint64_t first, length;
        const char* contentRange;
    } cases[] = {
        {"bytes=0-99", 1000, K::Partial, 0, 100, "bytes 0-99/1000"},
        {"bytes=100-", 1000, K::Partial, 100, 900, "bytes 100-999/1000"},
        {"bytes=-100", 1000, K::Partial, 900, 100, "bytes 900-999/1000"},
        {"bytes=990-5000", 1000, K::Partial, 990, 10, "bytes 990-999/1000"},  // end cut to the file
        {"bytes=-5000", 1000, K::Partial, 0, 1000, "bytes 0-999/1000"},       // suffix longer than the file
        {"bytes=999-999", 1000, K::Partial, 999, 1, "bytes 999-999/1000"},
        {"Bytes = 5 - 9", 1000, K::Partial, 5, 5, "bytes 5-9/1000"},
        {"bytes=0-", 1000, K::Partial, 0, 1000, "bytes 0-999/1000"},
        {"bytes=1000-", 1000, K::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=1000-2000", 1000, K::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=-0", 1000, K::Unsatisfiable, 0, 0, "bytes */1000"},
        {"bytes=0-", 0, K::Unsatisfiable, 0, 0, "bytes */0"},
        {"bytes=-1", 0, K::Unsatisfiable, 0, 0, "bytes */0"},
        // Ignored: the whole file answers.
        {"", 1000, K::Whole, 0, 0, ""},
        {"bytes=0-1,5-6", 1000, K::Whole, 0, 0, ""},
        {"items=0-1", 1000, K::Whole, 0, 0, ""},
        {"bytes=9-5", 1000, K::Whole, 0, 0, ""},
        {"bytes=a-5", 1000, K::Whole, 0, 0, ""},
        {"bytes=5", 1000, K::Whole, 0, 0, ""},
        {"bytes=-", 1000, K::Whole, 0, 0, ""},
        {"bytes=99999999999999999999999-", 1000, K::Whole, 0, 0, ""},  // would overflow
        {"bytes=18446744073709551615-", 1000, K::Whole, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Tags every failure inside this iteration with the header that caused it.
        SCOPED_TRACE(c.header);
        const auto r = ParseByteRange(c.header, c.size);
        EXPECT_EQ(r.kind, c.kind);
        if (r.kind == K::Partial) {
            EXPECT_EQ(r.first, c.first);
            EXPECT_EQ(r.length, c.length);
            // A partial range must never reach past the end of the file.
            EXPECT_LE(r.first + r.length, c.size);
        }
        EXPECT_EQ(r.ContentRange(c.size), c.contentRange);
        // Partial maps to 206, Unsatisfiable to 416 and Whole to 200.
        EXPECT_EQ(r.status(), c.kind == K::Partial ? 206 : c.kind == K::Unsatisfiable ? 416 : 200);
    }
}

TEST(HttpAnswer, StatusPageNamesTheStatusAndEscapesTheDetail) {
    // The detail carries a script tag, which the page must show as text and not as a tag.
    const auto page = StatusPage(404, "qv32pp:/site/<script>alert(1)</script>.htm");
    EXPECT_NE(page.find("<title>文件不存在</title>"), std::string::npos);
    EXPECT_NE(page.find("404"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
    // No raw "<script>" survives anywhere, so the detail cannot add a tag to the page.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_STREQ(StatusReason(416), "Range Not Satisfiable");
}
