/*
 * Checks the archive's URL helpers with table-driven cases. UrlToPath decodes percent escapes once
 * and resolves dot segments, both for archive URLs and for plain paths. PathToUrl encodes a path
 * so that it survives that decoding. SplitUrlSuffix and UrlToFilePath cut the query and fragment
 * off the address. Further tables cover the scheme prefix, command-line splitting and unquoting,
 * path parts and extensions, the link classifiers, and IsOutsideDocument, whose archived-key
 * callback comes from the OutsideDocument fixture.
 */
#include "archive/io/path_parts.h"
#include "model/url_utils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "archive/io/ascii.h"

namespace quillora {
namespace {

// One row of a text-to-text table: the input handed to the function under test and the exact
// string it must return.
struct TextCase {
    std::string input;
    std::string expected;
};

TEST(UrlToPath, DecodesEscapesAndResolvesSegments) {
    const std::vector<TextCase> cases = {
        {"qv32pp:/home/ann/My%20Site/sub/../page.htm", "qv32pp:/home/ann/My Site/page.htm"},
        {"qv32pp:/site/./a.htm", "qv32pp:/site/a.htm"},
        {"qv32pp:/site/%22q%22.htm", "qv32pp:/site/\"q\".htm"},
        {"qv32pp:/site/%E6%96%87%E6%A1%A3/a.htm", "qv32pp:/site/\xE6\x96\x87\xE6\xA1\xA3/a.htm"},
        {"qv32pp:/site/%3etools/%3Ex", "qv32pp:/site/>tools/>x"},
        {"qv32pp:/site/a%2Fb.htm", "qv32pp:/site/a/b.htm"},
        {"qv32pp:\\site\\sub\\a.htm", "qv32pp:/site/sub/a.htm"},
        {"qv32pp:/site/sub%5C..%5Ca.htm", "qv32pp:/site/a.htm"},
        {"qv32pp:/a/b/../../x.htm", "qv32pp:/x.htm"},
        {"qv32pp:/a//b/", "qv32pp:/a/b/"},
        {"qv32pp:/a/b/..", "qv32pp:/a/"},
        {"qv32pp:/site/a+b.htm", "qv32pp:/site/a+b.htm"},
        // Decoding happens once: "%2520" is the text "%20", not a blank.
        {"qv32pp:/a%2520b", "qv32pp:/a%20b"},
        // Malformed escapes, and the zero byte, stay as written.
        {"qv32pp:/a%zz%4", "qv32pp:/a%zz%4"},
        {"qv32pp:/a.pdf%00.htm", "qv32pp:/a.pdf%00.htm"},
        {"/home/ann/site/x%20y.htm", "/home/ann/site/x y.htm"},
        // Other schemes are left for the system to open as they are.
        {"http://example.com/a%20b/../c", "http://example.com/a%20b/../c"},
        {"mailto:ann@example.com", "mailto:ann@example.com"},
    };
    // Each row compares the whole string, and the input is streamed into the failure message so a
    // failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(UrlToPath(c.input), c.expected) << c.input;
}

// Any .. that would go above the top is dropped rather than kept. In /a/b/../../../../x.htm the
// first two remove b and a, and the other two find nothing left to remove, giving /x.htm. Encoded
// dots and encoded slashes decode before resolution, so they are cut the same way, and a relative
// path loses its leading .. as well.
TEST(UrlToPath, NeverClimbsAboveTheRoot) {
    const std::vector<TextCase> cases = {
        {"qv32pp:/../x.htm", "qv32pp:/x.htm"},
        {"qv32pp:/a/b/../../../../x.htm", "qv32pp:/x.htm"},
        {"qv32pp:/%2e%2e/%2E%2E/etc/passwd", "qv32pp:/etc/passwd"},
        {"qv32pp:/site/..%2F..%2F..%2Fetc", "qv32pp:/etc"},
        {"qv32pp:\\..\\..\\x", "qv32pp:/x"},
        {"../x.htm", "x.htm"},
        {"a/../../x.htm", "x.htm"},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlToPath(c.input), c.expected) << c.input;
}

// PathToUrl must escape blank, #, ?, quote and backslash. The result must decode back to the same
// path both through UrlToPath, with the prefix, and through ArchiveUrlToPath, without it.
TEST(UrlToPath, PathToUrlRoundTrips) {
    const std::vector<std::string> paths = {
        "/home/ann/My Site/\xE6\x96\x87\xE6\xA1\xA3/a#1%.htm",
        "/site/q\"x\"?.htm",
        "/site/50%25 off/back\\slash.txt",
    };
    for (const auto& path : paths) {
        const std::string url = PathToUrl(path);
        // None of these may stay raw in the URL: a raw # or ? would be cut off as fragment or
        // query, and a raw backslash would become a separator.
        EXPECT_EQ(url.find_first_of(" #?\"\\"), std::string::npos) << url;
        std::string expected = path;
        // A backslash is expected back as a slash, because decoding turns %5C into a separator
        // just as UrlToPath does with a raw one.
        for (char& c : expected)
            if (c == '\\') c = '/';
        EXPECT_EQ(UrlToPath(url), "qv32pp:" + expected) << url;
        EXPECT_EQ(ArchiveUrlToPath(url), expected) << url;
    }
}

// Each three-byte character of the loop becomes three %XX escapes, so the URL holds about 720
// escaped characters for 240 bytes of text. The assertion makes sure the URL is longer than 7 plus
// kMaxShortText, so a limit applied to the encoded text would cut it. Both decoders must still
// return the whole path.
TEST(UrlToPath, ArchiveUrlLimitAppliesOnlyToTheDecodedPath) {
    // 80 CJK characters: 240 bytes decoded, 720 characters encoded.
    std::string path = "/s/";
    for (int i = 0; i < 80; ++i) path += "\xE6\x96\x87";
    const std::string url = PathToUrl(path);
    ASSERT_GT(url.size(), 7u + kMaxShortText);
    EXPECT_EQ(ArchiveUrlToPath(url), path);
    EXPECT_EQ(UrlToPath(url), "qv32pp:" + path);
}

// SplitUrlSuffix cuts at the first raw ? or # and keeps the rest, marker included, as the suffix.
// Neither part is decoded, so %23 inside a query stays in the suffix and an escaped fragment stays
// escaped. Without either marker the suffix is empty.
TEST(UrlToPath, QueryAndFragmentAreCutOffTheAddress) {
    struct Case {
        std::string url, address, suffix;
    };
    const std::vector<Case> cases = {
        {"qv32pp:/site/page2.htm#part", "qv32pp:/site/page2.htm", "#part"},
        {"qv32pp:/site/page2.htm?from=menu#part", "qv32pp:/site/page2.htm", "?from=menu#part"},
        {"qv32pp:/site/page2.htm?a=%23b", "qv32pp:/site/page2.htm", "?a=%23b"},
        {"qv32pp:/site/my%20page.htm#%E6%96%87", "qv32pp:/site/my%20page.htm", "#%E6%96%87"},
        {"qv32pp:/site/page2.htm", "qv32pp:/site/page2.htm", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = SplitUrlSuffix(c.url);
        EXPECT_EQ(parts.address, c.address);
        EXPECT_EQ(parts.suffix, c.suffix);
        // The address alone names the page's path; the escaped "#" of the
        // old hand-over never reaches it.
        EXPECT_EQ(ArchiveUrlToPath(parts.address).find('#'), std::string::npos);
    }
}

// UrlToFilePath first drops everything from the first raw ? or #, whichever comes first, and then
// decodes and resolves like UrlToPath, so a .pdf in a query never becomes the extension. Only raw
// markers cut: %3F and %23 decode into the name. Archive URLs and bare paths are cut, while other
// schemes pass whole.
TEST(UrlToPath, FileNameEndsBeforeQueryAndFragment) {
    const std::vector<TextCase> cases = {
        {"qv32pp:/site/page.html?q=x", "qv32pp:/site/page.html"},
        {"qv32pp:/site/page.html#frag", "qv32pp:/site/page.html"},
        {"qv32pp:/site/page.html?x=1#y", "qv32pp:/site/page.html"},
        {"qv32pp:/site/page.html#y?x=1", "qv32pp:/site/page.html"},
        {"qv32pp:/site/page?x=a.pdf", "qv32pp:/site/page"},
        {"qv32pp:/site/doc.pdf?x=1", "qv32pp:/site/doc.pdf"},
        {"qv32pp:/site/My%20Site/../page.html?q=%3F", "qv32pp:/site/page.html"},
        {"qv32pp:/site/sub/?v=2", "qv32pp:/site/sub/"},
        // Escaped, "?" and "#" are characters of the name.
        {"qv32pp:/site/why%3F.pdf", "qv32pp:/site/why?.pdf"},
        {"qv32pp:/site/page.html%3Fq=x", "qv32pp:/site/page.html?q=x"},
        {"qv32pp:/site/a%23b.htm?x", "qv32pp:/site/a#b.htm"},
        {"/site/page.html?q=x", "/site/page.html"},
        // Other schemes stay whole, as UrlToPath leaves them.
        {"mailto:ann@example.com?subject=Hi", "mailto:ann@example.com?subject=Hi"},
        {"http://example.com/a.htm?b=c#d", "http://example.com/a.htm?b=c#d"},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlToFilePath(c.input), c.expected) << c.input;
}

// History and favorites keep a page in this form and open the path after
// the prefix with NavigateTo, which encodes it: the browser's URL of a page
// in a folder with a blank or Chinese name must not be encoded twice.
TEST(PageLocation, KeepsThePathThatOpensThePageAgain) {
    const std::string folder = "/home/ann/\xE6\x88\x91\xE7\x9A\x84 \xE7\xAB\x99";  // "我的 站"
    const std::vector<TextCase> cases = {
        {PathToUrl(folder + "/index.htm"), "qv32pp:" + folder + "/index.htm"},
        {"qv32pp:/home/ann/%e6%88%91%e7%9a%84%20%e7%ab%99/index.htm", "qv32pp:" + folder + "/index.htm"},
        {"qv32pp:/site/My%20Site/sub/../page.htm#part", "qv32pp:/site/My Site/page.htm"},
        {"qv32pp:/site/page.htm?from=menu", "qv32pp:/site/page.htm"},
        {"qv32pp:/site/50%25%20off.htm", "qv32pp:/site/50% off.htm"},
        {"qv32pp:/site/a%23b.htm", "qv32pp:/site/a#b.htm"},
        {"about:blank", "about:blank"},
        {"http://example.org/a%20b.htm", "http://example.org/a%20b.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // PageLocation drops the query and fragment, decodes escapes and resolves dot segments for
        // archive URLs, and keeps about:blank and other schemes exactly as given.
        const std::string location = PageLocation(c.input);
        EXPECT_EQ(location, c.expected);
        if (HasSchemePrefix(location)) {
            // The kept path after the 7-character prefix is encoded again. The result must equal
            // the encoding of what the original address decodes to, so reopening asks for the same
            // page and nothing is encoded twice.
            EXPECT_EQ(PathToUrl(location.substr(kSchemePrefix.size())),
                      PathToUrl(ArchiveUrlToPath(SplitUrlSuffix(c.input).address)))
                << "opening the kept path asks for the page itself";
        }
    }
}

// HasSchemePrefix is case-sensitive and needs the whole qv32pp: at the very start.
// StripSchemePrefix never checks the prefix: it removes the first 7 characters, returns empty when
// there are fewer, and keeps at most 255 bytes of the rest.
TEST(SchemePrefix, CaseCountsAndStrippingIsLimited) {
    EXPECT_TRUE(HasSchemePrefix("qv32pp:/home/ann/a.htm"));
    EXPECT_FALSE(HasSchemePrefix("QV32PP:/home/ann/a.htm"));
    EXPECT_FALSE(HasSchemePrefix("qv32pp"));
    EXPECT_FALSE(HasSchemePrefix("http://qv32pp:"));

    EXPECT_EQ(StripSchemePrefix("qv32pp:"), "");
    EXPECT_EQ(StripSchemePrefix("qv32"), "");
    EXPECT_EQ(StripSchemePrefix("abcdefg/x.htm"), "/x.htm");  // any first 7 characters go

    const std::string tail(300, 'a');
    EXPECT_EQ(StripSchemePrefix("qv32pp:" + tail), std::string(255, 'a'));
    // A cut never leaves half a UTF-8 character behind.
    const std::string split = "qv32pp:" + std::string(254, 'a') + "\xC3\xA9" + "z";
    // The 255-byte cut falls between the two bytes of the character that sits at bytes 255 and
    // 256. Both bytes go, and so does the z after them, leaving the 254 letters.
    EXPECT_EQ(StripSchemePrefix(split), std::string(254, 'a'));
}

// A command in double quotes ends at its closing quote and loses the quotes. Otherwise the command
// ends at the first blank, even inside a path with blanks. Whitespace between the parts and at the
// end is dropped, and a leading blank gives an empty command. A fully quoted text with nothing
// after it has no split point and comes back whole, quotes included. Parameters are kept to 255
// characters.
TEST(CommandLine, SplitsAtTheFirstBlankOutsideQuotes) {
    struct Case {
        std::string text, command, parameters;
    };
    const std::vector<Case> cases = {
        {"\"/opt/my tools/setup.sh\" --quiet", "/opt/my tools/setup.sh", "--quiet"},
        {"/home/ann/my dir/file.pdf", "/home/ann/my", "dir/file.pdf"},
        {"/a/b.pdf", "/a/b.pdf", ""},
        {"\"/a b.pdf\"", "\"/a b.pdf\"", ""},  // no split point: not unquoted
        {"prog   -x  \t\n", "prog", "-x"},
        {" lead", "", "lead"},
    };
    for (const auto& c : cases) {
        const CommandLine split = SplitCommandLine(c.text);
        EXPECT_EQ(split.command, c.command) << c.text;
        EXPECT_EQ(split.parameters, c.parameters) << c.text;
    }
    const CommandLine longOne = SplitCommandLine("p " + std::string(300, 'x'));
    EXPECT_EQ(longOne.parameters, std::string(255, 'x'));
}

// Unquote removes the first and last character whenever the text starts with a quote, without
// looking at the end, so a lone quote becomes empty. SplitArguments splits on blanks and tabs
// outside quotes and joins quoted parts to their neighbours. An empty pair of quotes is kept as an
// empty argument, and blank text gives no arguments.
TEST(CommandLine, UnquoteAndArgumentVector) {
    EXPECT_EQ(Unquote("\"abc\""), "abc");
    EXPECT_EQ(Unquote("\"abc"), "ab");  // first and last character, whatever the last is
    EXPECT_EQ(Unquote("abc\""), "abc\"");
    EXPECT_EQ(Unquote("\""), "");

    EXPECT_EQ(SplitArguments("--dir \"My Docs\"  -v"), (std::vector<std::string>{"--dir", "My Docs", "-v"}));
    EXPECT_EQ(SplitArguments("\"\" x\ty"), (std::vector<std::string>{"", "x", "y"}));
    EXPECT_EQ(SplitArguments("a\"b c\"d"), (std::vector<std::string>{"ab cd"}));
    EXPECT_TRUE(SplitArguments("   ").empty());
}

// RemoveTrailingSeparator keeps a lone root slash. FolderPart keeps its trailing slash and is
// empty for a bare name. FileExtension is the last dot of the file name and what follows, with its
// case kept. A dotted folder therefore gives no extension, and a dot-file's whole name is its
// extension. The browser-shown set includes the empty extension and ignores case.
TEST(PathParts, SeparatorsNamesAndExtensions) {
    EXPECT_EQ(RemoveTrailingSeparator("/a/b/"), "/a/b");
    EXPECT_EQ(RemoveTrailingSeparator("/a/b"), "/a/b");
    EXPECT_EQ(RemoveTrailingSeparator("/"), "/");

    EXPECT_EQ(FileNamePart("/a/b.htm"), "b.htm");
    EXPECT_EQ(FolderPart("/a/b.htm"), "/a/");
    EXPECT_EQ(FolderPart("b.htm"), "");

    EXPECT_EQ(FileExtension("/a/b.tar.GZ"), ".GZ");
    EXPECT_EQ(FileExtension("/a.d/readme"), "");
    EXPECT_EQ(FileExtension("/a/.hidden"), ".hidden");

    for (const char* shown : {".jpeg", "", ".svg", ".XHTML", ".webp"}) EXPECT_TRUE(IsBrowserShownExtension(shown)) << shown;
    for (const char* outside : {".pdf", ".doc", ".zip", ".svgx"}) EXPECT_FALSE(IsBrowserShownExtension(outside)) << outside;
}

// A link passes through when it has a fragment, when it uses the javascript or vbscript scheme in
// any case, or when its name ends in .cgi or .dll in any case. A script scheme later in the path
// does not count, and neither does cgi as a file stem.
TEST(Links, PassThrough) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"qv32pp:/site/page.htm#top", true},
        {"JavaScript:history.back()", true},
        {"vbscript:x", true},
        {"qv32pp:/site/cgi/form.CGI", true},
        {"qv32pp:/site/bin/x.Dll", true},
        {"qv32pp:/site/a.htm", false},
        {"qv32pp:/site/cgi.htm", false},
        {"qv32pp:/site/javascript:x", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(IsPassThroughLink(url), expected) << url;
}

// A colon within the first 20 characters marks another scheme, unless the text is an archive URL.
// A colon later in a long path is taken as part of a file name.
TEST(Links, OtherSchemes) {
    EXPECT_TRUE(IsOtherSchemeLink("mailto:ann@example.com"));
    EXPECT_TRUE(IsOtherSchemeLink("http://example.com/"));
    EXPECT_FALSE(IsOtherSchemeLink("qv32pp:/site/a.htm"));
    EXPECT_FALSE(IsOtherSchemeLink("/site/a.htm"));
    EXPECT_FALSE(IsOtherSchemeLink("/a/very/long/folder/name:x"));  // ":" after the 20th character
}

// The marker is a > written raw or as %3E or %3e at the start of a path segment of an archive URL.
// The decoded text after it, with backslashes turned into slashes, is the command line, and the
// folder before the marker is dropped. A > inside a name, another scheme, or text without the
// prefix gives no command.
TEST(Links, ProgramBesideTheExecutable) {
    struct Case {
        std::string url;
        std::optional<std::string> command;
    };
    const std::vector<Case> cases = {
        {"qv32pp:>tools/setup.sh --quiet", "tools/setup.sh --quiet"},
        {"qv32pp:%3etools/setup.sh%20--quiet", "tools/setup.sh --quiet"},
        {"qv32pp:%3Etools/setup.sh%20--quiet", "tools/setup.sh --quiet"},
        // Resolved by the engine against the page's folder.
        {"qv32pp:/home/ann/site/%3Etools/setup.sh%20--quiet", "tools/setup.sh --quiet"},
        {"qv32pp:/home/ann/site/%3etools/setup.sh%20--quiet", "tools/setup.sh --quiet"},
        {"qv32pp:/home/ann/site/>tools/setup.sh --quiet", "tools/setup.sh --quiet"},
        {"qv32pp:/home/ann/site/%3Etools%5Csetup.sh%20/quiet", "tools/setup.sh /quiet"},
        {"qv32pp:/site/%3E%22My%20Tool.sh%22%20-v", "\"My Tool.sh\" -v"},
        {"qv32pp:/home/ann/site/a%3Eb.htm", std::nullopt},  // not at a segment's start
        {"qv32pp:/home/ann/site/index.htm", std::nullopt},
        {"http://example.com/%3Ex", std::nullopt},
        {">tools/setup.sh", std::nullopt},  // not an archive URL
    };
    for (const auto& c : cases) EXPECT_EQ(ProgramLinkCommand(c.url), c.command) << c.url;
}

// Shares a fixed set of archived keys. The archived callback captures this, so each test's lookups
// answer from the fixture's own set.
class OutsideDocument : public ::testing::Test {
protected:
    std::set<std::string> keys = {"/site/manual.pdf", "/site/photo.jpeg", "/site/readme",
                                  "/site/tools/viewer.bin", "/site/index.htm"};
    ArchivedKeyTest archived = [this](const std::string& key) { return keys.count(key) > 0; };
};

// In viewer mode the extension decides: a pdf opens outside even when missing or in capitals,
// while images, svg, htm and names without an extension stay inside. When the text has a blank and
// the part before it is archived, that part is a program with parameters. When that part is not
// archived, the whole text is the file name and its last extension decides. Program links and
// other schemes are never outside documents.
TEST_F(OutsideDocument, ViewerModeDecidesByExtension) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"qv32pp:/site/manual.pdf", true},
        {"qv32pp:/site/Manual.PDF", true},
        {"qv32pp:/site/photo.jpeg", false},
        {"qv32pp:/site/readme", false},
        {"qv32pp:/site/index.htm", false},
        {"qv32pp:/site/missing.pdf", true},
        {"qv32pp:/site/diagram.svg", false},  // a diagram in an iframe stays in its frame
        {"qv32pp:/site/tools/viewer.bin -small", true},  // archived program with parameters
        // "/site/docs/guide.htm" is not archived: the whole text names the file.
        {"qv32pp:/site/docs/guide.htm v2.pdf", true},
        {"qv32pp:/site/docs/old.pdf new.htm", false},
        {"qv32pp:>setup.bin", false},
        {"qv32pp:%3esetup.bin", false},
        {"qv32pp:%3Esetup.bin", false},
        {"qv32pp:/site/%3Etools/setup.sh%20--quiet", false},
        {"qv32pp:/site/>tools/setup.bin --quiet", false},
        {"mailto:ann@example.com", false},
        {"http://example.com/file.pdf", false},
    };
    // The true argument selects viewer mode, and archived answers the key lookups.
    for (const auto& [url, expected] : cases) EXPECT_EQ(IsOutsideDocument(url, true, archived), expected) << url;
}

