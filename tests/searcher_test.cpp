// The full-text search against a small site compiled with the real compile
// pipeline: the three modes, exclusion, frameset flags, titles, sorting,
// stopping and errors, each with one worker and with several.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "archive/presentation.h"
#include "search/result_page.h"
#include "search/searcher.h"
#include "support/compiled_site.h"
#include "support/search_fixture.h"
#include "support/windows_fixture.h"

namespace fs = std::filesystem;
using namespace quillora;
using namespace quillora::test;

namespace {

// The fixture site. Comments say what each page is there to show.
const std::map<std::string, std::string> kPages = {
    // The term "lantern" lies only inside a tag; "tea" is in the text.
    {"index.htm", "<html><head><title>Home</title></head><body>Welcome to the tea "
                  "<a href=\"lantern.htm\" class=\"lantern\">shop</a>.</body></html>"},
    // Entities in the title are decoded; two words with one space.
    {"a.htm", "<html><head><TITLE>Green &amp; Black</TITLE></head><body><p>Green tea is steeped.</p></body></html>"},
    // Both words, but apart; a tag joins "foo" and "bar".
    {"b.htm", "<html><head><title>Apart</title></head><body>green leaves and tea; foo<br>bar</body></html>"},
    // Excluded by its robots tag, though the text matches.
    {"c.htm", "<html><head><title>Hidden</title><META name=\"ROBOTS\" content=\"NOINDEX\"></head>"
              "<body>green tea</body></html>"},
    // No title: listed under its path. Capitals match lower-case terms.
    // Long enough to be stored compressed.
    {"d.htm", "<html><body>GREEN TEA<!-- " + std::string(2000, '-') + " --></body></html>"},
    // A frameset page with the term in its noframes text.
    {"e.html", "<html><head><title>Frames</title></head><frameset cols=\"50%,50%\"><frame src=\"a.htm\">"
               "<noframes>green tea</noframes></frameset></html>"},
    // Keywords only; a non-breaking space is not a space.
    {"g.htm", "<html><head><title>Oolong &amp; more</title><META NAME=\"Keywords\" CONTENT=\"oolong, green tea\">"
              "</head><body>green&nbsp;tea</body></html>"},
    // Not an HTML page: never searched.
    {"notes.txt", "green tea"},
    // Nothing to find; sorts between the others.
    {"sub/z.htm", "<html><head><title>aardvark</title></head><body>nothing here</body></html>"},
};

struct Site : CompiledSite {
    Presentation presentation;

    Site() : Site(kPages) {}
    explicit Site(const std::map<std::string, std::string>& pages)
        : CompiledSite(pages), presentation(ReadDirectoryBlock(output)) {}

    SearchRequest request(const std::string& term, SearchMode mode, unsigned workers = 1) const {
        return RequestOver(presentation, output, term, mode, workers);
    }
};

const Site& fixture() {
    static const Site site;
    return site;
}

// Records what the listener is told.
struct Recorder : SearchListener {
    int started = -1;
    std::vector<int> progress;
    std::vector<SearchHit> hits;
    int ended = 0;
    SearchOutcome outcome;
    void ProgressStarted(int n) override { started = n; }
    void ProgressChanged(int n) override { progress.push_back(n); }
    void HitFound(const SearchHit& hit) override { hits.push_back(hit); }
    void SearchEnded(const SearchOutcome& o) override {
        ++ended;
        outcome = o;
    }
};

SearchOutcome search(const SearchRequest& request) {
    const std::atomic<bool> stop{false};
    return RunSearch(request, nullptr, stop);
}

std::vector<std::string> locations(const SearchOutcome& outcome) {
    std::vector<std::string> out;
    for (const auto& hit : outcome.hits) out.push_back(hit.location.location);
    return out;
}

const unsigned kWorkerCounts[] = {1, 3};

}  // namespace

