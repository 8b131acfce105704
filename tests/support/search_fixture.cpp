#include "support/search_fixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quillora::test {

namespace {

TCompilerOptions Optimized(bool optimize) {
    TCompilerOptions options;
    options.OptimizeSearching = optimize;
    return options;
}

}  // namespace

// Pages that show where the prepared text could differ from what the
// searcher tests. Comments say what each one is there for.
const std::map<std::string, std::string> kSearchPages = {
    // A term only inside a tag ("lantern"); text on both sides of a tag joins.
    {"index.htm", "<html><head><title>Home</title></head><body>Welcome to the tea "
                  "<a href=\"lantern.htm\" class=\"lantern\">shop</a> foo<br>bar.</body></html>"},
    // Entities: the title's are decoded; &lt; and &gt; pass tag stripping.
    {"a.htm", "<html><head><TITLE>Green &amp; Black</TITLE></head><body><p>Green tea is steeped. "
              "Write &lt;b&gt; for bold; AT&T; &#65;&#66;C</p></body></html>"},
    // Both words, but apart.
    {"b.htm", "<html><head><title>Apart</title></head><body>green leaves and tea</body></html>"},
    // Excluded by its robots tag.
    {"c.htm", "<html><head><title>Hidden</title><META name=\"ROBOTS\" content=\"NOINDEX\"></head>"
              "<body>green tea</body></html>"},
    // No title; capitals; long enough to be stored compressed.
    {"d.htm", "<html><body>GREEN TEA<!-- " + std::string(2000, '-') + " --> x</body></html>"},
    // A frameset.
    {"e.html", "<html><head><title>Frames</title></head><frameset cols=\"50%,50%\"><frame src=\"a.htm\">"
               "<noframes>green tea</noframes></frameset></html>"},
    // Keywords; a non-breaking space.
    {"g.htm", "<html><head><title>Oolong &amp; more</title><META NAME=\"Keywords\" CONTENT=\"oolong, green tea\">"
              "</head><body>green&nbsp;tea</body></html>"},
    // Letters beyond ASCII in either case, and a raw placeholder byte.
    {"u.htm", "<html><head><title>\xC3\xA4rger &auml;</title></head><body>\xC3\x84rger und \xC3\xA4rger, "
              "\xCE\xB1\xCE\xB2\xCE\xB3 \xD0\xBD\xD0\xB5\xD1\x82, caf&eacute; \x01tag\x02</body></html>"},
    // Not an HTML page.
    {"notes.txt", "green tea"},
    // A page with nothing but tags, and an empty page.
    {"sub/tags.htm", "<html><head></head><body></body></html>"},
    {"sub/empty.htm", ""},
    {"sub/z.htm", "<html><head><title>aardvark</title></head><body>nothing here</body></html>"},
    // GBK that says so (绿茶 &amp; 价格, title 茶叶), and GBK that says
    // nothing, which is searched as its bytes.
    {"gb.htm", "<html><head><meta charset=\"gb2312\"><title>\xB2\xE8\xD2\xB6</title></head><body>"
               "\xC2\xCC\xB2\xE8 &amp; \xBC\xDB\xB8\xF1</body></html>"},
    {"sub/gbk-plain.htm", "<html><head><title>plain</title></head><body>\xC2\xCC\xB2\xE8</body></html>"},
};

const std::vector<std::string> kSearchTerms = {
    "tea", "green tea", "GREEN TEA", "Green", "lantern", "foobar", "foo bar", "t", "x", "ea", "e ", " ",
    "<b>", "<B>", "&", "AT&T", "ABC", "&amp;", "steeped.", "zz", "nothing here", "oolong", "home",
    "\xC3\xA4rger", "\xC3\x84RGER", "\xC3\xA4", "\xCE\x91\xCE\x92\xCE\x93", "\xD0\x9D\xD0\x95\xD0\xA2",
    "CAF\xC3\x89", "\xC2\xA0", "green\xC2\xA0tea", "<tag>", "tag", "\x01tag", "welcome to the tea shop",
    "绿茶", "绿茶 & 价格", "茶叶", "\xC2\xCC\xB2\xE8",
};

SearchSite::SearchSite(bool optimize, bool searchIndex)
    : CompiledSite(kSearchPages, Optimized(optimize), searchIndex), presentation(ReadDirectoryBlock(output)) {}

SearchRequest RequestOver(const Presentation& presentation, const std::string& path, const std::string& term,
                          SearchMode mode, unsigned workers) {
    SearchRequest r;
    r.term = term;
    r.mode = mode;
    r.entries = presentation.directory;
    r.presentationPath = path;
    r.madeOnWindows = presentation.madeOnWindows;
    r.workers = workers;
    return r;
}

SearchRequest SearchSite::request(const std::string& term, SearchMode mode, bool optimize, bool sort,
                                  unsigned workers) const {
    SearchRequest r = RequestOver(presentation, output, term, mode, workers);
    r.optimizeSearching = optimize;
    r.sortSearch = sort;
    return r;
}

SearchOutcome SearchToTheEnd(const SearchRequest& request) {
    const std::atomic<bool> stop{false};
    return RunSearch(request, nullptr, stop);
}

void ExpectSameOutcome(const SearchOutcome& plain, const SearchOutcome& other, const std::string& what) {
    EXPECT_EQ(other.hits, plain.hits) << what;
    EXPECT_EQ(other.sorted, plain.sorted) << what;
    EXPECT_EQ(other.stopped, plain.stopped) << what;
    EXPECT_EQ(other.error, plain.error) << what;
    EXPECT_EQ(other.pageCount, plain.pageCount) << what;
    EXPECT_EQ(other.processedCount, plain.processedCount) << what;
}

}  // namespace quillora::test