// Each URL goes through UrlToFilePath first, so only the name before a raw ? or # decides. An
// escaped ? decodes into the name, which leaves .pdf as its extension.
TEST_F(OutsideDocument, QueryAndFragmentDoNotDecide) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"qv32pp:/site/index.htm?q=term", false},
        {"qv32pp:/site/index.htm?q=a.pdf", false},
        {"qv32pp:/site/index.htm#manual.pdf", false},
        {"qv32pp:/site/readme?x=a.pdf", false},
        {"qv32pp:/site/manual.pdf?x=1", true},
        {"qv32pp:/site/manual.pdf#page=2", true},
        {"qv32pp:/site/index.htm%3Fx=a.pdf", true},  // an escaped "?" is part of the name
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(IsOutsideDocument(UrlToFilePath(url), true, archived), expected) << url;
}

// With false as the mode the answer is false in every case shown. An empty callback gives no name
// list, and the whole link is then taken as the file name.
TEST_F(OutsideDocument, AuthoringModeNeverOpensOutside) {
    EXPECT_FALSE(IsOutsideDocument("qv32pp:/site/manual.pdf", false, archived));
    EXPECT_FALSE(IsOutsideDocument("qv32pp:/site/missing.pdf", false, {}));
    // Without a name list the whole link names the file.
    EXPECT_TRUE(IsOutsideDocument("qv32pp:/site/manual.pdf", true, {}));
}

// Only A to Z and a to z change case, and bytes above 127 pass unchanged. Two texts that differ
// only in a non-ASCII letter's case therefore compare unequal. ArchiveKey lowercases a path the
// same way.
TEST(Ascii, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(ToLowerAscii("/Home/ANN/\xC3\x89t\xC3\xA9.HTM"), "/home/ann/\xC3\x89t\xC3\xA9.htm");
    EXPECT_EQ(ToUpperAscii("abc\xC3\xA9"), "ABC\xC3\xA9");
    EXPECT_TRUE(EqualsIgnoreAsciiCase("Index.HTM", "index.htm"));
    EXPECT_FALSE(EqualsIgnoreAsciiCase("\xC3\x89", "\xC3\xA9"));
    EXPECT_EQ(ArchiveKey("/Site/Docs/Manual.PDF"), "/site/docs/manual.pdf");
}

}  // namespace
}  // namespace quillora
