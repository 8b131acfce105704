// The search index: a search that tests the pages kept in memory gives
// exactly what the searcher gives reading every page, for every mode, term
// and option; and the index keeps what its budget allows.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "archive/presentation.h"
#include "search/html_text.h"
#include "search/result_page.h"
#include "search/search_index.h"
#include "search/searcher.h"
#include "support/compiled_site.h"
#include "support/search_fixture.h"

namespace fs = std::filesystem;
using namespace quillora;
using namespace quillora::test;

namespace {

std::string Describe(const std::string& term, SearchMode mode, bool optimize, bool sort, unsigned workers) {
    return "term '" + term + "' mode " + std::to_string(static_cast<int>(mode)) + (optimize ? " optimized" : "") +
           (sort ? " sorted" : "") + " workers " + std::to_string(workers);
}

const SearchMode kModes[] = {SearchMode::TitlesOnly, SearchMode::KeywordsOnly, SearchMode::AllText};

}  // namespace

// The prepared text holds a term exactly where FindInHtml finds it.
TEST(SearchIndex, PreparedTextAgreesWithFindInHtml) {
    for (const auto& [name, page] : kSearchPages) {
        const std::string decoded = DecodeEntities(page);
        const CachedPage cached = CachedPage::FromPageText(page);
        for (const std::string& term : kSearchTerms) {
            const bool found = FindInHtml(term, decoded, false, true) != 0;
            EXPECT_EQ(cached.Contains(SearchUpperCase(term)), found) << name << ": '" << term << "'";
        }
        EXPECT_EQ(cached.title, ExtractTitle(page)) << name;
        EXPECT_EQ(cached.keywords, ExtractKeywords(page)) << name;
        EXPECT_EQ(cached.noIndex, IsNoIndex(page)) << name;
        EXPECT_EQ(cached.frameset, IsFrameset(page)) << name;
    }
}

// Every term in every mode, with and without the stored values, sorted or
// not, one worker or several: the search that fills the index and every
// later one give the plain searcher's outcome.
TEST(SearchIndex, SearchesGiveTheSearchersOutcome) {
    for (const bool optimize : {false, true}) {
        const SearchSite site(optimize);
        for (const bool sort : {false, true}) {
            for (const unsigned workers : {1u, 3u}) {
                for (const SearchMode mode : kModes) {
                    auto index = std::make_shared<SearchIndex>();
                    bool first = true;
                    for (const std::string& term : kSearchTerms) {
                        const std::string what = Describe(term, mode, optimize, sort, workers);
                        SearchRequest request = site.request(term, mode, optimize, sort, workers);
                        const SearchOutcome plain = SearchToTheEnd(request);
                        request.index = index;
                        ExpectSameOutcome(plain, SearchToTheEnd(request), what + (first ? " (filling)" : ""));
                        index->WaitUntilPrepared();
                        first = false;
                    }
                }
            }
        }
    }
}

// Once the pages are kept, an all-text search reads nothing: it works with
// the presentation file gone.
TEST(SearchIndex, LaterSearchesReadNoPage) {
    const SearchSite site(false);
    auto index = std::make_shared<SearchIndex>();
    SearchRequest request = site.request("tea", SearchMode::AllText, false, false, 1);
    request.index = index;
    const SearchOutcome before = SearchToTheEnd(request);
    index->WaitUntilPrepared();
    EXPECT_EQ(index->Snapshot()->size(), static_cast<std::size_t>(before.pageCount));

    fs::rename(site.output, site.output + ".gone");
    for (const SearchMode mode : kModes) {
        request.mode = mode;
        request.term = "green tea";
        SearchRequest plain = request;
        plain.index = nullptr;
        plain.presentationPath = site.output + ".gone";
        const SearchOutcome indexed = SearchToTheEnd(request);
        EXPECT_EQ(indexed.error, "") << static_cast<int>(mode);
        EXPECT_EQ(indexed.fromIndex, indexed.pageCount) << static_cast<int>(mode);
        ExpectSameOutcome(SearchToTheEnd(plain), indexed, "mode " + std::to_string(static_cast<int>(mode)));
    }
    fs::rename(site.output + ".gone", site.output);
}

// A search limited to earlier results, and a search that stops after its
// first hit, keep exactly what the searcher keeps.
TEST(SearchIndex, NarrowingAndStoppingAsTheSearcher) {
    const SearchSite site(false);
    auto index = std::make_shared<SearchIndex>();
    SearchRequest all = site.request("tea", SearchMode::AllText, false, false, 1);
    all.index = index;
    const SearchOutcome earlier = SearchToTheEnd(all);
    index->WaitUntilPrepared();
    ASSERT_GE(earlier.hits.size(), 3u);

    std::vector<TLocationObject> results;
    for (const SearchHit& hit : earlier.hits) results.push_back(hit.location);
    for (const char* term : {"green", "green tea", "shop", "t"}) {
        SearchRequest narrowed = site.request(term, SearchMode::AllText, false, false, 1);
        narrowed.entries = NarrowedEntries(site.presentation.directory, results);
        const SearchOutcome plain = SearchToTheEnd(narrowed);
        narrowed.index = index;
        ExpectSameOutcome(plain, SearchToTheEnd(narrowed), std::string("narrowed to the results of tea: ") + term);
    }

    // Stops as soon as the first hit is reported.
    struct StopAtFirstHit : SearchListener {
        std::atomic<bool>& stop;
        explicit StopAtFirstHit(std::atomic<bool>& s) : stop(s) {}
        void HitFound(const SearchHit&) override { stop.store(true); }
    };
    for (const unsigned workers : {1u, 3u}) {
        SearchRequest request = site.request("tea", SearchMode::AllText, false, true, workers);
        std::atomic<bool> stopPlain{false}, stopIndexed{false};
        StopAtFirstHit plainListener(stopPlain), indexedListener(stopIndexed);
        const SearchOutcome plain = RunSearch(request, &plainListener, stopPlain);
        request.index = index;
        const SearchOutcome indexed = RunSearch(request, &indexedListener, stopIndexed);
        EXPECT_TRUE(plain.stopped);
        EXPECT_EQ(plain.hits.size(), 1u);
        ExpectSameOutcome(plain, indexed, "stopped at the first hit, workers " + std::to_string(workers));
    }
}

// The index keeps no more than its budget; the pages it leaves out are read
// again, with the same outcome.
TEST(SearchIndex, BudgetBoundsWhatIsKept) {
    const SearchSite site(false);
    std::size_t onePage = 0;
    for (const auto& [name, page] : kSearchPages) onePage = std::max(onePage, CachedPage::FromPageText(page).bytes());
    for (const std::size_t budget : {std::size_t{0}, onePage * 2, std::size_t{1} << 30}) {
        auto index = std::make_shared<SearchIndex>(budget);
        for (const char* term : {"tea", "green tea", "x", "\xC3\xA4rger"}) {
            SearchRequest request = site.request(term, SearchMode::AllText, false, false, 1);
            const SearchOutcome plain = SearchToTheEnd(request);
            request.index = index;
            ExpectSameOutcome(plain, SearchToTheEnd(request), "budget " + std::to_string(budget) + ": " + term);
            index->WaitUntilPrepared();
            EXPECT_LE(index->Snapshot()->bytes(), budget);
        }
        const std::size_t kept = index->Snapshot()->size();
        if (budget == 0) {
            EXPECT_EQ(kept, 0u);
        } else if (budget == onePage * 2) {
            EXPECT_TRUE(kept >= 1 && kept <= 2) << kept;
        } else {
            EXPECT_EQ(kept, 13u);  // every HTML page
        }
    }
}
