/*
 * Finds the files a site's pages and style sheets refer to and reports the ones a compile would
 * not store. ExtractHtmlReferences walks markup tag by tag and keeps href, src, srcset, style,
 * background and poster values plus the first <base> href. ExtractCssReferences takes url() and
 * @import strings. Both feed a Collector that trims references, drops over-long ones and caps
 * their number per file. CollectReferences resolves them against the file's folder (or its base)
 * into sorted unique paths, ReferenceCheck::Add gathers them per target with their first users,
 * Finish sorts each target into stored, on disk outside, or broken, and ReferenceReportLines
 * writes that report as text.
 */
#include "compiler/page_references.h"

#include <algorithm>
#include <array>
#include <map>
#include <sys/stat.h>

#include "archive/access.h"
#include "archive/io/ascii.h"
#include "archive/io/path_parts.h"
#include "model/url_utils.h"

namespace quillora {

namespace {

// ASCII only and independent of the locale; a vertical tab is not a blank here.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Meaningful only for a character that isHex accepts: 'b' and 'B' give 11, '7' gives 7.
constexpr int hexValue(char c) {
    return isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
// Letters, digits, "-", "_" and bytes of multi-byte characters: a "url(" right
// after one of them is part of a longer name ("myurl(").
constexpr bool isNameChar(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// The bound check lets `at` equal the size (an empty rest, so no match); without it substr would
// throw for a position past the end.
bool startsWithCi(std::string_view text, std::size_t at, std::string_view head) {
    return at <= text.size() && StartsWithIgnoreAsciiCase(text.substr(at), head);
}

// Zero, surrogates and anything above 0x10FFFF come out as U+FFFD. Example: 0xE9 is below 0x800,
// so it becomes 0xC0|(233>>6)=0xC3 and 0x80|(233&63)=0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Character references of an attribute value: the few named ones a URL may
// hold and numeric ones. Only a reference closed by ";" within a few bytes
// counts, so that "&copy=1" in a query stays as written.
std::string decodeEntities(std::string_view value) {
    // Without any "&" there is nothing to decode, so the value is copied unchanged.
    if (value.find('&') == std::string_view::npos) return std::string(value);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kNamed{{
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}}};
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] != '&') {
            out += value[i++];
            continue;
        }
        // The ";" must lie within the 11 bytes after "&", so a name holds at most 10 characters.
        // In "&copy=1" no ";" is found, so the "&" is copied and scanning goes on with "copy=1" as
        // plain text.
        const std::size_t limit = std::min(value.size(), i + 12);
        std::size_t semi = i + 1;
        while (semi < limit && value[semi] != ';') ++semi;
        if (semi >= limit) {
            out += value[i++];
            continue;
        }
        const std::string_view name = value.substr(i + 1, semi - i - 1);
        bool done = false;
        // A numeric reference needs "#" and at least one digit: "&#;" has a one-character name and
        // "&#x;" has no digits, so both stay literal.
        if (name.size() >= 2 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            bool ok = !digits.empty();
            for (char c : digits) {
                if (hex ? !isHex(c) : !isDigit(c)) ok = false;
                // Once a digit is rejected, cp stops changing. The clamp at 0x110000 stops long
                // digit runs from overflowing and still lands out of range, so appendUtf8 writes
                // U+FFFD; hexValue also serves decimal digits. "&#233;" gives 2, 23, 233.
                if (ok) cp = std::min<std::uint32_t>(cp * (hex ? 16 : 10) + hexValue(c), 0x110000);
            }
            if (ok) {
                appendUtf8(out, cp);
                done = true;
            }
        } else {
            // Names match ignoring ASCII case, so "&AMP;" decodes as well.
            for (const auto& [entity, text] : kNamed) {
                if (EqualsIgnoreAsciiCase(name, entity)) {
                    out += text;
                    done = true;
                    break;
                }
            }
        }
        if (done) {
            i = semi + 1;
        } else {
            out += value[i++];
        }
    }
    return out;
}

