/*
 * Turns archive URLs and link texts into normalised paths and back, splits command lines into a
 * command, parameters and an argument vector, and sorts links into other-scheme, pass-through,
 * program and outside-the-browser links. Paths come from PercentDecode first and NormalisePath
 * after it; UrlToFilePath and PageLocation cut the query and fragment with SplitUrlSuffix before
 * decoding. IsOutsideDocument chains StripSchemePrefix, the marker tests, SplitCommandLine,
 * ArchiveKey and the extension list. The functions keep no state of their own; only
 * IsOutsideDocument calls out, through the caller's callback.
 */
#include "model/url_utils.h"

#include <algorithm>

#include "archive/io/ascii.h"
#include "archive/io/path_parts.h"
#include "archive/io/utf8.h"
#include "model/page_charset.h"

namespace quillora {

namespace {

// -1 marks a byte that is no hex digit, so PercentDecode leaves that escape as written.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Cuts a text to at most `limit` bytes without leaving half a UTF-8
// sequence at its end.
std::string LimitBytes(std::string_view text, std::size_t limit) {
    // Example: 254 ASCII bytes then "é" (C3 A9), limit 255: text[255] is A9, start backs up to
    // 254, the lead C3 needs 2 bytes and 254+2 > 255, so the cut moves to 254 and the whole "é"
    // goes. text[limit] exists here because size > limit.
    if (text.size() <= limit) return std::string(text);
    std::size_t end = limit;
    // Back up over continuation bytes to the start of the cut sequence...
    std::size_t start = end;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // ...and drop that sequence only when it was actually cut.
    if (start < end) {
        const auto lead = static_cast<unsigned char>(text[start]);
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (start + length > end) end = start;
    }
    return std::string(text.substr(0, end));
}

// Every byte up to 0x20 (space, tab, newline and the other controls); bytes of 0x80 and above are
// kept, so UTF-8 text is never trimmed.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlankOrControl(text[begin])) ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// "scheme:" as URLs write it: a letter, then letters, digits, "+", "-" or
// "." up to the colon.
bool HasUriScheme(std::string_view text) {
    if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
        return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return true;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return false;
}

// Length of a program-link marker at the start of the text: 1 for ">",
// 3 for "%3e"/"%3E", 0 for none.
std::size_t MarkerLength(std::string_view text) {
    // Case is ignored for the escaped form, so "%3E" and "%3e" both count.
    if (!text.empty() && text[0] == '>') return 1;
    if (StartsWithIgnoreAsciiCase(text, "%3e")) return 3;
    return 0;
}

std::string DecodeCommandText(std::string_view text) {
    // Decoding comes first so that an escaped backslash ("%5C") is turned into "/" as well.
    std::string decoded = PercentDecode(text);
    std::replace(decoded.begin(), decoded.end(), '\\', '/');
    return LimitBytes(decoded, kMaxShortText);
}

}  // namespace

// substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool HasSchemePrefix(std::string_view text) { return text.substr(0, kSchemePrefix.size()) == kSchemePrefix; }

std::string StripSchemePrefix(std::string_view text) {
    // The prefix alone ("qv32pp:") or anything shorter gives the empty text.
    if (text.size() <= kSchemePrefix.size()) return {};
    return LimitBytes(text.substr(kSchemePrefix.size()), kMaxShortText);
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The escape needs both hex characters inside the text; a "%" in the last two places is
        // copied as is.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
            // (high | low) is 0 only for "%00", the one escape kept. "%2F" becomes "/", so
            // NormalisePath later treats it as a separator.
            if (high >= 0 && low >= 0 && (high | low) != 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::string NormalisePath(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    // Taken after "\" became "/", so "\site" is absolute too.
    const bool absolute = !text.empty() && text[0] == '/';

    std::vector<std::string_view> segments;
    bool endsAsFolder = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Set on every segment so that it ends up describing the last one: "a/b/" ends as a
        // folder, "a/b" does not.
        endsAsFolder = slash != std::string_view::npos;
        if (segment.empty() || segment == ".") {
            endsAsFolder = true;
        } else if (segment == "..") {
            // Popping nothing keeps "/.." at "/" and drops a relative leading "..": "a/../../b"
            // gives "b".
            if (!segments.empty()) segments.pop_back();
            endsAsFolder = true;
        } else {
            segments.push_back(segment);
        }
    }

    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out += '/';
        out += segments[i];
    }
    // A path that resolved to nothing gets no trailing "/": "a/.." gives "" and "/a/.." gives "/".
    if (endsAsFolder && !segments.empty()) out += '/';
    return out;
}

std::string UrlToPath(std::string_view text) {
    if (HasSchemePrefix(text))
        return std::string(kSchemePrefix) + NormalisePath(PercentDecode(text.substr(kSchemePrefix.size())));
    if (HasUriScheme(text)) return std::string(text);
    return NormalisePath(PercentDecode(text));
}

std::string UrlToFilePath(std::string_view url) {
    if (!HasSchemePrefix(url) && HasUriScheme(url)) return std::string(url);
    return UrlToPath(SplitUrlSuffix(url).address);
}

std::string ArchiveUrlToPath(std::string_view url) {
    if (HasSchemePrefix(url)) url.remove_prefix(kSchemePrefix.size());
    return NormalisePath(PercentDecode(url));
}

std::string WindowsArchiveUrlToPath(std::string_view url) {
    if (HasSchemePrefix(url)) url.remove_prefix(kSchemePrefix.size());
    const std::string decoded = PercentDecode(url);
    // A fully UTF-8 path skips the per-segment pass.
    if (IsValidUtf8(decoded)) return NormalisePath(decoded);
    // Segment by segment, since a page may add a GBK name to a folder's
    // address in UTF-8; and before "\" becomes "/", since the second byte
    // of a GBK character may be "\" (never "/").
    std::string path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = decoded.find('/', start);
        const std::string_view segment =
            std::string_view(decoded).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Each segment is judged alone: a UTF-8 folder name stays, and only the segment holding
        // GBK bytes is converted.
        path += IsValidUtf8(segment) ? std::string(segment) : GbkTextToUtf8(segment);
        if (slash == std::string::npos) break;
        path += '/';
        start = slash + 1;
    }
    return NormalisePath(path);
}

