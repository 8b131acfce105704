/*
 * Checks the HTML text helpers the search relies on: recognising page names, reading page text up
 * to the first zero byte, the entity table and entity decoding, the term search over prepared
 * text, and pulling the title, keywords, frameset and noindex flags out of a page. Entity decoding
 * writes < and > as the placeholder bytes 0x01 and 0x02. FindInHtml's tag stripping passes those
 * bytes through and only afterwards turns them back into brackets. A randomised test compares the
 * one-pass search with a step-by-step model of that preparation. Most tests are tables, and each
 * failure prints its input.
 */
#include "search/html_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/io/stream.h"

namespace quillora {
namespace {

// One table row: the input and the exact string the function under test must return for it.
struct TextCase {
    std::string input;
    std::string expected;
};

// Only an extension of htm, html or htmx that ends the name counts, in any letter case. A prefix
// before the path does not matter, and a name that merely contains "htm" does not count.
TEST(HtmlPage, ExtensionTest) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/site/a.htm", true},       {"/site/a.HTML", true},    {"/site/a.htmx", true},
        {"/site/a.shtml", false},    {"/site/a.asp", false},    {"/site/a.ht", false},
        {"/site/a.htm/readme", false}, {"/site/htm", false},    {"qv32pp:/site/B.Htm", true},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(IsHtmlPage(name), expected) << name;
}

TEST(HtmlPage, PageTextEndsAtTheFirstZeroByte) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded zero; a plain literal would end the std::string at it.
    const std::string bytes = "<p>one</p>\0<p>two</p>"s;
    // 10 + 1 + 10 = 21 proves the zero byte really sits inside the string.
    ASSERT_EQ(bytes.size(), 21u);
    EXPECT_EQ(PageText(std::string_view(bytes)), "<p>one</p>");
    EXPECT_EQ(PageText(std::vector<std::uint8_t>(bytes.begin(), bytes.end())), "<p>one</p>");
    // "two" lies after the zero byte, so it is not in the page text, and FindInHtml reports 0 for
    // "not found".
    EXPECT_EQ(FindInHtml("two", PageText(std::string_view(bytes)), false, true), 0u);

    // From a stream's position on, across read chunks.
    std::string big(40000, 'x');
    // From position 100 up to the zero at 35000 the expected text is 35000 - 100 = 34900 bytes.
    big[35000] = '\0';
    MemoryStream stream(big.data(), big.size());
    stream.seek(100);
    EXPECT_EQ(PageText(stream), std::string(34900, 'x'));
    // With no zero byte the text runs to the end of the stream.
    MemoryStream noZero("abc", 3);
    EXPECT_EQ(PageText(noZero), "abc");
}

TEST(EntityTable, HasTheNamesAndCodes) {
    std::set<std::string_view> names;
    for (const auto& entry : kEntityTable) {
        EXPECT_LE(entry.name.size(), 8u);
        names.insert(entry.name);
    }
    // The set only matches the table's size if no name appears twice.
    EXPECT_EQ(names.size(), kEntityTable.size()) << "names are unique";
    EXPECT_EQ(kEntityTable.front().name, "lt");
    EXPECT_EQ(kEntityTable.back().name, "divide");
    // Every Latin-1 code from 160 to 255 is present except ordf, not and ordm.
    std::set<unsigned> codes;
    // Only codes from 160 up are gathered, so entries below 160 such as lt do not disturb the
    // range check.
    for (const auto& entry : kEntityTable)
        if (entry.code >= 160) codes.insert(entry.code);
    for (unsigned code = 160; code <= 255; ++code)
        EXPECT_EQ(codes.count(code), (code == 170 || code == 172 || code == 186) ? 0u : 1u) << code;
}