// CSS escapes: "\" and up to six hex digits (and one blank after them) is
// that character, "\" and any other character is the character itself.
std::string decodeCss(std::string_view text) {
    // Without a "\" there is no escape, so the text is copied unchanged.
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // A "\" as the last character has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        ++i;
        // Example: "\41 x" reads 0x41, drops the blank and gives "Ax". "\0" gives code point 0,
        // which appendUtf8 turns into U+FFFD.
        if (isHex(text[i])) {
            std::uint32_t cp = 0;
            for (int k = 0; k < 6 && i < text.size() && isHex(text[i]); ++k, ++i) cp = cp * 16 + hexValue(text[i]);
            if (i < text.size() && isSpace(text[i])) ++i;
            appendUtf8(out, cp);
        } else if (text[i] == '\n') {
            ++i;  // a line continued inside a string
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Gathers the references of one file. Once capped, every later add is ignored, and full() lets the
// scanners stop early.
class Collector {
public:
    ExtractedReferences result;

    bool full() const { return result.capped; }
    void add(std::string text) {
        if (result.capped) return;
        // Surrounding blanks are trimmed. An all-blank reference is dropped, and so is an
        // over-long one, without counting toward the cap.
        const auto first = std::find_if_not(text.begin(), text.end(), isSpace);
        const auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
        if (first >= last) return;
        if (static_cast<std::size_t>(last - first) > kMaxReferenceLength) return;
        // The cap is set only when one more reference arrives after the limit is reached, so a
        // file with exactly kMaxReferencesPerFile references is not marked capped.
        if (result.references.size() >= kMaxReferencesPerFile) {
            result.capped = true;
            return;
        }
        result.references.emplace_back(first, last);
    }
};

// Where a CSS escape that begins at `at` (a "\\") ends: after up to six
// hex digits and one blank, or after the one character escaped.
std::size_t escapeEnd(std::string_view s, std::size_t at) {
    // Example: for "\41 b" at 0 the hex digits end at 3 and the blank moves the end to 4. For "\)"
    // the end is 2. A "\" at the end of the text ends at the text's end.
    std::size_t k = at + 1;
    if (k < s.size() && isHex(s[k])) {
        for (int n = 0; n < 6 && k < s.size() && isHex(s[k]); ++n) ++k;
        if (k < s.size() && isSpace(s[k])) ++k;
        return k;
    }
    return std::min(k + 1, s.size());
}

// The end of a CSS string that opens at `at` (the position after its
// closing quote), and its text; nothing when a line break or the end of the
// text comes first (CSS drops such a string).
std::optional<std::string_view> cssString(std::string_view s, std::size_t at, std::size_t& end) {
    // Expects s[at] to be the opening quote. Escapes are stepped over with escapeEnd, so "\"" does
    // not close the string and "\" followed by a line break continues it. The returned text keeps
    // its escapes, and the caller decodes them. When the string is left open, `end` is the line
    // break or the end of the text.
    const char quote = s[at];
    std::size_t k = at + 1;
    while (k < s.size()) {
        const char c = s[k];
        if (c == '\\') {
            k = escapeEnd(s, k);
            continue;
        }
        if (c == quote) {
            end = k + 1;
            return s.substr(at + 1, k - at - 1);
        }
        if (c == '\n') break;
        ++k;
    }
    end = std::min(k, s.size());
    return std::nullopt;
}

// The text after "url(" at `at`; returns where scanning goes on.
std::size_t cssUrl(std::string_view s, std::size_t at, Collector& out) {
    // A quoted URL is read as a string only, and scanning resumes after its closing quote, so its
    // ")" is skipped later as ordinary text. An empty "url()" yields empty text, which
    // Collector.add drops.
    std::size_t k = at;
    while (k < s.size() && isSpace(s[k])) ++k;
    if (k < s.size() && (s[k] == '"' || s[k] == '\'')) {
        std::size_t end = k;
        if (const auto text = cssString(s, k, end)) out.add(decodeCss(*text));
        return end;
    }
    const std::size_t start = k;
    while (k < s.size() && s[k] != ')' && !isSpace(s[k]) && s[k] != '"' && s[k] != '\'' && s[k] != '(') {
        k = s[k] == '\\' ? escapeEnd(s, k) : k + 1;
    }
    const std::string_view text = s.substr(start, k - start);
    std::size_t close = k;
    while (close < s.size() && isSpace(s[close])) ++close;
    // "url(a b)" or "url(a(b)" is a bad URL that the browser does not load.
    if (close >= s.size() || s[close] == ')') out.add(decodeCss(text));
    return close;
}

// Comments and strings are skipped first, so a "url(" inside either is not taken. An unclosed
// comment ends the scan.
void scanCss(std::string_view s, Collector& out) {
    std::size_t i = 0;
    while (i < s.size() && !out.full()) {
        const char c = s[i];
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) return;
            i = end + 2;
        } else if (c == '"' || c == '\'') {
            std::size_t end = i;
            cssString(s, i, end);
            // Ensures the scan always moves forward past the opening quote.
            i = std::max(end, i + 1);
        } else if ((c == 'u' || c == 'U') && startsWithCi(s, i, "url(") && (i == 0 || !isNameChar(s[i - 1]))) {
            i = cssUrl(s, i + 4, out);
        } else if (c == '@' && startsWithCi(s, i, "@import")) {
            std::size_t k = i + 7;
            while (k < s.size() && isSpace(s[k])) ++k;
            if (k < s.size() && (s[k] == '"' || s[k] == '\'')) {
                std::size_t end = k;
                if (const auto text = cssString(s, k, end)) out.add(decodeCss(*text));
                k = std::max(end, k + 1);
            }
            i = k;  // "@import url(...)" goes on to the url()
        } else {
            ++i;
        }
    }
}

