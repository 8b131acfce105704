// The references a compile reads from pages and style sheets: what the
// scanner finds in HTML and CSS as a browser would, how a reference becomes
// a path, and how crafted pages are kept within bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/io/ascii.h"
#include "compiler/page_references.h"
#include "support/test_support.h"

using namespace quillora;
using namespace quillora::test;

namespace {

using Refs = std::vector<std::string>;

}  // namespace

TEST(PageReferences, HtmlReferencesAsTheBrowserLoadsThem) {
    struct Case {
        const char* what;
        std::string page;
        Refs expected;
    };
    const Case cases[] = {
        {"href, src, background, poster; quoted, unquoted, any case",
         "<LINK REL=stylesheet HREF=a.css><img src='b.png' alt=x><body background=\"bg.gif\">"
         "<video poster=p.jpg src = v.webm></video>",
         {"a.css", "b.png", "bg.gif", "p.jpg", "v.webm"}},
        {"srcset candidates, descriptors and trailing commas",
         "<img srcset=\"s1.png 1x, s2.png 2x,s3.png,, s4.png (max-width: 3px) 3w\">",
         {"s1.png", "s2.png", "s3.png", "s4.png"}},
        {"style attribute: url() with and without quotes, any case",
         "<div style=\"background: URL( 'q 1.png' ) ; list-style: url(q2.png); x: myurl(no.png)\"></div>",
         {"q 1.png", "q2.png"}},
        {"style block: @import string and url(), comments passed over",
         "<style>@import \"i1.css\"; @import url(i2.css) screen; /* url(no.png) */ "
         "p { background: url(\"u.png\") } a:after { content: \"url(no2.png)\" }</style><img src=after.png>",
         {"i1.css", "i2.css", "u.png", "after.png"}},
        {"query and fragment kept as written; entities decoded",
         "<a href=\"p.htm?x=1&amp;y=2#top\">p</a><a href=\"a&#x26;b&#38;c.htm\"></a><a href=\"k?a=1&copy=2\"></a>",
         {"p.htm?x=1&y=2#top", "a&b&c.htm", "k?a=1&copy=2"}},
        {"comments, declarations and scripts hide nothing else",
         "<!DOCTYPE html><!-- <img src=c1.png> --><!--><img src=v1.png>"
         "<script src=s.js>var t = \"<img src='no.png'>\";</SCRIPT ><img src=v2.png>"
         "<textarea><img src=no2.png></textarea><title><a href=no3.htm></title>",
         {"v1.png", "s.js", "v2.png"}},
        {"an unterminated comment ends the scan", "<img src=a.png><!-- <img src=b.png>", {"a.png"}},
        {"an unterminated attribute value drops its tag", "<img src=a.png><img alt=x src=\"b.png>", {"a.png"}},
        {"a tag the text ends in is dropped", "<img src=a.png><img src=b.png", {"a.png"}},
        {"an unterminated style block is read to the end", "<style>p{background:url(u.png)}", {"u.png"}},
        {"a lone < is text", "a < b <img src=x.png> 1<2", {"x.png"}},
        {"empty and blank values keep nothing", "<a href=\"\"></a><img src=\"  \"><a href>", {}},
    };
    for (const auto& c : cases) {
        const ExtractedReferences found = ExtractHtmlReferences(c.page);
        EXPECT_EQ(found.references, c.expected) << c.what;
        // None of these pages comes near kMaxReferencesPerFile, so every case must also report
        // that nothing was cut off.
        EXPECT_FALSE(found.capped) << c.what;
    }

    // Only the first base element counts, so "other/" is ignored. The reference x.htm is still
    // stored exactly as written: the base is kept apart and applied later, by CollectReferences.
    const ExtractedReferences based = ExtractHtmlReferences("<base href=\"sub/\"><base href=other/><a href=x.htm>");
    EXPECT_EQ(based.base, "sub/");
    EXPECT_EQ(based.references, Refs{"x.htm"});
}

