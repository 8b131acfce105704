// The character set of a page's bytes, as far as the page itself says, and
// its text in UTF-8 for a search.
//
// Pages of presentations made on Windows are GBK (code page 936): many say
// charset=gb2312, many say nothing, and the Windows viewer showed those in
// the system's code page. Pages of this program's presentations that say
// nothing are left as they are, as a browser that reads UTF-8 shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillora {

// How far into a page a declaration is looked for.
inline constexpr std::size_t kCharsetLookLimit = 8192;

enum class PageCharset {
    Undeclared,  // no byte-order mark, no charset in a <meta> tag of the head
    Gbk,         // gb2312, gbk, gb18030 or one of their other labels
    Other,       // anything else (UTF-8, Big5, Latin-1 ...)
};

// A byte-order mark, else the first "charset=" of a <meta> tag before the
// head ends (</head> or <body>, at most the first 8 KB): <meta charset="x">
// and <meta http-equiv="Content-Type" content="text/html; charset=x"> alike.
PageCharset DeclaredPageCharset(std::string_view page);

// True when the page is to be read as GBK: it says so, or it says nothing
// and `undeclaredIsGbk` (a presentation made on Windows).
bool PageIsGbk(std::string_view page, bool undeclaredIsGbk);

// GBK text in UTF-8 (GB18030, the superset, through iconv; a byte that
// starts no character becomes U+FFFD).
std::string GbkTextToUtf8(std::string_view text);

// The page's text in UTF-8 when it is GBK; otherwise the text unchanged.
std::string PageTextInUtf8(std::string page, bool undeclaredIsGbk);

}  // namespace quillora