// srcset: candidates separated by commas, each a URL and descriptors.
void scanSrcset(std::string_view s, Collector& out) {
    // Example: "a.png 1x, b.png 2x" gives "a.png", skips " 1x" up to the comma, then gives
    // "b.png". A URL is read up to a blank, so "a.png,b.png" stays one URL.
    std::size_t i = 0;
    while (i < s.size() && !out.full()) {
        while (i < s.size() && (isSpace(s[i]) || s[i] == ',')) ++i;
        const std::size_t start = i;
        while (i < s.size() && !isSpace(s[i])) ++i;
        std::string_view url = s.substr(start, i - start);
        // Only commas and blanks were left, so there is nothing more to read.
        if (url.empty()) break;
        // "a.png, b.png" reads "a.png," with its commas stripped. A candidate ending in a comma
        // has no descriptors, so the next candidate starts right away.
        if (url.back() == ',') {
            while (!url.empty() && url.back() == ',') url.remove_suffix(1);
            out.add(std::string(url));
            continue;
        }
        out.add(std::string(url));
        // Descriptors up to the next comma outside parentheses.
        int depth = 0;
        // Commas inside parentheses belong to a descriptor and do not end the candidate.
        while (i < s.size() && !(s[i] == ',' && depth == 0)) {
            if (s[i] == '(') ++depth;
            else if (s[i] == ')' && depth > 0) --depth;
            ++i;
        }
    }
}

// Elements whose content is text and no markup: a "<" in them begins no tag.
constexpr std::array<std::string_view, 9> kRawTextElements{"script", "style",    "textarea", "title",    "xmp",
                                                           "iframe", "noembed", "noframes", "plaintext"};

