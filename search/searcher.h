// The full-text search: goes through a list of directory entries, takes for
// every HTML page the text that the mode looks at, tests it against the term
// and reports every hit in list order.
//
// Pages are read and expanded on worker threads, each with its own read-only
// file handle and its own expander, one page at a time per worker. Whatever
// the number of workers, the outcome is that of testing the pages one after
// the other: hits arrive in list order, and a stop or an error ends the
// search after a prefix of the list, keeping exactly the hits of that prefix.
//
// Nothing here touches a window: the listener is called on the thread that
// runs the search, and the window hands its calls on to its own thread. It
// must not wait there for that thread: the window's thread may be the one
// waiting for the search to end (stopping it, or destroying its SearchThread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "archive/presentation.h"
#include "model/location_object.h"
#include "search/search_index.h"
#include "search/stored_index.h"

namespace quillora {

// The index of the search-where list.
enum class SearchMode : int { TitlesOnly = 0, KeywordsOnly = 1, AllText = 2 };

struct SearchHit {
    std::string title;         // entity-decoded; the archive path when the page has no title
    TLocationObject location;  // the entry's name and its frameset flag
    bool operator==(const SearchHit&) const = default;
};

inline constexpr unsigned kMaxSearchWorkers = 4;

struct SearchRequest {
    std::string term;  // matched as one string, as typed (not trimmed)
    SearchMode mode = SearchMode::AllText;
    Directory entries;             // searched in this order
    std::string presentationPath;  // the file the entries' items lie in
    bool madeOnWindows = false;    // its pages that name no charset are GBK (Presentation::madeOnWindows)
    bool optimizeSearching = false;  // use the titles, keywords and flags the compiler stored
    bool sortSearch = false;         // sort the results by title at the end (the user's order, TitleLess)
    // Threads that read and test pages; 0 takes one per core (at most
    // kMaxSearchWorkers). Searches that read no page use none.
    unsigned workers = 0;
    // Pages of this presentation kept from earlier searches: the search tests
    // those in memory and hands the pages it reads to the index. Results are
    // the same with and without.
    std::shared_ptr<SearchIndex> index;
    // The full-text index stored in the presentation, or null: an all-text
    // search then reads only the pages it does not rule out. Results are
    // the same with and without.
    std::shared_ptr<const StoredSearchIndex> storedIndex;
};

struct SearchOutcome {
    std::vector<SearchHit> hits;  // in result order: list order, or sorted
    bool sorted = false;          // SortSearch reordered them
    bool stopped = false;         // a stop request ended the search early
    std::string error;            // what ended the search early; empty when nothing did
    int pageCount = 0;            // HTML pages in the list
    int processedCount = 0;       // pages tested before the end
    int fromIndex = 0;            // of those, pages the index held (tested without reading)
    int ruledOut = 0;             // of those, pages the stored index ruled out (not read)
};

class SearchListener {
public:
    virtual ~SearchListener() = default;
    // Before the first page: the progress maximum.
    virtual void ProgressStarted(int /*pageCount*/) {}
    // Pages tested so far; at most about 30 calls a second, the last one
    // giving the final count.
    virtual void ProgressChanged(int /*processedCount*/) {}
    // A hit, in list order, as soon as every page before it is tested.
    virtual void HitFound(const SearchHit& /*hit*/) {}
    // The end, also after a stop or an error: the results in their final order.
    virtual void SearchEnded(const SearchOutcome& /*outcome*/) {}
};

// Runs a whole search on the calling thread (its workers on threads of
// their own). `stop` is read before every page. The listener may be null.
SearchOutcome RunSearch(const SearchRequest& request, SearchListener* listener, const std::atomic<bool>& stop);

// One search in the background.
class SearchThread {
public:
    SearchThread(SearchRequest request, SearchListener& listener);
    // Stops the search and waits for it.
    ~SearchThread();
    SearchThread(const SearchThread&) = delete;
    SearchThread& operator=(const SearchThread&) = delete;

    void Start();
    // The search ends before its next page; hits found so far are kept.
    void Stop() { stop_.store(true); }
    // Waits for the end (SearchEnded has been called when this returns).
    void Join();
    bool finished() const { return finished_.load(); }

private:
    SearchRequest request_;
    SearchListener& listener_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

}  // namespace quillora
