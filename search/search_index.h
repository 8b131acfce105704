// What a search keeps of the pages it has read, so that later searches of the
// same presentation test them in memory instead of expanding them again.
//
// For every page read, the index keeps the text an all-text search looks in,
// already prepared (entities decoded, tags removed, upper-cased), the title,
// keywords and the two flags that the page text gives, and a small filter of
// the text's letters, letter pairs and letter triples: a term whose pairs or
// triples are not all in a page's filter is not in that page, so only the
// candidate pages are searched. The pages are prepared on a thread of the
// index's own, after the search that read them has handed them over, so the
// search that reads them is not slowed; a search that starts before that is
// done reads the pages not yet prepared, with the same results.
//
// The memory the index keeps is bounded: pages that do not fit are not kept
// and are read again by every search.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "archive/presentation.h"

namespace quillora {

// Identifies an item by where it lies and how: equal keys, equal bytes.
std::uint64_t PageKey(const TCompDef& entry);

// Bit sets of the hashed letter pairs and triples of a text (and the exact
// set of its bytes).
class NgramFilter {
public:
    NgramFilter() = default;
    explicit NgramFilter(std::string_view text);
    // False when the text cannot contain `term`; true when it may.
    bool MayContain(std::string_view term) const;
    std::size_t bytes() const { return (pairs_.size() + triples_.size()) * sizeof(std::uint64_t) + sizeof bytes_; }

private:
    std::uint64_t bytes_[4] = {};
    std::vector<std::uint64_t> pairs_;    // a power of two of bits
    std::vector<std::uint64_t> triples_;  // a power of two of bits
};

// One page as the index keeps it.
struct CachedPage {
    // PrepareSearchText(DecodeEntities(page text)): an all-text search finds a
    // term exactly when this contains SearchUpperCase(term).
    std::string searchText;
    std::string title;     // ExtractTitle(page text)
    std::string keywords;  // ExtractKeywords(page text)
    bool noIndex = false;  // IsNoIndex(page text)
    bool frameset = false; // IsFrameset(page text)
    NgramFilter filter;

    static CachedPage FromPageText(std::string_view pageText);
    // `upperTerm` is SearchUpperCase of a non-empty term.
    bool Contains(std::string_view upperTerm) const;
    std::size_t bytes() const;
};

// The pages prepared so far; never changes once made.
class PageCache {
public:
    const CachedPage* Find(const TCompDef& entry) const;
    std::size_t size() const { return pages_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    friend class SearchIndex;
    std::unordered_map<std::uint64_t, std::shared_ptr<const CachedPage>> pages_;
    std::size_t bytes_ = 0;
};

// The memory a search index keeps when nothing else says: 256 MB, or the
// megabytes the environment variable QUILLORA_SEARCH_CACHE_MB names.
std::size_t DefaultSearchIndexBudget();

class SearchIndex {
public:
    explicit SearchIndex(std::size_t budgetBytes = DefaultSearchIndexBudget());
    // Stops preparing and waits for the index's thread.
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // The pages prepared so far.
    std::shared_ptr<const PageCache> Snapshot() const;
    // How many more bytes of page text the index takes (pages handed over
    // and not yet prepared count as well).
    std::size_t Room() const;
    // Pages a search has read and let go: (PageKey, entry) of the
    // presentation at `presentationPath` (`madeOnWindows` as the
    // PageReader takes it), `textBytes` of text in all.
    // Returns at once; the index's thread reads them again and prepares
    // them, leaving out a page that cannot be read.
    void AddUnread(const std::string& presentationPath, bool madeOnWindows, std::vector<std::pair<std::uint64_t, TCompDef>> pages,
                   std::size_t textBytes);
    // Waits until every page handed over is prepared (or left out).
    void WaitUntilPrepared();

private:
    void Prepare();

    const std::size_t budget_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<const PageCache> cache_;
    struct Batch {
        std::string presentationPath;  // where the pages lie
        bool madeOnWindows = false;
        std::vector<std::pair<std::uint64_t, TCompDef>> pages;
        std::size_t bytes = 0;
    };
    std::deque<Batch> pending_;
    std::size_t pendingBytes_ = 0;
    bool preparing_ = false;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace quillora
