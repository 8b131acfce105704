/*
 * Checks the template step that fills HTML pages from name=value lines, the failure page and
 * status text built from its error, and two helpers it exposes. Most tests are tables of cases run
 * through Step, which hands a page to ApplyTemplateStep as bytes and reads the filled bytes back
 * as a string. Each case carries a description streamed into its failure message, so a failing row
 * names itself while the other rows still run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/page_template.h"

using namespace quillora;
using Lines = std::vector<std::string>;

namespace {

// ApplyTemplateStep changes the byte vector in place, so Step copies the page in and out and the
// cases can compare plain strings. data may be null, which leaves the page untouched.
std::string Step(const Lines* data, const std::string& path, const std::string& page) {
    std::vector<std::uint8_t> content(page.begin(), page.end());
    ApplyTemplateStep(data, path, content);
    return {content.begin(), content.end()};
}

}  // namespace

TEST(PageTemplate, FilledPages) {
    struct Case {
        const char* what;
        Lines data;
        std::string page;
        std::string filled;
    };
    // The block is copied once per data line of its first variable. In the repeat case item has
    // two lines, apple and pear, while qty keeps its first value 2 in both copies, so "pear x 5"
    // never appears. In the userid case only one copy is made: id stays a marker and userid is
    // filled with 7.
    const Case cases[] = {
        {"marker letter case counts", {"name=Ann", "city=Leeds"},
         "Dear <!--@name@--> of <!--@city@--> <!--@NAME@-->", "Dear Ann of Leeds <!--@NAME@-->"},
        {"same name twice: the first value everywhere", {"x=1", "X=2"}, "<!--@x@-->/<!--@X@-->", "1/1"},
        {"repeat block, second variable takes its first value", {"item=apple", "qty=2", "item=pear", "qty=5"},
         "<ul><!--@QLREPEAT@--><li><!--@item@--> x <!--@qty@--><!--@QLREPEND@--></ul>",
         "<ul><li>apple x 2<li>pear x 2</ul>"},
        {"first variable matched inside another name", {"userid=7"},
         "<!--@QLREPEAT@-->[<!--@id@-->|<!--@userid@-->]<!--@QLREPEND@-->", "[<!--@id@-->|7]"},
        {"two blocks, each its own copies", {"a=1", "b=2", "a=3"},
         "<!--@QLREPEAT@-->A<!--@a@--><!--@QLREPEND@-->-<!--@QLREPEAT@-->B<!--@b@--><!--@QLREPEND@-->",
         "A1A3-B2"},
        {"block without data or without markers disappears", {"a=1"},
         "x<!--@QLREPEAT@-->none<!--@QLREPEND@-->y<!--@QLREPEAT@--><!--@zz@--><!--@QLREPEND@-->z", "xyz"},
        {"empty name without such a line stays", {"a=1"}, "<!--@@-->", "<!--@@-->"},
        {"empty name takes the first line beginning with =", {"a=1", "=first", "=second"}, "<!--@@-->", "first"},
        {"empty name and a line without =", {"plain", "a=1"}, "[<!--@@-->]", "[]"},
        {"a value equal to its own marker is inserted once", {"x=<!--@x@-->"}, "<!--@x@-->", "<!--@x@-->"},
        {"a page is cut at its first zero byte", {"a=1"}, std::string("<!--@a@-->\0tail", 15), "1"},
        {"the program's name line", {"PresentationFileName=demo.run"}, "<title><!--@PresentationFileName@--></title>",
         "<title>demo.run</title>"},
    };
    // Every case uses a .htm path, so only the data and the page decide the outcome.
    for (const auto& c : cases) EXPECT_EQ(Step(&c.data, "/site/t.htm", c.page), c.filled) << c.what;
}

TEST(PageTemplate, OnlyHtmlPagesAndOnlyWhileThereIsData) {
    const Lines data{"a=1"};
    // The explicit length keeps the zero byte and the tail after it, which a plain literal would
    // drop.
    const std::string page = std::string("<!--@a@-->\0x", 12);
    EXPECT_EQ(Step(nullptr, "/site/t.htm", page), page);  // no data: byte for byte
    EXPECT_EQ(Step(&data, "/site/t.txt", page), page);
    // The extension is matched without regard to case, and once the step runs the page ends at the
    // zero byte, leaving just 1.
    EXPECT_EQ(Step(&data, "/site/T.HTML", page), "1");
    EXPECT_EQ(Step(&data, "/site/t.Htm", page), "1");
}

TEST(PageTemplate, UnbalancedMarkersFailTheRequest) {
    struct Case {
        std::string page;
        const char* error;
    };
    const Case cases[] = {
        {"<!--@QLREPEND@--> <!--@QLREPEAT@-->", "Unbalanced repeat markers"},
        {"<!--@QLREPEAT@--> never closed", "Unbalanced repeat markers"},
        {"<!--@QLREPEAT@--><!--@open<!--@QLREPEND@-->", "Unbalanced variable markers"},
        {"<!--@QLREPEAT@-->x@--><!--@a@--><!--@QLREPEND@-->", "Unbalanced variable markers"},
    };
    const Lines data{"a=1"};
    for (const auto& c : cases) {
        // ADD_FAILURE runs only when nothing is thrown, and it names the page that was accepted.
        try {
            Step(&data, "/t.htm", c.page);
            ADD_FAILURE() << c.page;
        } catch (const ETemplateError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.page;
        }
    }
    // Outside repeat blocks an unclosed marker is only text.
    EXPECT_EQ(Step(&data, "/t.htm", "<!--@a@--> <!--@b"), "1 <!--@b");
}

// A template that cannot be filled says why, on the page and in the status
// bar, rather than leaving the visitor with an empty window.
TEST(PageTemplate, AFailedTemplateSaysWhy) {
    const Lines data{"a=1"};
    std::string reason;
    try {
        Step(&data, "/site/confirm.htm", "<!--@QLREPEND@--> <!--@QLREPEAT@-->");
    } catch (const ETemplateError& e) {
        reason = e.what();
    }
    ASSERT_EQ(reason, "Unbalanced repeat markers");
    // The reason is the caught exception text, so the page and the status line quote exactly what
    // the step threw.
    const std::string page = TemplateFailurePage("/site/confirm.htm", reason);
    EXPECT_NE(page.find("<title>模板页无法填写</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("confirm.htm: Unbalanced repeat markers"), std::string::npos) << page;
    EXPECT_EQ(page.find("/site/"), std::string::npos) << page;  // the file's name, not where the author kept it
    EXPECT_EQ(TemplateFailureStatus("/site/confirm.htm", reason), "模板页 confirm.htm 无法填写: Unbalanced repeat markers");

    // Names and reasons are text on the page, never markup.
    const std::string hostile = TemplateFailurePage("/site/<b>&.htm", "<script>x()</script> & \"q\"");
    // The name and the reason both have <, > and & escaped, as the expected substring below spells
    // out.
    EXPECT_EQ(hostile.find("<script>"), std::string::npos) << hostile;
    EXPECT_EQ(hostile.find("<b>"), std::string::npos) << hostile;
    EXPECT_NE(hostile.find("&lt;b&gt;&amp;.htm: &lt;script&gt;x()&lt;/script&gt; &amp;"), std::string::npos) << hostile;
}

TEST(PageTemplate, HelpersAndSizeLimit) {
    // Names are listed in page order with repeats kept; <!--@--> yields an empty name because its
    // single @ serves both as the end of the opening and as the start of @-->.
    EXPECT_EQ(CollectVariables("<!--@a@-->x<!--@b@--><!--@a@--><!--@-->"), (Lines{"a", "b", "a", ""}));
    std::string text = "<!--@v@--><!--@v@-->";
    // A value equal to its own marker is inserted once per occurrence rather than scanned again,
    // so the text ends as it began.
    ReplaceVariable(text, "v", "<!--@v@-->");
    EXPECT_EQ(text, "<!--@v@--><!--@v@-->");
    // Data that would blow a page up past the limit fails instead.
    Lines many;
    // 1000 lines of 10000 bytes would fill the block to about 10 MB; the step throws
    // ETemplateError instead of producing that page.
    for (int i = 0; i < 1000; ++i) many.push_back("r=" + std::string(10000, 'x'));
    EXPECT_THROW(Step(&many, "/t.htm", "<!--@QLREPEAT@--><!--@r@--><!--@QLREPEND@-->"), ETemplateError);
}
