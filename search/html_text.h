// Title, keywords, flags and searchable text of HTML pages. The search does
// not parse HTML: fixed markers cut out the title and the keywords, a table
// decodes character entities, and tags are stripped just before a term is
// looked for. The compiler stores what these functions give for every page,
// so the search finds the same whether it reads the pages or the directory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

class Stream;

// Placeholders that "&lt;" and "&gt;" decode to, so that decoded angle
// brackets survive tag stripping; FindInHtml turns them into "<" and ">".
inline constexpr char kLessThanPlaceholder = '\x01';
inline constexpr char kGreaterThanPlaceholder = '\x02';

struct EntityEntry {
    std::string_view name;
    unsigned char code;  // Latin-1 code (or a placeholder above)
};
// The 97 named entities that are decoded, in table order.
extern const std::array<EntityEntry, 97> kEntityTable;

// True when the first four characters of the file name's extension (from
// its last "." after the last "/"), upper-cased, are ".HTM".
bool IsHtmlPage(std::string_view fileName);

// The page text: the bytes up to the first zero byte.
std::string PageText(std::string_view bytes);
std::string PageText(const std::vector<std::uint8_t>& bytes);
// Reads from the stream's position to its end (or its first zero byte).
std::string PageText(Stream& stream);

// The text between "<Title>" and "</Title>" (any case), as written; empty
// without both markers in that order.
std::string ExtractTitle(std::string_view pageText);
// The content of a tag written <META NAME="Keywords" CONTENT="...">, as
// written, up to two characters before the tag's ">"; empty without it.
std::string ExtractKeywords(std::string_view pageText);
// True when "<FrameSet" occurs anywhere (any case).
bool IsFrameset(std::string_view pageText);
// True when "NOINDEX" lies within the 50 characters that start at the
// closing quote of <META name="ROBOTS" (any case).
bool IsNoIndex(std::string_view pageText);

// Decodes "&name;" from the table and "&#number;" (decimal, value modulo
// 256; not a number counts as 32). Characters 128 to 255 come out as their
// UTF-8 form; the decoder's output is never decoded again.
std::string DecodeEntities(std::string_view text);

// Upper-cases a UTF-8 text for searching: ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic and full-width Latin letters. Every change keeps the
// length of the character's UTF-8 form, so positions in the result are
// positions in the original text.
std::string SearchUpperCase(std::string_view text);

// The 1-based byte position of the term in the prepared text (upper-cased
// unless caseSensitive, tags removed when stripTags, placeholders turned
// back into "<" and ">"), or 0 when it is not there or either is empty.
std::size_t FindInHtml(std::string_view term, std::string_view text, bool caseSensitive, bool stripTags);

// The text a search without regard to case looks in: upper-cased, tags
// removed, placeholders turned into "<" and ">". FindInHtml(term, text,
// false, true) finds the term exactly when this text contains
// SearchUpperCase(term) (and the term is not empty), so a search can keep it
// and test later terms without preparing the page again.
std::string PrepareSearchText(std::string_view text);

// True for the bytes that continue a UTF-8 character.
inline bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace quillora