// Where the end tag "</name" of a raw-text element begins, or the end of the text.
std::size_t closingTag(std::string_view s, std::size_t from, std::string_view name) {
    // The name must be followed by the end of the text or a non-name character, so "</scripts"
    // does not end a script; case is ignored. The returned position is the "<", which the main
    // loop then skips as an end tag.
    for (std::size_t p = s.find('<', from); p != std::string_view::npos; p = s.find('<', p + 1)) {
        if (p + 1 < s.size() && s[p + 1] == '/' && startsWithCi(s, p + 2, name)) {
            const std::size_t after = p + 2 + name.size();
            if (after >= s.size() || !isNameChar(s[after])) return p;
        }
    }
    return s.size();
}

// Views into the text being scanned; they are valid only while that text lives.
struct Attribute {
    std::string_view name, value;
};

// Only these six names (any case) are kept; other attributes are parsed and then dropped.
bool isReferenceAttribute(std::string_view name) {
    for (std::string_view known : {"href", "src", "srcset", "style", "background", "poster"})
        if (EqualsIgnoreAsciiCase(name, known)) return true;
    return false;
}

// srcset and style values are decoded and then scanned, with no size limit. Only the first base
// href of the whole page is kept, and a base tag's other attributes are still taken as references.
void useAttributes(std::string_view tag, const std::vector<Attribute>& attributes, Collector& out) {
    const bool base = EqualsIgnoreAsciiCase(tag, "base");
    for (const Attribute& a : attributes) {
        if (out.full()) return;
        if (EqualsIgnoreAsciiCase(a.name, "srcset")) {
            scanSrcset(decodeEntities(a.value), out);
        } else if (EqualsIgnoreAsciiCase(a.name, "style")) {
            scanCss(decodeEntities(a.value), out);
        } else if (a.value.size() <= 8 * kMaxReferenceLength) {
            // A longer value cannot decode to a reference short enough to keep.
            std::string text = decodeEntities(a.value);
            if (base && EqualsIgnoreAsciiCase(a.name, "href")) {
                if (!out.result.base) out.result.base = std::move(text);
            } else {
                out.add(std::move(text));
            }
        }
    }
}

}  // namespace

// Scans from one "<" to the next. Comments, declarations and end tags are skipped, and the content
// of raw-text elements is jumped over, so no markup inside them is read.
ExtractedReferences ExtractHtmlReferences(std::string_view s) {
    Collector out;
    std::vector<Attribute> attributes;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n && !out.full()) {
        const std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) break;
        i = lt + 1;
        // A "<" as the last character begins nothing.
        if (i >= n) break;
        if (startsWithCi(s, i, "!--")) {
            // From the first "-": "<!-->" is a whole (empty) comment.
            const std::size_t end = s.find("-->", i + 1);
            if (end == std::string_view::npos) break;
            i = end + 3;
            continue;
        }
        // Declarations, processing instructions and end tags are skipped to the next ">"; when
        // none follows, the scan ends.
        if (s[i] == '!' || s[i] == '?' || s[i] == '/') {
            const std::size_t end = s.find('>', i);
            if (end == std::string_view::npos) break;
            i = end + 1;
            continue;
        }
        // In "a < b" the blank after "<" begins no tag, and the search goes on after the "<".
        if (!isAlpha(s[i])) continue;  // a "<" of the text

        const std::size_t nameStart = i;
        while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
        const std::string_view tag = s.substr(nameStart, i - nameStart);
        // The vector is reused from tag to tag and holds only this tag's attributes.
        attributes.clear();
        bool closed = false;
        while (i < n) {
            while (i < n && (isSpace(s[i]) || s[i] == '/')) ++i;
            if (i >= n) break;
            if (s[i] == '>') {
                ++i;
                closed = true;
                break;
            }
            const std::size_t a = i++;  // a name may begin with any character, "=" included
            while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') ++i;
            const std::string_view name = s.substr(a, i - a);
            while (i < n && isSpace(s[i])) ++i;
            std::string_view value;
            if (i < n && s[i] == '=') {
                ++i;
                while (i < n && isSpace(s[i])) ++i;
                // A quoted value may hold blanks and ">", and it ends only at the same quote.
                if (i < n && (s[i] == '"' || s[i] == '\'')) {
                    const std::size_t end = s.find(s[i], i + 1);
                    if (end == std::string_view::npos) {
                        i = n;  // an open value runs to the end: the tag never closes
                        break;
                    }
                    value = s.substr(i + 1, end - i - 1);
                    i = end + 1;
                } else {
                    // An unquoted value runs up to a blank or ">", so "/" is part of it: "<a
                    // href=/x/>" gives "/x/".
                    const std::size_t start = i;
                    while (i < n && !isSpace(s[i]) && s[i] != '>') ++i;
                    value = s.substr(start, i - start);
                }
            }
            // A repeated attribute is kept each time it appears. The count limit bounds memory for
            // a tag with a huge number of attributes.
            if (isReferenceAttribute(name) && attributes.size() < kMaxReferencesPerFile)
                attributes.push_back({name, value});
        }
        if (!closed) break;  // the text ends inside the tag, which the browser drops
        useAttributes(tag, attributes, out);

        // After a raw-text element's start tag, scanning resumes at its end tag. Only a style
        // element's content is read, as CSS; plaintext runs to the end of the text.
        for (std::string_view raw : kRawTextElements) {
            if (!EqualsIgnoreAsciiCase(tag, raw)) continue;
            const std::size_t end = raw == "plaintext" ? n : closingTag(s, i, raw);
            if (raw == "style") scanCss(s.substr(i, end - i), out);
            i = end;
            break;
        }
    }
    return std::move(out.result);
}

