/*
 * DeclaredPageCharset looks at "<" positions within the first kCharsetLookLimit bytes, has
 * CharsetLabel pull a lower-cased label from the first meta tag carrying "charset=", and compares
 * it with the GBK labels; PageIsGbk adds the undeclared case, and PageTextInUtf8 sends only GBK
 * pages through GbkDecoder.
 */
#include "model/page_charset.h"

#include <algorithm>
#include <array>

#include "archive/io/ascii.h"
#include "archive/windows_names.h"

namespace quillora {

namespace {


// The labels browsers take for GBK and GB18030, and Windows' own names.
constexpr std::array<std::string_view, 17> kGbkLabels = {
    "gb2312",     "gbk",       "gb18030",  "x-gbk",      "cp936",           "ms936",
    "windows-936", "chinese",  "csgb2312", "csgbk",      "csiso58gb231280", "gb_2312",
    "gb_2312-80", "iso-ir-58", "euc-cn",   "x-euc-cn",   "x-gb18030",
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only the text side is lowered, so lowerWord must already be in lower case or it never matches.
bool StartsWithLower(std::string_view text, std::string_view lowerWord) {
    if (text.size() < lowerWord.size()) return false;
    for (std::size_t k = 0; k < lowerWord.size(); ++k)
        if (ToLowerAscii(text[k]) != lowerWord[k]) return false;
    return true;
}

// When lowerWord is longer than the text the loop never runs and npos comes back.
std::size_t FindIgnoringCase(std::string_view text, std::string_view lowerWord) {
    for (std::size_t i = 0; i + lowerWord.size() <= text.size(); ++i)
        if (StartsWithLower(text.substr(i), lowerWord)) return i;
    return std::string_view::npos;
}

// The label after "charset" in one tag's text, or empty.
std::string CharsetLabel(std::string_view tag) {
    const std::size_t at = FindIgnoringCase(tag, "charset");
    if (at == std::string_view::npos) return {};
    // Skips the seven letters of "charset"; blanks may stand before "=", and blanks and quotes
    // after it, so charset = 'GBK' gives "gbk".
    std::size_t i = at + 7;
    while (i < tag.size() && IsSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') return {};
    ++i;
    while (i < tag.size() && (IsSpace(tag[i]) || tag[i] == '"' || tag[i] == '\'')) ++i;
    std::string label;
    // The label ends at a blank, quote, ";", ">" or "/", so content="text/html; charset=GB2312"
    // gives "gb2312".
    while (i < tag.size() && !IsSpace(tag[i]) && tag[i] != '"' && tag[i] != '\'' && tag[i] != ';' &&
           tag[i] != '>' && tag[i] != '/')
        label += ToLowerAscii(tag[i++]);
    return label;
}

}  // namespace

PageCharset DeclaredPageCharset(std::string_view page) {
    // A UTF-8, UTF-16BE or UTF-16LE byte-order mark decides before any tag is read.
    if (page.starts_with("\xEF\xBB\xBF") || page.starts_with("\xFE\xFF") || page.starts_with("\xFF\xFE"))
        return PageCharset::Other;
    const std::string_view head = page.substr(0, kCharsetLookLimit);
    // Tags only: every "<" is looked at, nothing else.
    for (std::size_t at = head.find('<'); at != std::string_view::npos; at = head.find('<', at + 1)) {
        const std::string_view rest = head.substr(at + 1);
        // A charset meta tag after </head> or <body> is never taken.
        if (StartsWithLower(rest, "/head") || StartsWithLower(rest, "body")) break;
        if (!StartsWithLower(rest, "meta")) continue;
        // Without a ">" close is npos and the rest of the looked-at bytes is searched as this tag.
        const std::size_t close = rest.find('>');
        const std::string label = CharsetLabel(rest.substr(0, close));
        if (label.empty()) continue;
        for (const std::string_view gbk : kGbkLabels)
            if (label == gbk) return PageCharset::Gbk;
        // The first meta tag with a label decides; a non-GBK label ends the search without looking
        // at later tags.
        return PageCharset::Other;
    }
    return PageCharset::Undeclared;
}

bool PageIsGbk(std::string_view page, bool undeclaredIsGbk) {
    const PageCharset charset = DeclaredPageCharset(page);
    return charset == PageCharset::Gbk || (charset == PageCharset::Undeclared && undeclaredIsGbk);
}

std::string GbkTextToUtf8(std::string_view text) {
    // Plain ASCII reads the same either way.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    GbkDecoder decoder;
    return decoder.Text(text);
}

std::string PageTextInUtf8(std::string page, bool undeclaredIsGbk) {
    if (!PageIsGbk(page, undeclaredIsGbk)) return page;
    return GbkTextToUtf8(page);
}

}  // namespace quillora
