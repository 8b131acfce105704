#include "search/html_text.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "archive/io/ascii.h"
#include "archive/io/path_parts.h"
#include "archive/io/stream.h"
#include "model/url_utils.h"

namespace quillora {

const std::array<EntityEntry, 97> kEntityTable{{
    {"lt", 1},       {"gt", 2},       {"amp", 38},     {"quot", 34},    {"nbsp", 160},   {"shy", 173},
    {"Agrave", 192}, {"agrave", 224}, {"Aacute", 193}, {"aacute", 225}, {"Acirc", 194},  {"acirc", 226},
    {"Atilde", 195}, {"atilde", 227}, {"Auml", 196},   {"auml", 228},   {"Aring", 197},  {"aring", 229},
    {"AElig", 198},  {"aelig", 230},  {"Ccedil", 199}, {"ccedil", 231}, {"Egrave", 200}, {"egrave", 232},
    {"Eacute", 201}, {"eacute", 233}, {"Ecirc", 202},  {"ecirc", 234},  {"Euml", 203},   {"euml", 235},
    {"Igrave", 204}, {"igrave", 236}, {"Iacute", 205}, {"iacute", 237}, {"Icirc", 206},  {"icirc", 238},
    {"Iuml", 207},   {"iuml", 239},   {"ETH", 208},    {"eth", 240},    {"Ntilde", 209}, {"ntilde", 241},
    {"Ograve", 210}, {"ograve", 242}, {"Oacute", 211}, {"oacute", 243}, {"Ocirc", 212},  {"ocirc", 244},
    {"Otilde", 213}, {"otilde", 245}, {"Ouml", 214},   {"ouml", 246},   {"Oslash", 216}, {"oslash", 248},
    {"Ugrave", 217}, {"ugrave", 249}, {"Uacute", 218}, {"uacute", 250}, {"Ucirc", 219},  {"ucirc", 251},
    {"Uuml", 220},   {"uuml", 252},   {"Yacute", 221}, {"yacute", 253}, {"THORN", 222},  {"thorn", 254},
    {"szlig", 223},  {"yuml", 255},   {"iexcl", 161},  {"cent", 162},   {"pound", 163},  {"curren", 164},
    {"yen", 165},    {"brvbar", 166}, {"sect", 167},   {"die", 168},    {"copy", 169},   {"laquo", 171},
    {"reg", 174},    {"macron", 175}, {"deg", 176},    {"plusmn", 177}, {"sup2", 178},   {"sup3", 179},
    {"acute", 180},  {"micro", 181},  {"para", 182},   {"middot", 183}, {"cedil", 184},  {"sup1", 185},
    {"raquo", 187},  {"frac14", 188}, {"frac12", 189}, {"frac34", 190}, {"iquest", 191}, {"times", 215},
    {"divide", 247},
}};

namespace {

constexpr std::string_view kTitleOpen = "<Title>";
constexpr std::string_view kTitleClose = "</Title>";
constexpr std::string_view kKeywordsMarker = "<META NAME=\"Keywords\"";
constexpr std::string_view kRobotsMarker = "<META name=\"ROBOTS\"";
constexpr std::string_view kFramesetMarker = "<FrameSet";
constexpr std::string_view kNoIndex = "NOINDEX";
constexpr std::size_t kNoIndexWindow = 50;

// Latin-1 code (0..255) as the UTF-8 bytes of that character.
void AppendLatin1(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Upper case of a code point whose UTF-8 form has the same length, or the
// code point itself.
char32_t UpperSameLength(char32_t c) {
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // Latin-1
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A, pairs of upper and lower
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        const bool oddLower = (c < 0x138) || (c > 0x149 && c < 0x178);
        if (oddLower) return (c & 1) ? c - 1 : c;
        return (c & 1) ? c : (c == 0x178 ? c : c - 1);
    }
    if (c >= 0x3B1 && c <= 0x3CB) return c == 0x3C2 ? 0x3A3 : c - 0x20;  // Greek
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;  // Cyrillic
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;  // full-width Latin
    return c;
}

bool IsAsciiText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A character of the prepared text: placeholders become angle brackets, and
// ASCII letters are upper-cased when asked.
char Prepared(char c, bool upperAscii) {
    if (c == kLessThanPlaceholder) return '<';
    if (c == kGreaterThanPlaceholder) return '>';
    return upperAscii ? ToUpperAscii(c) : c;
}

// The text without its tags, prepared character by character. A "<" in the
// text starts a tag, not one that a placeholder turns into.
std::string StripAndPrepare(std::string_view text, bool upperAscii) {
    std::string out(text.size(), '\0');
    char* o = out.data();
    bool inTag = false;
    for (const char c : text) {
        if (inTag) {
            if (c == '>') inTag = false;
        } else if (c == '<') {
            inTag = true;
        } else {
            *o++ = Prepared(c, upperAscii);
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

// The first position of `term` in the prepared text, without making it.
// Pages are scanned several times over for markers that are mostly absent,
// so this skips ahead Horspool-style: a text byte that cannot be a term
// byte moves the search on by the whole length of the term.
std::size_t FindPrepared(std::string_view text, std::string_view term, bool upperAscii) {
    const std::size_t m = term.size();
    if (m > text.size()) return std::string_view::npos;
    std::array<unsigned char, 256> prepared;
    for (int b = 0; b < 256; ++b) prepared[b] = static_cast<unsigned char>(Prepared(static_cast<char>(b), upperAscii));
    // How far the search may move when the byte under the term's last place is b.
    std::array<std::size_t, 256> lastPlace;
    lastPlace.fill(m);
    for (std::size_t k = 0; k + 1 < m; ++k) lastPlace[static_cast<unsigned char>(term[k])] = m - 1 - k;
    std::array<std::size_t, 256> shift;
    for (int b = 0; b < 256; ++b) shift[b] = lastPlace[prepared[b]];

    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const auto* wanted = reinterpret_cast<const unsigned char*>(term.data());
    const std::size_t last = text.size() - m;
    for (std::size_t i = 0; i <= last;) {
        std::size_t k = m;
        while (k > 0 && prepared[bytes[i + k - 1]] == wanted[k - 1]) --k;
        if (k == 0) return i;
        i += shift[bytes[i + m - 1]];
    }
    return std::string_view::npos;
}

}  // namespace

bool IsHtmlPage(std::string_view fileName) {
    return StartsWithIgnoreAsciiCase(FileExtension(fileName), ".HTM");
}

std::string PageText(std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

std::string PageText(const std::vector<std::uint8_t>& bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

std::string PageText(Stream& stream) {
    std::string text;
    char buffer[16384];
    while (const std::size_t n = stream.read(buffer, sizeof buffer)) {
        const std::string_view chunk(buffer, n);
        const std::size_t zero = chunk.find('\0');
        text.append(chunk.substr(0, zero));
        if (zero != std::string_view::npos) break;
    }
    return text;
}

std::string SearchUpperCase(std::string_view text) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto lead = static_cast<unsigned char>(out[i]);
        if (lead < 0x80) {
            out[i] = ToUpperAscii(out[i]);
        } else if (lead >= 0xC2 && lead <= 0xDF && i + 1 < out.size() && IsContinuationByte(out[i + 1])) {
            const char32_t c = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(out[i + 1]) & 0x3Fu);
            const char32_t upper = UpperSameLength(c);
            out[i] = static_cast<char>(0xC0 | (upper >> 6));
            out[i + 1] = static_cast<char>(0x80 | (upper & 0x3F));
            i += 1;
        } else if (lead == 0xEF && i + 2 < out.size() && IsContinuationByte(out[i + 1]) && IsContinuationByte(out[i + 2])) {
            const char32_t c = ((lead & 0x0Fu) << 12) | ((static_cast<unsigned char>(out[i + 1]) & 0x3Fu) << 6) |
                               (static_cast<unsigned char>(out[i + 2]) & 0x3Fu);
            const char32_t upper = UpperSameLength(c);
            out[i + 1] = static_cast<char>(0x80 | ((upper >> 6) & 0x3F));
            out[i + 2] = static_cast<char>(0x80 | (upper & 0x3F));
            i += 2;
        }
    }
    return out;
}

std::size_t FindInHtml(std::string_view term, std::string_view text, bool caseSensitive, bool stripTags) {
    if (term.empty() || text.empty()) return 0;
    const std::string preparedTerm = caseSensitive ? std::string(term) : SearchUpperCase(term);
    // Upper-casing never turns a byte into ASCII or out of it, and turns an
    // ASCII byte into its upper case whatever surrounds it; so an ASCII term
    // is found at the same place by folding ASCII letters one by one, and
    // only a term with other letters needs the whole text upper-cased.
    const bool upperAscii = !caseSensitive && IsAsciiText(preparedTerm);
    std::string upper;
    std::string_view source = text;
    if (!caseSensitive && !upperAscii) {
        upper = SearchUpperCase(text);
        source = upper;
    }
    std::size_t at;
    if (stripTags) {
        at = StripAndPrepare(source, upperAscii).find(preparedTerm);
    } else {
        at = FindPrepared(source, preparedTerm, upperAscii);
    }
    return at == std::string::npos ? 0 : at + 1;
}

std::string PrepareSearchText(std::string_view text) { return StripAndPrepare(SearchUpperCase(text), false); }

std::string ExtractTitle(std::string_view pageText) {
    const std::size_t open = FindInHtml(kTitleOpen, pageText, false, false);
    const std::size_t close = FindInHtml(kTitleClose, pageText, false, false);
    if (open == 0 || close == 0 || open >= close) return {};
    const std::size_t start = open - 1 + kTitleOpen.size();
    return std::string(pageText.substr(start, close - 1 - start));
}

std::string ExtractKeywords(std::string_view pageText) {
    const std::size_t marker = FindInHtml(kKeywordsMarker, pageText, false, false);
    if (marker == 0) return {};
    // 0-based: the marker ends at marker - 1 + size; the scan for the opening
    // quote starts at the second character after it.
    const std::size_t scanFrom = marker - 1 + kKeywordsMarker.size() + 1;
    if (scanFrom >= pageText.size()) return {};
    const std::size_t quote = pageText.find('"', scanFrom);
    if (quote == std::string_view::npos || quote + 1 >= pageText.size()) return {};
    const std::size_t start = quote + 1;
    std::size_t close = pageText.find('>', start + 1);
    if (close == std::string_view::npos) close = pageText.size();  // as if ">" followed the text
    // The character before ">" (normally the closing quote) is left out.
    return std::string(pageText.substr(start, close - 1 - start));
}

bool IsFrameset(std::string_view pageText) { return FindInHtml(kFramesetMarker, pageText, false, false) != 0; }

bool IsNoIndex(std::string_view pageText) {
    const std::size_t marker = FindInHtml(kRobotsMarker, pageText, false, false);
    if (marker == 0) return false;
    const std::size_t quote = marker - 1 + kRobotsMarker.size() - 1;
    return SearchUpperCase(pageText.substr(quote, kNoIndexWindow)).find(kNoIndex) != std::string::npos;
}

std::string DecodeEntities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            // Copy the run up to the next "&" at once.
            const std::size_t amp = std::min(text.find('&', i), text.size());
            out.append(text.substr(i, amp - i));
            i = amp - 1;
            continue;
        }
        // The name ends at a ";" among the next seven characters.
        const std::size_t semicolon = text.substr(i + 1, 7).find(';');
        if (semicolon == std::string_view::npos) {
            out += '&';
            continue;
        }
        const std::string_view name = text.substr(i + 1, semicolon);
        if (!name.empty() && name[0] == '#') {
            std::string_view digits = name.substr(1);
            // A sign is allowed, as a decimal integer may carry one.
            if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
            int value = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) value = 32;
            AppendLatin1(out, static_cast<unsigned>(((value % 256) + 256) % 256));
        } else {
            const auto entry = std::find_if(kEntityTable.begin(), kEntityTable.end(),
                                            [&](const EntityEntry& e) { return e.name == name; });
            if (entry == kEntityTable.end()) {
                out += '&';
                continue;
            }
            AppendLatin1(out, entry->code);
        }
        i += 1 + semicolon;  // continue after the ";"
    }
    return out;
}

}  // namespace quillora