ExtractedReferences ExtractCssReferences(std::string_view styleSheet) {
    Collector out;
    scanCss(styleSheet, out);
    return std::move(out.result);
}

namespace {

// The reference without blanks around it and without the tabs and line
// breaks a browser drops from inside a URL.
std::string cleanReference(std::string_view reference) {
    // Example: " a\tb.png\n" becomes "ab.png". The trim also removes other control bytes, up to
    // and including the space.
    std::string text;
    text.reserve(reference.size());
    for (char c : reference)
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    const auto control = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    const auto first = std::find_if_not(text.begin(), text.end(), control);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), control).base();
    return first < last ? std::string(first, last) : std::string();
}

// The scheme the reference begins with ("http" for "http://..."), or empty.
std::string_view schemeOf(std::string_view text) {
    // A scheme is a letter, then letters, digits, "+", "-" or ".", then ":". In "a/b:c" the "/"
    // stops it, so there is no scheme.
    if (text.empty() || !isAlpha(text[0])) return {};
    std::size_t k = 1;
    while (k < text.size() && (isAlpha(text[k]) || isDigit(text[k]) || text[k] == '+' || text[k] == '-' || text[k] == '.'))
        ++k;
    return k < text.size() && text[k] == ':' ? text.substr(0, k) : std::string_view{};
}

// A "\" counts as a slash in references, the way a browser reads one.
bool isSlash(char c) { return c == '/' || c == '\\'; }

// The path part of a reference to this site (archive scheme removed), or
// nothing for another scheme or a network path.
std::optional<std::string> sitePart(std::string_view reference) {
    // "//host", "\\host" and "/\host" all name another host and give nothing.
    std::string text = cleanReference(reference);
    if (text.size() >= 2 && isSlash(text[0]) && isSlash(text[1])) return std::nullopt;  // "//host/..."
    const std::string_view scheme = schemeOf(text);
    if (!scheme.empty()) {
        // Only the archive's own scheme is accepted; its name and ":" are removed, leaving the
        // path that follows.
        if (!EqualsIgnoreAsciiCase(scheme, kSchemeName)) return std::nullopt;
        text.erase(0, scheme.size() + 1);
    }
    return text;
}

