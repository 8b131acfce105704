// The full-text index a compile stores: it rules out only pages that cannot
// hold the term, so a search with it gives exactly the outcome of reading
// every page, in every mode; a damaged index is refused or ignored, never
// trusted.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "archive/presentation.h"
#include "model/page_charset.h"
#include "search/html_text.h"
#include "search/search_index.h"
#include "search/searcher.h"
#include "search/stored_index.h"
#include "support/compiled_site.h"
#include "support/search_fixture.h"

using namespace quillora;
using namespace quillora::test;

namespace {

struct IndexedSite : SearchSite {
    std::shared_ptr<const StoredSearchIndex> index;

    explicit IndexedSite(bool optimize = false) : SearchSite(optimize, true) {
        std::string problem;
        index = OpenStoredIndex(output, presentation.values, &problem);
        if (!index) throw std::runtime_error("no stored index: " + problem);
    }

    SearchRequest request(const std::string& term, SearchMode mode, bool optimize, unsigned workers) const {
        return SearchSite::request(term, mode, optimize, false, workers);
    }

    const TCompDef& entry(const std::string& name) const {
        for (const auto& [key, e] : presentation.directory)
            if (key == CompiledSite::key(name)) return e;
        throw std::runtime_error("no entry " + name);
    }
};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// Every page that holds a term stays a candidate; a term of exactly three
// bytes is one triple, so its candidates are exactly the pages holding it.
TEST(StoredIndex, RulesOutOnlyPagesThatCannotHoldTheTerm) {
    const IndexedSite site;
    std::size_t ruledOut = 0;
    for (const std::string& term : kSearchTerms) {
        const std::string upper = SearchUpperCase(term);
        const auto candidates = site.index->Find(upper);
        if (upper.size() < 3) {
            EXPECT_FALSE(candidates) << "'" << term << "' is too short to narrow anything";
            continue;
        }
        ASSERT_TRUE(candidates) << term;
        for (const auto& [name, page] : kSearchPages) {
            if (!IsHtmlPage(name)) continue;
            const bool holds = FindInHtml(term, DecodeEntities(PageTextInUtf8(page, false)), false, true) != 0;
            const bool may = candidates->MayHold(site.entry(name));
            if (holds) {
                EXPECT_TRUE(may) << name << " holds '" << term << "' but was ruled out";
            }
            if (upper.size() == 3) {
                EXPECT_EQ(may, holds) << name << ": '" << term << "'";
            }
            if (!may) ++ruledOut;
        }
    }
    EXPECT_GT(ruledOut, 50u);  // the index does narrow
}

// Every term in every mode, stored values or not, one worker or several,
// with and without the in-memory index: the outcome of reading every page.
TEST(StoredIndex, SearchesGiveTheOutcomeOfReadingEveryPage) {
    for (const bool optimize : {false, true}) {
        const IndexedSite site(optimize);
        for (const unsigned workers : {1u, 3u}) {
            for (const SearchMode mode : {SearchMode::TitlesOnly, SearchMode::KeywordsOnly, SearchMode::AllText}) {
                auto memory = std::make_shared<SearchIndex>();
                for (const std::string& term : kSearchTerms) {
                    const std::string what = "'" + term + "' mode " + std::to_string(static_cast<int>(mode)) +
                                             (optimize ? " optimized" : "") + " workers " + std::to_string(workers);
                    SearchRequest request = site.request(term, mode, optimize, workers);
                    const SearchOutcome plain = SearchToTheEnd(request);
                    request.storedIndex = site.index;
                    const SearchOutcome stored = SearchToTheEnd(request);
                    ExpectSameOutcome(plain, stored, what);
                    if (mode != SearchMode::AllText) {
                        EXPECT_EQ(stored.ruledOut, 0) << what;
                    }
                    request.index = memory;
                    ExpectSameOutcome(plain, SearchToTheEnd(request), what + " with the in-memory index");
                    memory->WaitUntilPrepared();
                }
            }
        }
    }
    // A rare term reads only the page that holds it.
    const IndexedSite site;
    SearchRequest request = site.request("aardvark", SearchMode::AllText, false, 1);
    request.storedIndex = site.index;
    const SearchOutcome outcome = SearchToTheEnd(request);
    EXPECT_EQ(outcome.hits.size(), 1u);
    EXPECT_EQ(outcome.ruledOut, outcome.pageCount - 1);
}

// Damage to the header or the tables is refused when the index is opened;
// damage inside a postings list is found when it is read, and the search
// then reads every page. The directory block refuses an index outside the file.
TEST(StoredIndex, DamagedIndexIsRefusedOrIgnored) {
    const IndexedSite site;
    const std::uint32_t offset = site.presentation.values.searchIndexOffset;
    const std::uint32_t size = site.presentation.values.searchIndexSize;
    const std::vector<std::uint8_t> good = ReadAll(site.output);
    ASSERT_GE(good.size(), std::size_t{offset} + size);
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t{good[offset + at]} | std::uint32_t{good[offset + at + 1]} << 8 |
               std::uint32_t{good[offset + at + 2]} << 16 | std::uint32_t{good[offset + at + 3]} << 24;
    };
    const std::uint32_t pages = u32(8), triples = u32(12);
    const std::size_t table = 32 + 12 * std::size_t{pages};
    ASSERT_GE(triples, 2u);