TEST(Searcher, ModesFindWhatTheirTextHolds) {
    const Site& site = fixture();
    struct Case {
        const char* what;
        std::string term;
        SearchMode mode;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a term only inside a tag is not found", "lantern", SearchMode::AllText, {}},
        {"text outside tags is", "welcome to", SearchMode::AllText, {site.key("index.htm")}},
        {"two words match only with one ordinary space between them", "green tea", SearchMode::AllText,
         {site.key("a.htm"), site.key("d.htm"), site.key("e.html")}},
        {"words apart are no hit", "leaves tea", SearchMode::AllText, {}},
        {"a tag joins the words beside it", "foobar", SearchMode::AllText, {site.key("b.htm")}},
        {"case does not count", "gReEn TeA", SearchMode::AllText,
         {site.key("a.htm"), site.key("d.htm"), site.key("e.html")}},
        {"titles are decoded before the test", "green & black", SearchMode::TitlesOnly, {site.key("a.htm")}},
        {"titles only ignores the body", "steeped", SearchMode::TitlesOnly, {}},
        {"keywords only", "oolong", SearchMode::KeywordsOnly, {site.key("g.htm")}},
        {"keywords only ignores titles", "home", SearchMode::KeywordsOnly, {}},
        {"an excluded page is no hit by its title either", "hidden", SearchMode::TitlesOnly, {}},
        {"an empty term finds nothing", "", SearchMode::AllText, {}},
        {"a term is matched with its spaces", " tea is", SearchMode::AllText, {site.key("a.htm")}},
        {"a space before a tag stays", "tea shop", SearchMode::AllText, {site.key("index.htm")}},
    };
    for (const Case& c : cases) {
        for (const unsigned workers : kWorkerCounts) {
            const SearchOutcome outcome = search(site.request(c.term, c.mode, workers));
            EXPECT_EQ(locations(outcome), c.expected) << c.what << " (" << workers << " workers)";
            EXPECT_TRUE(outcome.error.empty()) << outcome.error;
            EXPECT_EQ(outcome.pageCount, 8) << "every .htm and .html page, no other file";
            EXPECT_EQ(outcome.processedCount, 8);
        }
    }
}

TEST(Searcher, HitsCarryDecodedTitlesPathsAndFramesetFlags) {
    const Site& site = fixture();
    for (const bool optimize : {false, true}) {
        SearchRequest request = site.request("green tea", SearchMode::AllText, 2);
        request.optimizeSearching = optimize;
        const SearchOutcome outcome = search(request);
        const std::vector<SearchHit> expected = {
            {"Green & Black", {site.key("a.htm"), 0}},
            {site.key("d.htm"), {site.key("d.htm"), 0}},
            {"Frames", {site.key("e.html"), 1}},
        };
        EXPECT_EQ(outcome.hits, expected) << "optimize " << optimize;
    }
}

TEST(Searcher, OptimizedSearchesUseWhatTheCompilerStored) {
    const Site& site = fixture();
    SearchRequest request = site.request("renamed", SearchMode::TitlesOnly);
    request.optimizeSearching = true;
    for (auto& [name, entry] : request.entries) {
        if (name == site.key("sub/z.htm")) entry.title = "Renamed &amp; stored";
        if (name == site.key("c.htm")) entry.title = "renamed but excluded";
        if (name == site.key("index.htm")) {
            entry.title = "renamed frameset";
            entry.frameset = true;
        }
    }
    // A titles-only search with stored values reads no item: the file need not exist.
    request.presentationPath = site.dir.file("missing.qv");
    SearchOutcome outcome = search(request);
    EXPECT_EQ(outcome.hits, (std::vector<SearchHit>{{"renamed frameset", {site.key("index.htm"), 1}},
                                                   {"Renamed & stored", {site.key("sub/z.htm"), 0}}}));
    EXPECT_TRUE(outcome.error.empty()) << outcome.error;

    // The stored no-index flag excludes a page whose text would match.
    request = site.request("steeped", SearchMode::AllText);
    request.optimizeSearching = true;
    for (auto& [name, entry] : request.entries) {
        if (name == site.key("a.htm")) entry.noIndex = true;
    }
    EXPECT_TRUE(search(request).hits.empty());
    request.optimizeSearching = false;  // read from the page, the flag is not there
    EXPECT_EQ(search(request).hits.size(), 1u);

    // Without stored values the same titles search must read pages.
    request = site.request("home", SearchMode::TitlesOnly);
    request.presentationPath = site.dir.file("missing.qv");
    outcome = search(request);
    EXPECT_TRUE(outcome.hits.empty());
    EXPECT_NE(outcome.error.find("missing.qv"), std::string::npos) << outcome.error;
}