// Query and fragment cut, escapes decoded, made absolute against `folder`;
// empty when nothing is left of it.
std::string absolutePath(std::string_view text, std::string_view folder) {
    // Example: "../b%20c.png?x=1" in folder "/site/a" becomes "/site/a/../b c.png" before
    // NormalisePath.
    const std::string_view address = text.substr(0, text.find_first_of("?#"));
    // A reference that is only "?x=1" or "#top" points at the page itself and gives no target.
    if (address.empty()) return {};
    const std::string decoded = PercentDecode(address);
    // A "%00" that decodes to a NUL byte rejects the reference.
    if (decoded.find('\0') != std::string::npos) return {};
    // A leading "/" or "\" is taken from the root and ignores `folder`.
    if (isSlash(decoded[0])) return NormalisePath(decoded);
    std::string joined(folder);
    joined += '/';
    joined += decoded;
    return NormalisePath(joined);
}

}  // namespace

std::optional<std::string> ResolveReference(std::string_view reference, std::string_view folder) {
    const auto text = sitePart(reference);
    if (!text || text->empty()) return std::nullopt;
    // A reference that ProgramLinkCommand accepts, checked with the scheme prefix added in front,
    // names no file and gives no path.
    if (ProgramLinkCommand(std::string(kSchemePrefix) + *text)) return std::nullopt;
    std::string path = absolutePath(*text, folder);
    if (path.empty()) return std::nullopt;
    return path;
}

FileReferences CollectReferences(std::string_view text, bool page, const std::string& filePath) {
    const ExtractedReferences found = page ? ExtractHtmlReferences(text) : ExtractCssReferences(text);
    FileReferences result;
    result.capped = found.capped;
    std::string folder = RemoveTrailingSeparator(FolderPart(filePath));
    bool elsewhere = false;  // a <base> on another site: relative references go there
    if (found.base) {
        const auto base = sitePart(*found.base);
        // A base on another scheme or host sends relative references there, so only references
        // written with the archive's scheme prefix are still resolved.
        if (!base) {
            elsewhere = true;
        } else if (const std::string path = absolutePath(*base, folder); !path.empty()) {
            folder = RemoveTrailingSeparator(FolderPart(path));
        }
    }
    for (const std::string& reference : found.references) {
        if (elsewhere && !StartsWithIgnoreAsciiCase(cleanReference(reference), kSchemePrefix)) continue;
        if (auto path = ResolveReference(reference, folder)) result.targets.push_back(std::move(*path));
    }
    // Sorting and removing duplicates means each target counts only once per file in
    // ReferenceCheck.
    std::sort(result.targets.begin(), result.targets.end());
    result.targets.erase(std::unique(result.targets.begin(), result.targets.end()), result.targets.end());
    return result;
}

// Ignores case, so ".CSS" counts too.
bool IsStyleSheet(std::string_view fileName) { return EqualsIgnoreAsciiCase(FileExtension(fileName), ".css"); }

// Capped files are counted, and the names of the first kFirstUsers are kept. Only files with
// targets get a number, which indexes files_.
void ReferenceCheck::Add(const std::string& file, const FileReferences& references) {
    if (references.capped) {
        ++cappedFiles_;
        if (firstCapped_.size() < kFirstUsers) firstCapped_.push_back(file);
    }
    if (references.targets.empty()) return;
    const auto number = static_cast<std::uint32_t>(files_.size());
    files_.push_back(file);
    for (const std::string& target : references.targets) {
        auto it = index_.find(target);
        if (it == index_.end()) {
            // The number of distinct targets is limited. Each further new target is counted as
            // unchecked and not tracked, while targets already known keep counting their users.
            if (uses_.size() >= kMaxTargets) {
                ++unchecked_;
                continue;
            }
            it = index_.emplace(target, uses_.size()).first;
            uses_.push_back({target});
        }
        Tracked& use = uses_[it->second];
        // Only the first kFirstUsers file numbers are kept, but users counts every file.
        if (use.users < kFirstUsers) use.first[use.users] = number;
        ++use.users;
    }
}