UrlParts SplitUrlSuffix(std::string_view url) {
    // The first of either character wins: "a.htm#x?y" splits into "a.htm" and "#x?y".
    const std::size_t at = url.find_first_of("?#");
    if (at == std::string_view::npos) return {std::string(url), {}};
    return {std::string(url.substr(0, at)), std::string(url.substr(at))};
}

std::string PageLocation(std::string_view url) {
    if (!HasSchemePrefix(url)) return std::string(url);
    return std::string(kSchemePrefix) + ArchiveUrlToPath(SplitUrlSuffix(url).address);
}

std::string PathToUrl(std::string_view path) {
    // "/" stays plain so segments survive, while "%" is encoded as "%25", which PercentDecode
    // turns back into "%".
    return std::string(kSchemePrefix) + PercentEncode(path, "/-._~!$&'()*+,;=:@");
}

std::string PercentEncode(std::string_view text, std::string_view plainMarks) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || plainMarks.find(c) != std::string_view::npos;
        if (plain) {
            out += c;
        } else {
            out += '%';
            // High nibble, then low: byte 0xE9 gives "%E9".
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string ArchiveKey(std::string_view path) { return ToLowerAscii(path); }

std::string Unquote(std::string_view text) {
    // A lone quote gives ""; otherwise the last character is dropped whatever it is: "\"my file\""
    // gives "my file".
    if (!text.empty() && text[0] == '"') {
        if (text.size() < 2) return {};
        return std::string(text.substr(1, text.size() - 2));
    }
    return std::string(text);
}

CommandLine SplitCommandLine(std::string_view text) {
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            // Each quote toggles, so a blank inside "\"my tools/run\" -x" does not split; the
            // split falls after the closing quote.
            quoted = !quoted;
        } else if (text[i] == ' ' && !quoted) {
            return {Unquote(text.substr(0, i)), Trim(LimitBytes(text.substr(i + 1), kMaxShortText))};
        }
    }
    // No blank outside quotes: the quotes stay on the command.
    return {std::string(text), {}};
}

std::vector<std::string> SplitArguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false, quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;  // "" is an empty argument
        } else if ((c == ' ' || c == '\t') && !quoted) {
            // inArgument stays false over runs of blanks, so "a   b" gives two arguments, not
            // empty ones between.
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

bool IsBrowserShownExtension(std::string_view extension) {
    // The "" entry matches an empty extension, that is a file name without a dot.
    return std::any_of(kBrowserShownExtensions.begin(), kBrowserShownExtensions.end(),
                       [&](std::string_view shown) { return EqualsIgnoreAsciiCase(shown, extension); });
}

bool IsOtherSchemeLink(std::string_view url) {
    // Any colon in the first 20 characters counts, so "mailto:x" is another scheme while
    // "qv32pp:/a" is not.
    return url.substr(0, 20).find(':') != std::string_view::npos && !HasSchemePrefix(url);
}

bool IsPassThroughLink(std::string_view url) {
    // A "#" anywhere, even inside a path, passes the link through.
    if (url.find('#') != std::string_view::npos) return true;
    for (const std::string_view prefix : kPassThroughPrefixes)
        if (StartsWithIgnoreAsciiCase(url, prefix)) return true;
    for (const std::string_view suffix : kPassThroughSuffixes)
        if (EndsWithIgnoreAsciiCase(url, suffix)) return true;
    return false;
}

std::optional<std::string> ProgramLinkCommand(std::string_view url) {
    if (!HasSchemePrefix(url)) return std::nullopt;
    const std::string_view rest = url.substr(kSchemePrefix.size());
    for (std::size_t at = 0; at < rest.size(); ++at) {
        // Only the start of the text or of a path segment can hold a marker.
        if (at > 0 && rest[at - 1] != '/' && rest[at - 1] != '\\') continue;
        if (const std::size_t length = MarkerLength(rest.substr(at)))
            return DecodeCommandText(rest.substr(at + length));
    }
    return std::nullopt;
}

bool IsOutsideDocument(std::string_view url, bool viewerMode, const ArchivedKeyTest& isArchived) {
    if (!viewerMode) return false;
    if (IsOtherSchemeLink(url)) return false;
    const std::string text = StripSchemePrefix(url);
    // MarkerLength catches a marker right after the first 7 characters of the link,
    // ProgramLinkCommand one at a later segment of a prefixed link; either way a program link
    // never opens outside.
    if (MarkerLength(text) > 0 || ProgramLinkCommand(url)) return false;

    std::string file = SplitCommandLine(text).command;
    // "/site/my file.pdf" splits into "/site/my" and "file.pdf": when the
    // part before the blank is not archived, the whole text names the file.
    if (!isArchived || !isArchived(ArchiveKey(file))) file = text;
    return !IsBrowserShownExtension(FileExtension(file));
}

}  // namespace quillora