    struct Case {
        const char* what;
        std::size_t at;  // within the index
        std::uint32_t value;
    };
    const Case refused[] = {
        {"signature", 0, 0x58534C52},
        {"version", 4, 3},
        {"page count", 8, pages + 1},
        {"triple count", 12, 0x7FFFFFFF},
        {"total size", 20, size + 1},
        {"triple order", table + 12, u32(table)},
        {"postings offset", table + 4, 0xFFFFFFF0},
        {"postings count", table + 8, pages + 1},
    };
    const std::string damaged = site.dir.file("damaged.qv");
    for (const Case& c : refused) {
        std::vector<std::uint8_t> bytes = good;
        PutU32(bytes, offset + c.at, c.value);
        WriteAll(damaged, bytes);
        EXPECT_THROW(StoredSearchIndex::Open(damaged, offset, size), StreamError) << c.what;
        std::string problem;
        EXPECT_EQ(OpenStoredIndex(damaged, site.presentation.values, &problem), nullptr) << c.what;
        EXPECT_NE(problem.find("search index"), std::string::npos) << c.what << ": " << problem;
    }
    EXPECT_THROW(StoredSearchIndex::Open(site.output, offset, static_cast<std::uint32_t>(good.size())), StreamError);

    // An index of version 1 holds the triples of GBK pages' bytes, not of
    // their text: whole, and not used.
    {
        std::vector<std::uint8_t> bytes = good;
        PutU32(bytes, offset + 4, 1);
        WriteAll(damaged, bytes);
        EXPECT_THROW(StoredSearchIndex::Open(damaged, offset, size), EEarlierStoredIndex);
        std::string problem;
        EXPECT_EQ(OpenStoredIndex(damaged, site.presentation.values, &problem), nullptr);
        EXPECT_NE(problem.find("earlier version"), std::string::npos) << problem;
    }

    // Every postings list made unreadable: each gap byte says "more follows".
    std::vector<std::uint8_t> bytes = good;
    const std::size_t postings = offset + table + 12 * std::size_t{triples};
    for (std::size_t at = postings; at < std::size_t{offset} + size; ++at) bytes[at] = 0xFF;
    WriteAll(damaged, bytes);
    const auto index = StoredSearchIndex::Open(damaged, offset, size);
    EXPECT_THROW(index->Verify(), StreamError);
    EXPECT_NO_THROW(site.index->Verify());
    for (const char* term : {"tea", "green tea", "aardvark", "zzz"}) {
        SearchRequest request = site.request(term, SearchMode::AllText, false, 1);
        const SearchOutcome plain = SearchToTheEnd(request);
        request.storedIndex = index;
        const SearchOutcome outcome = SearchToTheEnd(request);
        ExpectSameOutcome(plain, outcome, std::string("damaged postings: ") + term);
        if (std::string(term) != "zzz") {
            EXPECT_EQ(outcome.ruledOut, 0) << term;
        }
    }
}

// The index lies after the last item and before the directory block, where
// no directory entry reaches; switched off, the compile writes none.
TEST(StoredIndex, LiesBetweenTheItemsAndTheDirectoryBlock) {
    const IndexedSite site;
    std::uint64_t itemsEnd = 0;
    for (const auto& [key, entry] : site.presentation.directory)
        itemsEnd = std::max<std::uint64_t>(itemsEnd, std::uint64_t{entry.offset} + entry.storedSize);
    EXPECT_EQ(site.presentation.values.searchIndexOffset, itemsEnd);
    EXPECT_EQ(site.index->pageCount(), 13u);  // every HTML page

    const CompiledSite plain(kSearchPages);
    const Presentation p = ReadDirectoryBlock(plain.output);
    EXPECT_EQ(p.values.searchIndexSize, 0u);
    EXPECT_EQ(OpenStoredIndex(plain.output, p.values), nullptr);
}

// A presentation cut short while it is searched (a copy being written over
// it): the index was read when opened, so the search goes on with it and
// reports the pages it cannot read; nothing ends the program.
TEST(StoredIndex, APresentationCutShortWhileSearchedIsNoSignal) {
    const IndexedSite site;
    const std::string copy = site.dir.file("shrinking.qv");
    std::filesystem::copy_file(site.output, copy);
    std::string problem;
    const auto index = OpenStoredIndex(copy, site.presentation.values, &problem);
    ASSERT_TRUE(index) << problem;
    std::uint32_t firstItem = site.presentation.values.searchIndexOffset;
    for (const auto& [key, entry] : site.presentation.directory) firstItem = std::min(firstItem, entry.offset);
    std::filesystem::resize_file(copy, firstItem + 1);
    SearchRequest request = RequestOver(site.presentation, copy, "green tea", SearchMode::AllText, 1);
    request.storedIndex = index;
    const SearchOutcome outcome = SearchToTheEnd(request);
    EXPECT_FALSE(outcome.error.empty()) << "pages past the new end cannot be read";
    EXPECT_TRUE(index->Find(SearchUpperCase("green tea")).has_value());
    // Opened after the cut, the index is refused, not mapped past the end.
    EXPECT_EQ(OpenStoredIndex(copy, site.presentation.values, &problem), nullptr);
}