namespace {

// Strictly inside: "/a" holds "/a/b", but not "/ab" or "/a" itself. "/" holds every path.
bool holds(const std::string& folder, const std::string& path) {
    if (folder == "/") return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// "/a/b" gives "/a", "/a" gives "/", and a path without "/" is returned as it is.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// Walks up from the file's folder and stops at the first folder that is compiled or contains a
// compiled folder. The highest unblocked folder below "/" is returned. Example:
// /home/ann/lib/x.png with /home/ann/site compiled gives /home/ann/lib, because /home/ann holds
// the site. If the first parent is already blocked or is "/", that parent is returned.
std::string FolderToAdd(const std::string& file, const std::vector<std::string>& compiledFolders) {
    std::string best;
    for (std::string folder = parentOf(file); folder != "/" && !folder.empty(); folder = parentOf(folder)) {
        const bool blocked = std::any_of(compiledFolders.begin(), compiledFolders.end(), [&](const std::string& c) {
            return c == folder || holds(folder, c);
        });
        if (blocked) break;
        best = folder;
    }
    return best.empty() ? parentOf(file) : best;
}

// Each tracked target is first tried as a stored file, then on disk as written, then below the
// home page's folder. Targets that exist outside the store are grouped by the folder to add, and
// all others are reported as broken.
ReferenceReport ReferenceCheck::Finish(const std::function<bool(const std::string& path)>& isStored,
                                       const std::vector<std::string>& compiledFolders,
                                       const std::string& homePagePath) const {
    const std::string homeFolder = RemoveTrailingSeparator(FolderPart(homePagePath));
    const auto onDisk = [](const std::string& path, bool& folder) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return false;
        folder = S_ISDIR(st.st_mode);
        return true;
    };
    ReferenceReport report;
    report.cappedFiles = cappedFiles_;
    report.firstCapped = firstCapped_;
    report.unchecked = unchecked_;
    std::map<std::string, std::vector<ReferenceUse>> outside;
    for (const Tracked& tracked : uses_) {
        ReferenceUse use{tracked.target, tracked.users, {}};
        for (std::uint32_t k = 0; k < tracked.users && k < kFirstUsers; ++k)
            use.firstUsers.push_back(files_[tracked.first[k]]);
        // A folder address gets the home page's file name appended, so "/site/docs/" is checked as
        // "/site/docs/index.htm" when the home page is index.htm.
        if (use.target.back() == '/') use.target += FileNamePart(homePagePath);
        if (ResolveLinkPath(use.target, homePagePath, isStored)) continue;
        bool folder = false;
        if (onDisk(use.target, folder)) {
            if (folder) continue;  // a folder address without its "/": no file to store
            outside[FolderToAdd(use.target, compiledFolders)].push_back(std::move(use));
            continue;
        }
        // The viewer's second try for a path from "/": below the home page's folder.
        const std::string below = homeFolder.size() > 1 ? homeFolder + use.target : std::string();
        if (!below.empty() && onDisk(below, folder) && !folder) {
            outside[FolderToAdd(below, compiledFolders)].push_back(std::move(use));
            continue;
        }
        report.broken.push_back(std::move(use));
    }
    const auto byTarget = [](const ReferenceUse& a, const ReferenceUse& b) { return a.target < b.target; };
    // The map orders the groups by folder name; the files in each group are sorted by target.
    for (auto& [folder, files] : outside) {
        std::sort(files.begin(), files.end(), byTarget);
        report.outside.push_back({folder, std::move(files)});
    }
    std::sort(report.broken.begin(), report.broken.end(), byTarget);
    return report;
}

namespace {

// Limits on how many folders, files per folder and broken links the report lists.
constexpr std::size_t kShownFolders = 10;
constexpr std::size_t kShownFilesPerFolder = 5;
constexpr std::size_t kShownBroken = 20;

// Plain words are returned unquoted. Other text is put in single quotes, with each "'" written as
// '\'' so that a POSIX shell reads it as one word. Example: "it's" gives 'it'\''s', and an empty
// text gives ''.
std::string shellWord(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == '=';
    });
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Zero takes the plural form: "0 files", "1 file", "3 files".
std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::vector<std::string> ReferenceReportLines(const ReferenceReport& report, const std::string& siteRoot,
                                              const std::string& pagePath) {
    // Paths inside the site root lose the root and its "/": with root "/home/ann/site",
    // "/home/ann/site/img/a.png" is shown as "img/a.png". Other paths are shown in full.
    const auto shown = [&](const std::string& path) {
        if (siteRoot != "/" && holds(siteRoot, path)) return path.substr(siteRoot.size() + 1);
        return path;
    };
    const auto users = [&](const ReferenceUse& use) {
        std::string text = "referred to by " + plural(use.users, "file", "files") + ": ";
        for (std::size_t k = 0; k < use.firstUsers.size(); ++k) text += (k ? ", " : "") + shown(use.firstUsers[k]);
        // ", ..." marks users beyond the names kept in firstUsers.
        if (use.users > use.firstUsers.size()) text += ", ...";
        return text;
    };
    std::vector<std::string> lines;
    // The heading counts every outside file across all groups and gives the command that adds a
    // folder to this page's options.
    if (!report.outside.empty()) {
        std::size_t files = 0;
        for (const auto& group : report.outside) files += group.files.size();
        lines.push_back("Pages refer to " + plural(files, "file", "files") + " outside what is stored, in " +
                        plural(report.outside.size(), "folder", "folders") +
                        "; add each folder to the additional folders (编译选项 > 目录 > 添加), or: quillora "
                        "--set-options " + shellWord(pagePath) + " " + shellWord("DirList+=FOLDER"));
        // Lists at most ten folders and five files in each, with each file named relative to its
        // group's folder.
        for (std::size_t g = 0; g < report.outside.size() && g < kShownFolders; ++g) {
            const auto& group = report.outside[g];
            lines.push_back("  " + group.folder + " (" + plural(group.files.size(), "file", "files") + ")");
            for (std::size_t k = 0; k < group.files.size() && k < kShownFilesPerFolder; ++k) {
                const ReferenceUse& use = group.files[k];
                const std::string name =
                    holds(group.folder, use.target) ? use.target.substr(group.folder.size() + 1) : use.target;
                lines.push_back("    " + name + ", " + users(use));
            }
            if (group.files.size() > kShownFilesPerFolder)
                lines.push_back("    ... and " + std::to_string(group.files.size() - kShownFilesPerFolder) + " more");
        }
        if (report.outside.size() > kShownFolders)
            lines.push_back("  ... and " + plural(report.outside.size() - kShownFolders, "more folder", "more folders"));
    }
    // Lists at most twenty broken targets, with the rest only counted.
    if (!report.broken.empty()) {
        lines.push_back("Pages refer to " +
                        plural(report.broken.size(), "file that exists", "files that exist") +
                        " nowhere (broken links):");
        for (std::size_t k = 0; k < report.broken.size() && k < kShownBroken; ++k)
            lines.push_back("  " + shown(report.broken[k].target) + ", " + users(report.broken[k]));
        if (report.broken.size() > kShownBroken)
            lines.push_back("  ... and " + std::to_string(report.broken.size() - kShownBroken) + " more");
    }
    // Names the capped files that were recorded and adds ", ..." when more files were capped than
    // were named.
    if (report.cappedFiles > 0) {
        std::string line = "Only the first " + std::to_string(kMaxReferencesPerFile) + " references of " +
                           plural(report.cappedFiles, "file were", "files were") + " checked: ";
        for (std::size_t k = 0; k < report.firstCapped.size(); ++k) line += (k ? ", " : "") + shown(report.firstCapped[k]);
        if (report.cappedFiles > report.firstCapped.size()) line += ", ...";
        lines.push_back(line);
    }
    if (report.unchecked > 0)
        lines.push_back(plural(report.unchecked, "further reference was", "further references were") +
                        " not checked (too many different files)");
    return lines;
}

}  // namespace quillora