// Each case is one style sheet; references come out in the order they appear. In the escapes case,
// "\68 " is a CSS hex escape that ends at the blank and stands for "h".
TEST(PageReferences, CssReferences) {
    struct Case {
        const char* what;
        std::string css;
        Refs expected;
    };
    const Case cases[] = {
        {"@import forms and url()", "@import 'a.css';@import url(\"b.css\");@IMPORT URL(c.css);\nx{y:url(d.png)}",
         {"a.css", "b.css", "c.css", "d.png"}},
        {"escapes", "x{a:url(e\\(1\\).png);b:url('f\\'g.png');c:url(\\68 .png)}", {"e(1).png", "f'g.png", "h.png"}},
        {"bad URLs and strings the browser drops",
         "x{a:url(no pe.png);b:url('open\n.png);} y{c:url(ok.png)}", {"ok.png"}},
        {"an unterminated comment ends the scan", "x{a:url(a.png)} /* url(b.png)", {"a.png"}},
        {"data and external URLs are references too (resolution skips them)",
         "x{a:url(data:image/png;base64,AAAA);b:url(http://h/x.png)}",
         {"data:image/png;base64,AAAA", "http://h/x.png"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractCssReferences(c.css).references, c.expected) << c.what;
}

// Every case resolves against the folder "/x/site". For example, "../common/site.css" climbs out
// of site and gives "/x/common/site.css". Query and fragment are dropped and percent escapes
// decoded. A backslash counts as "/", and blanks around the reference or inside it are removed.
// Other schemes, "//host", bare "#" or "?" references, the empty string, and anything holding ">"
// (even as "%3E") resolve to nothing. "%00" is kept undecoded.
TEST(PageReferences, ReferencesResolveToPathsOfThisSite) {
    struct Case {
        std::string reference;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"a.png", "/x/site/a.png"},
        {"../common/site.css", "/x/common/site.css"},
        {"./img/../img/b.png", "/x/site/img/b.png"},
        {"/abs/c.css", "/abs/c.css"},
        {"p.htm?q=term#part", "/x/site/p.htm"},
        {"my%20file%2Ehtm", "/x/site/my file.htm"},
        {"img\\old.gif", "/x/site/img/old.gif"},
        {"  spaced.png\n", "/x/site/spaced.png"},
        {"li\tne.png", "/x/site/line.png"},
        {"../../../../etc/passwd", "/etc/passwd"},  // only ever looked at with stat()
        {"qv32pp:/other/site/d.htm", "/other/site/d.htm"},
        // No file of this site.
        {"http://example.org/a.png", std::nullopt},
        {"HTTPS://example.org/", std::nullopt},
        {"mailto:ann@example.org", std::nullopt},
        {"javascript:history.back()", std::nullopt},
        {"data:image/png;base64,AAAA", std::nullopt},
        {"file:///C|/fonts/face.eot", std::nullopt},
        {"//cdn.example.org/x.js", std::nullopt},
        {"#QLPRINT", std::nullopt},
        {"#top", std::nullopt},
        {"?q=1", std::nullopt},
        {"", std::nullopt},
        {">setup.sh --quiet", std::nullopt},
        {"tools/%3Erun.sh", std::nullopt},
        {"qv32pp:>setup.sh", std::nullopt},
        {"sub/", "/x/site/sub/"},  // the folder's page, named like the home page
        {"a%00b.png", "/x/site/a%00b.png"},  // no NUL reaches a system call
    };
    for (const auto& c : cases) EXPECT_EQ(ResolveReference(c.reference, "/x/site"), c.path) << c.reference;
}

// CollectReferences resolves each reference and removes duplicates, so "b.png" and "./b.png" count
// once, then sorts the result. A base on another site sends relative references nowhere, while an
// absolute qv32pp: reference still counts. A style sheet resolves against its own folder, so
// "../img/c.png" from /s/css gives /s/img/c.png.
TEST(PageReferences, CollectedTargetsFollowTheBaseAndTheStyleSheetsFolder) {
    struct Case {
        const char* what;
        std::string text;
        bool page;
        std::string file;
        Refs targets;
    };
    const Case cases[] = {
        {"distinct and sorted", "<img src=b.png><img src=a.png><img src=./b.png><a href=http://x/>", true,
         "/s/index.htm", {"/s/a.png", "/s/b.png"}},
        {"a base inside the site", "<base href=\"sub/page.htm\"><img src=a.png><img src=/r/b.png>", true,
         "/s/index.htm", {"/r/b.png", "/s/sub/a.png"}},
        {"a base on another site takes relative references there",
         "<base href=\"https://example.org/\"><img src=a.png><img src=\"qv32pp:/s/b.png\">", true, "/s/index.htm",
         {"/s/b.png"}},
        {"a style sheet's references are relative to its own folder", "x{a:url(../img/c.png)}", false,
         "/s/css/site.css", {"/s/img/c.png"}},
        {"a page at the root", "<img src=d.png>", true, "/index.htm", {"/d.png"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CollectReferences(c.text, c.page, c.file).targets, c.targets) << c.what;
}

// The cases expect the highest folder above the file that does not hold a compiled folder. When
// every folder above it does, as with /x/site.css, they expect the file's own folder. The pair
// /y/lib/other2 and /y/lib/other shows that folders are compared by whole names, not by a shared
// string prefix.
TEST(PageReferences, FolderToAddIsTheHighestOutsideTheCompiledFolders) {
    struct Case {
        std::string file;
        std::vector<std::string> compiled;
        std::string folder;
    };
    const Case cases[] = {
        {"/x/common/img/logo.png", {"/x/site"}, "/x/common"},
        {"/x/common/site.css", {"/x/site"}, "/x/common"},
        {"/x/site.css", {"/x/site"}, "/x"},  // beside the root: only its folder brings it in
        {"/x/site/.assets/a.css", {"/x/site"}, "/x/site/.assets"},
        {"/y/lib/a.js", {"/x/site", "/y/lib/other"}, "/y/lib"},
        {"/y/lib/other2/a.js", {"/x/site", "/y/lib/other"}, "/y/lib/other2"},
        {"/a.css", {"/x/site"}, "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderToAdd(c.file, c.compiled), c.folder) << c.file;
}

// Crafted pages: the scan ends, keeps at most its cap and never grows with
// the square of the page. Each page is a megabyte; a scan that went
// back over the text for every tag or "&" would not finish within the
// test's time.
TEST(PageReferences, CraftedPagesStayWithinBounds) {
    // Each crafted page is at least one mebibyte.
    const std::size_t big = 1u << 20;
    // The text is built from whole units until it reaches that size; reserving first means the
    // string is never reallocated while it grows.
    const auto repeat = [&](const std::string& unit) {
        std::string text;
        text.reserve(big + unit.size());
        while (text.size() < big) text += unit;
        return text;
    };
    std::string manyRefs;
    // This makes one more distinct image than the cap allows. The scan must therefore report that
    // it was cut off and keep exactly the cap. Collecting keeps the cap too, because no two names
    // are alike and removing duplicates takes none away.
    for (std::size_t i = 0; i <= kMaxReferencesPerFile; ++i) manyRefs += "<img src=a" + std::to_string(i) + ".png>";
    const ExtractedReferences capped = ExtractHtmlReferences(manyRefs);
    EXPECT_TRUE(capped.capped);
    EXPECT_EQ(capped.references.size(), kMaxReferencesPerFile);
    EXPECT_EQ(CollectReferences(manyRefs, true, "/s/i.htm").targets.size(), kMaxReferencesPerFile);
    std::string manyUrls;
    for (std::size_t i = 0; i <= kMaxReferencesPerFile; ++i) manyUrls += "a{b:url(c" + std::to_string(i) + ".png)}";
    EXPECT_TRUE(ExtractCssReferences(manyUrls).capped);
    std::string srcset = "<img srcset=\"";
    // The cap also counts candidates inside a single srcset attribute, not only whole attributes.
    for (std::size_t i = 0; i <= kMaxReferencesPerFile; ++i) srcset += "a" + std::to_string(i) + ".png 1x,";
    EXPECT_TRUE(ExtractHtmlReferences(srcset + "\">").capped);

    // The href a mebibyte long yields no reference, yet the scan must still go on and find the
    // image after it. The style block test below does the same with a long run of text before its
    // url().
    const std::string hugeValue = "<a href=\"" + std::string(big, 'x') + "\">x</a><img src=after.png>";
    EXPECT_EQ(ExtractHtmlReferences(hugeValue).references, Refs{"after.png"});
    EXPECT_EQ(ExtractHtmlReferences("<style>" + std::string(big, 'x') + ";url(s.png)</style>").references,
              Refs{"s.png"});

    // Each unit opens something it never closes: a comment, a quote, a tag, a block or an entity.
    // The UTF-16 unit gets an explicit length of 5 so that its NUL bytes stay in the string. The
    // collected result is thrown away; the call only has to return.
    for (const std::string& crafted :
         {repeat("<!--"), repeat("<a href='x"), repeat("<a "), repeat("<style>"), repeat("<script><"),
          repeat("<a href=\"&&&&&&&&&&&\">"), repeat("<a style=\"url(url(url(\">"), repeat("<img srcset=\", , ,\">"),
          repeat("</"), repeat("<!"), repeat("<a b c d e f g h i j k l m n o p"), repeat(std::string("\xff\xfe<\0a", 5))}) {
        const ExtractedReferences found = ExtractHtmlReferences(crafted);
        EXPECT_LE(found.references.size(), kMaxReferencesPerFile);
        (void)CollectReferences(crafted, true, "/s/index.htm");
    }
    // The same check for style sheets, built from url(, strings, comments and backslashes that are
    // never closed.
    for (const std::string& crafted :
         {repeat("url("), repeat("url('"), repeat("@import '"), repeat("/*"), repeat("\\"), repeat("url(\\")}) {
        EXPECT_LE(ExtractCssReferences(crafted).references.size(), kMaxReferencesPerFile);
    }
}

TEST(PageReferences, CheckClassifiesStoredOutsideAndBroken) {
    // Files on disk: two inside the site folder, two in a common folder beside it, and one file
    // directly in the test folder.
    TempDir dir;
    const std::string root = dir.file("site");
    writeFile(root + "/index.htm", "");
    writeFile(root + "/pic.png", "");
    writeFile(dir.file("common/site.css"), "");
    writeFile(dir.file("common/img/logo.png"), "");
    writeFile(dir.file("beside.css"), "");

    ReferenceCheck check;
    // sub/index.htm is stored without being on disk; only the predicate given to Finish decides
    // what counts as stored.
    const std::vector<std::string> stored = {root + "/index.htm", root + "/pic.png", root + "/sub/index.htm"};
    // Found as the viewer finds them: a stored name in another case, a folder
    // address by the home page's name, a path from "/" below the home page's
    // folder. A folder without its "/" is no file.
    check.Add(root + "/index.htm", {{dir.file("common/site.css"), dir.file("common/img/logo.png"), root + "/PIC.png",
                                     root + "/sub/", "/pic.png", root + "/gone.htm", root + "/nosub/",
                                     dir.file("beside.css"), root},
                                    false});
    // Five more pages each use site.css and gone.htm. Only p0 is marked as cut off, which gives a
    // cappedFiles count of 1.
    for (int i = 0; i < 5; ++i)
        check.Add(root + "/p" + std::to_string(i) + ".htm", {{dir.file("common/site.css"), root + "/gone.htm"}, i == 0});
    // The predicate compares names in ASCII lower case, so PIC.png is found as the stored pic.png.
    const ReferenceReport report = check.Finish(
        [&](const std::string& path) {
            for (const auto& s : stored)
                if (ToLowerAscii(s) == ToLowerAscii(path)) return true;
            return false;
        },
        {root}, root + "/index.htm");

    // The outside files fall into two folders, the test folder first. logo.png belongs to common
    // because its highest outside folder is common, not common/img.
    ASSERT_EQ(report.outside.size(), 2u);
    EXPECT_EQ(report.outside[0].folder, dir.path().string());
    EXPECT_EQ(report.outside[1].folder, dir.file("common"));
    ASSERT_EQ(report.outside[1].files.size(), 2u);
    // Inside a folder the files seem to be in path order, so img/logo.png comes before site.css.
    const ReferenceUse& css = report.outside[1].files[1];
    EXPECT_EQ(css.target, dir.file("common/site.css"));
    // Six users: index.htm and p0 to p4. Only the first three are kept by name.
    EXPECT_EQ(css.users, 6u);
    EXPECT_EQ(css.firstUsers, (Refs{root + "/index.htm", root + "/p0.htm", root + "/p1.htm"}));
    // nosub/ becomes nosub/index.htm, named after the home page. The bare site folder, without its
    // "/", is neither outside nor broken.
    ASSERT_EQ(report.broken.size(), 2u);
    EXPECT_EQ(report.broken[0].target, root + "/gone.htm");
    EXPECT_EQ(report.broken[1].target, root + "/nosub/index.htm");
    EXPECT_EQ(report.cappedFiles, 1u);
    EXPECT_TRUE(report.Missing());

    const auto lines = ReferenceReportLines(report, root, root + "/index.htm");
    // A report line passes if the wanted text appears anywhere in it.
    const auto has = [&](const std::string& text) {
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("Pages refer to 3 files outside what is stored, in 2 folders"));
    // The hint names the home page and uses FOLDER as the placeholder for the folder to add.
    EXPECT_TRUE(has("--set-options " + root + "/index.htm DirList+=FOLDER"));
    EXPECT_TRUE(has("  " + dir.file("common") + " (2 files)"));
    EXPECT_TRUE(has("    site.css, referred to by 6 files: index.htm, p0.htm, p1.htm, ..."));
    EXPECT_TRUE(has("Pages refer to 2 files that exist nowhere (broken links):"));
    EXPECT_TRUE(has("  nosub/index.htm, referred to by 1 file: index.htm"));
    EXPECT_TRUE(has("  gone.htm, referred to by 6 files: index.htm, p0.htm, p1.htm, ..."));
    EXPECT_TRUE(has("Only the first " + std::to_string(kMaxReferencesPerFile) + " references of 1 file were checked: p0.htm"));

    // A check to which nothing was added reports nothing, so no lines come out.
    EXPECT_TRUE(ReferenceReportLines(ReferenceCheck{}.Finish([](const std::string&) { return true; }, {root}, root),
                                     root, root + "/index.htm")
                    .empty());
}