// Decimal references are taken modulo 256, so &#300; gives 300 - 256 = 44, a comma, and &#-23;
// gives -23 + 256 = 233, the same bytes as &#233;. An empty or non-decimal reference becomes a
// space. Unknown names, names in the wrong case, a missing ";" and a ";" too far away all leave
// the text untouched. In "&&amp;" the first "&" is kept and the second starts the entity.
TEST(DecodeEntities, Cases) {
    const std::vector<TextCase> cases = {
        {"AT&T", "AT&T"},
        {"no entities", "no entities"},
        {"&amp;lt;", "&lt;"},  // decoded output is not decoded again
        {"&quot;x&quot;", "\"x\""},
        {"&#65;", "A"},
        {"&#300;", ","},  // modulo 256
        {"&#;", " "},
        {"&#abc;", " "},
        {"&#x41;", " "},  // decimal only
        {"&#233;", "\xC3\xA9"},
        {"&#-23;", "\xC3\xA9"},
        {"&AMP;", "&AMP;"},  // names are case-sensitive
        {"&Agrave;&agrave;", "\xC3\x80\xC3\xA0"},
        {"&nbsp;", "\xC2\xA0"},
        {"&uml;&macr;&ordf;&not;&ordm;", "&uml;&macr;&ordf;&not;&ordm;"},
        {"&die;&macron;", "\xC2\xA8\xC2\xAF"},
        {"&yuml;&divide;&times;&shy;", "\xC3\xBF\xC3\xB7\xC3\x97\xC2\xAD"},
        {"&lt;b&gt;", "\x01" "b\x02"},
        {"&toolongname;", "&toolongname;"},  // no ";" within seven characters
        {"&frac14;", "\xC2\xBC"},
        {"a & b; c", "a & b; c"},
        {"&", "&"},
        {"x&amp", "x&amp"},
        {"&&amp;", "&&"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeEntities(c.input), c.expected) << c.input;
}

// FindInHtml returns the 1-based byte position of the first match, or 0. For example, "foo" in
// "<b>foo</b>" without stripping sits at index 3, so the result is 4. An empty term or an empty
// text also gives 0. An unclosed tag hides everything after it.
TEST(FindInHtml, PreparesTheTextAsTheSearchDoes) {
    struct Case {
        std::string term, text;
        bool caseSensitive, stripTags;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"foobar", "foo<br>bar", false, true, 1},   // tags join their neighbours
        {"foo bar", "foo<br>bar", false, true, 0},
        {"foo", "<b>foo</b>", false, false, 4},
        {"FOO", "x foo", false, false, 3},
        {"FOO", "x foo", true, false, 0},
        {"", "text", false, true, 0},
        {"a", "", false, true, 0},
        {"<b>", DecodeEntities("&lt;b&gt; bold"), false, true, 1},  // decoded brackets survive stripping
        {"two words", DecodeEntities("two&nbsp;words"), false, true, 0},
        {"open", "<p unclosed open", false, true, 0},
        {"x>y", "x>y", false, true, 1},  // a ">" outside a tag stays
        {"\xC3\x89T\xC3\x89", "l'\xC3\xA9t\xC3\xA9", false, false, 3},  // Latin-1 letters fold
        {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", false, false, 1},  // Cyrillic
        {"\xEF\xBC\xA1", "\xEF\xBD\x81", false, false, 1},  // full-width a
        {"\xE4\xB8\xAD\xE6\x96\x87", "<i>\xE4\xB8\xAD</i>\xE6\x96\x87", false, true, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindInHtml(c.term, c.text, c.caseSensitive, c.stripTags), c.expected) << c.term << " in " << c.text;
}

// The search prepares text in one pass and folds ASCII terms without
// copying; it must find exactly what the steps taken one by one find:
// upper-case the whole text, strip tags, turn placeholders into brackets.
TEST(FindInHtml, SameAsPreparingTheTextStepByStep) {
    // A model that does each preparation step separately and in full, so the one-pass search has a
    // plain reference to match.
    const auto stepByStep = [](const std::string& term, const std::string& text, bool caseSensitive,
                               bool stripTags) -> std::size_t {
        // Same rule as FindInHtml: an empty term or empty text finds nothing.
        if (term.empty() || text.empty()) return 0;
        const std::string t = caseSensitive ? term : SearchUpperCase(term);
        std::string x = caseSensitive ? text : SearchUpperCase(text);
        if (stripTags) {
            std::string kept;
            bool inTag = false;
            for (const char c : x) {
                // Inside a tag every byte up to and including ">" is dropped. The placeholder
                // bytes are not brackets, so they survive here.
                if (inTag) inTag = c != '>';
                else if (c == '<') inTag = true;
                else kept += c;
            }
            x = kept;
        }
        // Placeholders become brackets only after stripping, so decoded brackets can never open or
        // close a tag.
        for (char& c : x) c = c == '\x01' ? '<' : c == '\x02' ? '>' : c;
        const std::size_t at = x.find(t);
        // find is 0-based, so adding 1 leaves 0 free to mean "not found".
        return at == std::string::npos ? 0 : at + 1;
    };
    // Pieces that matter: tags, placeholders, ASCII and other letters of
    // both cases, broken UTF-8 sequences around tags.
    const std::vector<std::string> pieces = {"a", "A", "b", "<", ">", "\x01", "\x02", " ", "\xC3\xA9", "\xC3\x89",
                                             "\xC3", "\xA9", "\xEF\xBD\x81", "\xEF", "\xCF\x82", "\xFF", "<i>", "x"};
    // A fixed seed makes all 4000 rounds repeat exactly from run to run.
    std::uint32_t seed = 12345;
    // A linear congruential step. The comma operator stores the new seed, then yields bits 8 to
    // 23, because this generator's lowest bits repeat with short periods.
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    const auto piecesText = [&](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += pieces[next() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 4000; ++round) {
        // Up to 23 pieces, so empty texts occur too.
        const std::string text = piecesText(next() % 24);
        std::string term = piecesText(1 + next() % 3);
        // On odd rounds the term is cut from the text, often through the middle of a multi-byte
        // sequence or a tag.
        if (round % 2 && !text.empty()) {  // often a piece of the text itself
            const std::size_t from = next() % text.size();
            term = text.substr(from, 1 + next() % 4);
        }
        for (const bool caseSensitive : {false, true}) {
            for (const bool stripTags : {false, true}) {
                // ASSERT stops at the first mismatch, so one fault does not flood the log across
                // thousands of rounds.
                ASSERT_EQ(FindInHtml(term, text, caseSensitive, stripTags),
                          stepByStep(term, text, caseSensitive, stripTags))
                    << testing::PrintToString(term) << " in " << testing::PrintToString(text) << " case "
                    << caseSensitive << " strip " << stripTags;
            }
        }
    }
}

// The stray 0xFF byte and the lone lead byte at the end come out unchanged, so the upper-cased
// text keeps every byte offset.
TEST(FindInHtml, UpperCaseKeepsEveryPosition) {
    // Dotless i and long s have upper cases of another length: they stay.
    const std::string text = "a\xC3\xA9\xC4\xB1\xC5\xBF\xC3\xBF\xCF\x82\xC4\x81\xC5\xBA\xE4\xB8\xAD\xFF\xC3";
    const std::string upper = SearchUpperCase(text);
    EXPECT_EQ(upper, "A\xC3\x89\xC4\xB1\xC5\xBF\xC5\xB8\xCE\xA3\xC4\x80\xC5\xB9\xE4\xB8\xAD\xFF\xC3");
}

// Only a bare <title> tag in any case opens the title, so attributes make it fail. The inner text
// comes back raw, with entities and tags left in place. The result is empty when either tag is
// missing or the closing tag comes first.
TEST(ExtractTitle, Cases) {
    const std::vector<TextCase> cases = {
        {"<html><title>Hello</title></html>", "Hello"},
        {"<TITLE> Spaced &amp; <b>tagged</b> </TITLE>", " Spaced &amp; <b>tagged</b> "},
        {"<title></title>", ""},
        {"no opening</title>", ""},
        {"<title>no closing", ""},
        {"</title>reversed<title>", ""},
        {"<title lang=en>attrs</title>", ""},
        {"<title>\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD</title>", "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD"},
        {"<title>\xD1\x8F\xC3\xBF</title>", "\xD1\x8F\xC3\xBF"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractTitle(c.input), c.expected) << c.input;
}

// The marker must be spelled exactly NAME="Keywords" CONTENT=" with single spaces, in any letter
// case. The value ends one character before the next ">", which drops the closing quote: in
// `alpha" />` the "/" is dropped instead, leaving `alpha" `. With no ">", the value ends before
// the last character, so "open end" gives "open en".
TEST(ExtractKeywords, Cases) {
    const std::vector<TextCase> cases = {
        {"<META NAME=\"Keywords\" CONTENT=\"alpha, beta\">", "alpha, beta"},
        {"<meta name=\"keywords\" content=\"x y\">", "x y"},
        {"<META NAME=\"Keywords\" CONTENT=\"alpha\" />", "alpha\" "},
        {"<META NAME=\"Keywords\" CONTENT=\"\">", ""},
        {"<META CONTENT=\"alpha\" NAME=\"Keywords\">", ""},
        {"<META  NAME=\"Keywords\" CONTENT=\"alpha\">", ""},
        {"<META NAME=Keywords CONTENT=\"alpha\">", ""},
        {"<META NAME=\"Keywords\" CONTENT=alpha>", ""},
        {"<META NAME=\"Keywords\" CONTENT=\"", ""},                   // quote is the last character
        {"<META NAME=\"Keywords\" CONTENT=\"open end", "open en"},    // no ">": ends before the last character
        {"<META NAME=\"Keywords\"", ""},
        {"<META NAME=\"Keywords\"\"x\">", ""},  // the scan starts at the second character after the marker
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractKeywords(c.input), c.expected) << c.input;
}

// A "<frameset" anywhere marks a frameset, in any case; a lone "<frame" does not. NOINDEX only
// counts after name="ROBOTS" and within a fixed window after it. The content attribute is not
// required, but the order of the two is.
TEST(PageFlags, FramesetAndNoIndex) {
    EXPECT_TRUE(IsFrameset("<html><FRAMESET cols=\"*\"></frameset>"));
    EXPECT_TRUE(IsFrameset("text <frameset>"));
    EXPECT_FALSE(IsFrameset("<frame src=a.htm>"));

    const std::vector<std::pair<std::string, bool>> noIndex = {
        {"<META name=\"ROBOTS\" content=\"NOINDEX, NOFOLLOW\">", true},
        {"<meta NAME=\"robots\" CONTENT=\"noindex\">", true},
        {"<META name=\"ROBOTS\" content=\"INDEX, FOLLOW\">", false},
        {"<META content=\"NOINDEX\" name=\"ROBOTS\">", false},
        {"<META name=\"ROBOTS\" NOINDEX", true},
        // Exactly at the window's end, and one character beyond it.
        {"<META name=\"ROBOTS\"" + std::string(42, ' ') + "NOINDEX", true},
        {"<META name=\"ROBOTS\"" + std::string(43, ' ') + "NOINDEX", false},
        {"<p>NOINDEX</p>", false},
    };
    for (const auto& [page, expected] : noIndex) EXPECT_EQ(IsNoIndex(page), expected) << page;
}

}  // namespace
}  // namespace quillora