// A term typed in UTF-8 finds GBK pages: in our presentations those that say
// they are GBK, in presentations made on Windows also those that say
// nothing. Titles come out in UTF-8, stored or read.
TEST(Searcher, GbkPagesAreFoundByTermsTypedInUtf8) {
    // 绿茶的价格 in GBK; 茶叶 the title.
    const std::string gbkText = "\xC2\xCC\xB2\xE8\xB5\xC4\xBC\xDB\xB8\xF1";
    const std::string gbkTitle = "\xB2\xE8\xD2\xB6";
    const Site own(std::map<std::string, std::string>{
        {"index.htm", "<html><head><meta charset=\"utf-8\"><title>首页</title></head><body>绿茶</body></html>"},
        {"gb.htm", "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                   "<title>" + gbkTitle + "</title></head><body>" + gbkText + "</body></html>"},
        {"plain.htm", "<html><head><title>x</title></head><body>" + gbkText + "</body></html>"},
    });
    for (const bool optimize : {false, true}) {
        SearchRequest request = own.request("绿茶", SearchMode::AllText);
        request.optimizeSearching = optimize;
        EXPECT_EQ(search(request).hits, (std::vector<SearchHit>{{"茶叶", {own.key("gb.htm"), 0}},
                                                                {"首页", {own.key("index.htm"), 0}}}))
            << "optimize " << optimize;
        request = own.request("茶叶", SearchMode::TitlesOnly);
        request.optimizeSearching = optimize;
        EXPECT_EQ(locations(search(request)), std::vector<std::string>{own.key("gb.htm")});
    }

    const test::WindowsPresentation windows;
    const Presentation presentation = ReadDirectoryBlock(windows.path);
    const std::string docs = test::WindowsPresentation::key("产品 guide/docs/");
    const auto find = [&](const std::string& term) {
        return search(RequestOver(presentation, windows.path, term, SearchMode::AllText, 2)).hits;
    };
    EXPECT_EQ(find("价格"), (std::vector<SearchHit>{{"第二页", {docs + "page2.htm", 0}}})) << "names no charset";
    EXPECT_EQ(find("第三页的说明"), (std::vector<SearchHit>{{"第三页", {docs + "第三页.htm", 0}}}));
}

TEST(Searcher, SortSearchOrdersByTitleWithoutRegardToCase) {
    const Site& site = fixture();
    for (const unsigned workers : kWorkerCounts) {
        SearchRequest request = site.request("e", SearchMode::TitlesOnly, workers);  // every title with an e
        request.sortSearch = true;
        Recorder recorder;
        const std::atomic<bool> stop{false};
        const SearchOutcome outcome = RunSearch(request, &recorder, stop);
        std::vector<std::string> titles;
        for (const auto& hit : outcome.hits) titles.push_back(hit.title);
        EXPECT_EQ(titles, (std::vector<std::string>{"Frames", "Green & Black", "Home", "Oolong & more"}));
        EXPECT_TRUE(outcome.sorted);
        // Hits arrive in directory order; the final order comes with the end.
        std::vector<std::string> arrived;
        for (const auto& hit : recorder.hits) arrived.push_back(hit.title);
        EXPECT_EQ(arrived, (std::vector<std::string>{"Green & Black", "Frames", "Oolong & more", "Home"}));
        EXPECT_EQ(recorder.outcome.hits, outcome.hits);
    }
}

// Sorted results read in the visitor's language, the same in the window
// and on the command line (both sort here).
TEST(Searcher, SortSearchOrdersInTheReadersLanguage) {
    std::map<std::string, std::string> pages;
    const std::vector<std::string> titles = {"Zebra", "中国", "Émile", "北京", "Emma", "上海"};
    for (std::size_t i = 0; i < titles.size(); ++i)
        pages[i == 0 ? "index.htm" : std::to_string(i) + ".htm"] = "<title>" + titles[i] + "</title><body>tea</body>";
    const Site site(pages);
    struct Case {
        const char* locale;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", {"北京", "上海", "中国", "Émile", "Emma", "Zebra"}},
        {"en_US.UTF-8", {"Émile", "Emma", "Zebra", "上海", "中国", "北京"}},
    };
    for (const Case& c : cases) {
        const ScopedLocaleEnv env(c.locale);
        SearchRequest request = site.request("tea", SearchMode::AllText, 3);
        request.sortSearch = true;
        std::vector<std::string> found;
        for (const auto& hit : search(request).hits) found.push_back(hit.title);
        EXPECT_EQ(found, c.order) << c.locale;
    }
}

TEST(Searcher, ListenerHearsProgressHitsAndOneEnd) {
    const Site& site = fixture();
    for (const unsigned workers : kWorkerCounts) {
        Recorder recorder;
        const std::atomic<bool> stop{false};
        RunSearch(site.request("tea", SearchMode::AllText, workers), &recorder, stop);
        EXPECT_EQ(recorder.started, 8);
        ASSERT_FALSE(recorder.progress.empty());
        EXPECT_EQ(recorder.progress.back(), 8);
        EXPECT_TRUE(std::is_sorted(recorder.progress.begin(), recorder.progress.end()));
        EXPECT_EQ(recorder.ended, 1);
        EXPECT_EQ(recorder.hits, recorder.outcome.hits);
        EXPECT_FALSE(recorder.outcome.stopped);
    }
    // A list without pages: maximum 0, no hits.
    SearchRequest request = fixture().request("tea", SearchMode::AllText);
    request.entries.clear();
    Recorder recorder;
    const std::atomic<bool> stop{false};
    RunSearch(request, &recorder, stop);
    EXPECT_EQ(recorder.started, 0);
    EXPECT_TRUE(recorder.outcome.hits.empty());
    EXPECT_EQ(recorder.ended, 1);
}

// Stopping keeps exactly the hits of the pages tested before the stop, in
// order (and sorted when asked), whatever the number of workers.
TEST(Searcher, StopKeepsTheHitsFoundSoFar) {
    const Site& site = fixture();
    struct StopAtFirstHit : Recorder {
        std::atomic<bool>* stop = nullptr;
        void HitFound(const SearchHit& hit) override {
            Recorder::HitFound(hit);
            stop->store(true);
        }
    };
    for (const unsigned workers : kWorkerCounts) {
        std::atomic<bool> stop{false};
        StopAtFirstHit recorder;
        recorder.stop = &stop;
        SearchRequest request = site.request("green tea", SearchMode::AllText, workers);
        request.sortSearch = true;
        const SearchOutcome outcome = RunSearch(request, &recorder, stop);
        EXPECT_EQ(locations(outcome), std::vector<std::string>{site.key("a.htm")}) << workers;
        EXPECT_TRUE(outcome.stopped);
        EXPECT_TRUE(outcome.sorted);
        EXPECT_EQ(outcome.processedCount, 1);  // a.htm is the first page in directory order
        EXPECT_EQ(recorder.progress.back(), 1);
        EXPECT_EQ(recorder.ended, 1);

        std::atomic<bool> early{true};
        const SearchOutcome none = RunSearch(site.request("green tea", SearchMode::AllText, workers), nullptr, early);
        EXPECT_TRUE(none.hits.empty());
        EXPECT_EQ(none.processedCount, 0);
    }
}

// A page that cannot be read ends the search there; the hits before it stay.
TEST(Searcher, DamagedItemEndsTheSearchAfterTheHitsBeforeIt) {
    const Site& site = fixture();
    for (const unsigned workers : kWorkerCounts) {
        SearchRequest request = site.request("green tea", SearchMode::AllText, workers);
        for (auto& [name, entry] : request.entries) {
            if (name == site.key("e.html")) entry.offset = 0xFFFFFF00u;
            if (name == site.key("d.htm")) entry.storedSize -= 3;  // the item is cut short
        }
        const SearchOutcome outcome = search(request);
        EXPECT_EQ(locations(outcome), std::vector<std::string>{site.key("a.htm")}) << workers;
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_FALSE(outcome.stopped);
        EXPECT_EQ(outcome.processedCount, 3);  // a.htm, b.htm, c.htm
    }
}

// Many pages, many workers: the same hits in the same order as one worker.
TEST(Searcher, WorkersGiveTheSameOutcomeAsOne) {
    std::map<std::string, std::string> pages = {{"index.htm", "<title>start</title>"}};
    for (int i = 0; i < 150; ++i) {
        const std::string body = (i % 7 == 0 || i % 11 == 0) ? "the kettle is on" : "nothing";
        pages["p" + std::to_string(1000 + i) + ".htm"] =
            "<title>page " + std::to_string(i % 13) + "</title><body>" + body + std::string(3000, 'x') + "</body>";
    }
    const Site site(pages);
    const SearchOutcome one = search(site.request("KETTLE", SearchMode::AllText, 1));
    ASSERT_EQ(one.hits.size(), 34u);
    for (const unsigned workers : {2u, 4u, 9u}) {
        SearchRequest request = site.request("KETTLE", SearchMode::AllText, workers);
        EXPECT_EQ(search(request).hits, one.hits) << workers;
        request.sortSearch = true;
        SearchRequest sortedOne = site.request("KETTLE", SearchMode::AllText, 1);
        sortedOne.sortSearch = true;
        EXPECT_EQ(search(request).hits, search(sortedOne).hits) << workers;
    }
}

TEST(SearchThread, RunsInTheBackgroundAndStops) {
    const Site& site = fixture();
    Recorder recorder;
    {
        SearchThread thread(site.request("green tea", SearchMode::AllText, 2), recorder);
        thread.Start();
        thread.Join();
        EXPECT_TRUE(thread.finished());
    }
    EXPECT_EQ(recorder.ended, 1);
    EXPECT_EQ(recorder.outcome.hits.size(), 3u);

    Recorder stopped;
    {
        SearchThread thread(site.request("green tea", SearchMode::AllText, 2), stopped);
        thread.Stop();
        thread.Start();
    }  // the destructor waits
    EXPECT_EQ(stopped.ended, 1);
    EXPECT_TRUE(stopped.outcome.hits.empty());
}

TEST(ResultPage, CaptionsStatusAndNarrowing) {
    struct CaptionCase {
        std::string term, caption;
    };
    const CaptionCase captions[] = {
        {"", ""},
        {"0123456789", "0123456789"},
        {"0123456789a", "0123456789..."},
        {"绿茶绿茶绿茶绿茶绿茶", "绿茶绿茶绿茶绿茶绿茶"},
        {"绿茶绿茶绿茶绿茶绿茶绿", "绿茶绿茶绿茶绿茶绿茶..."},  // characters, not bytes
    };
    for (const auto& c : captions) EXPECT_EQ(ResultTabCaption(c.term), c.caption) << c.term;

    EXPECT_EQ(SearchStatusText("搜索", "dog", false, ""), "搜索: dog");
    EXPECT_EQ(SearchStatusText("搜索", "dog", true, "搜索: cat"), "搜索: dog (搜索: cat)");

    TCompDef second;
    second.offset = 7;
    const Directory directory = {{"/s/a.htm", {}}, {"/s/b.htm", {}}, {"/s/b.htm", second}, {"/s/c.htm", {}}};
    EXPECT_EQ(NarrowedEntries(directory, {}), directory) << "no results: the whole directory";
    const Directory narrowed =
        NarrowedEntries(directory, {{"/S/C.htm", 0}, {"/s/gone.htm", 0}, {"/s/b.HTM", 1}});
    ASSERT_EQ(narrowed.size(), 2u);
    EXPECT_EQ(narrowed[0].first, "/s/c.htm");
    EXPECT_EQ(narrowed[1].first, "/s/b.htm");
    EXPECT_EQ(narrowed[1].second.offset, 0u) << "the first of equal names";
    EXPECT_TRUE(NarrowedEntries(directory, {{"/s/gone.htm", 0}}).empty());
}
