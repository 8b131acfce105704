#include "search/searcher.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>

#include "model/title_order.h"
#include "search/html_text.h"
#include "search/page_reader.h"

namespace quillora {

namespace {

// Workers may run this many pages ahead of the first untested one, so that
// a stop wastes little work and the pending results stay few.
constexpr std::size_t kLookAhead = 64;
constexpr auto kProgressInterval = std::chrono::milliseconds(33);
constexpr auto kStopPoll = std::chrono::milliseconds(10);

// What testing one page gave.
struct PageResult {
    bool done = false;
    std::optional<SearchHit> hit;
    std::string error;
    std::size_t pageBytes = 0;  // the text's length, when the page was read
    bool read = false;          // the page was read from the presentation
};

bool ReadsPages(const SearchRequest& request) {
    return request.mode == SearchMode::AllText || !request.optimizeSearching;
}

// What a page's text gives, for the entries whose text is needed: read from
// the presentation when first asked, or taken from the index.
class PageFacts {
public:
    virtual ~PageFacts() = default;
    virtual const std::string& Title() = 0;
    virtual const std::string& Keywords() = 0;
    virtual bool NoIndex() = 0;
    virtual bool Frameset() = 0;
    virtual bool AllTextContains(const std::string& term) = 0;
};

// Reads the page once, on first need; that one text serves the match, the
// exclusion, the title and the frameset flag.
class ReadFacts : public PageFacts {
public:
    ReadFacts(const TCompDef& entry, PageReader* reader) : entry_(entry), reader_(reader) {}
    const std::string& Title() override {
        if (!title_) title_ = ExtractTitle(Page());
        return *title_;
    }
    const std::string& Keywords() override {
        if (!keywords_) keywords_ = ExtractKeywords(Page());
        return *keywords_;
    }
    bool NoIndex() override { return IsNoIndex(Page()); }
    bool Frameset() override { return IsFrameset(Page()); }
    bool AllTextContains(const std::string& term) override {
        return FindInHtml(term, DecodeEntities(Page()), false, true) != 0;
    }
    std::optional<std::string>& page() { return page_; }

private:
    const std::string& Page() {
        if (!page_) page_ = reader_->Read(entry_);
        return *page_;
    }
    const TCompDef& entry_;
    PageReader* reader_;
    std::optional<std::string> page_, title_, keywords_;
};

class CachedFacts : public PageFacts {
public:
    CachedFacts(const CachedPage& page, const std::string& upperTerm) : page_(page), upperTerm_(upperTerm) {}
    const std::string& Title() override { return page_.title; }
    const std::string& Keywords() override { return page_.keywords; }
    bool NoIndex() override { return page_.noIndex; }
    bool Frameset() override { return page_.frameset; }
    bool AllTextContains(const std::string& term) override { return !term.empty() && page_.Contains(upperTerm_); }

private:
    const CachedPage& page_;
    const std::string& upperTerm_;
};

// Tests one entry. With OptimizeSearching the stored title, keywords and
// flags stand in for what the page text gives.
PageResult TestWith(const SearchRequest& request, const std::string& name, const TCompDef& entry, PageFacts& facts) {
    PageResult result;
    result.done = true;
    try {
        const bool optimize = request.optimizeSearching;
        const auto pageTitle = [&]() -> const std::string& { return optimize ? entry.title : facts.Title(); };

        bool found = false;
        switch (request.mode) {
            case SearchMode::TitlesOnly:
                found = FindInHtml(request.term, DecodeEntities(pageTitle()), false, true) != 0;
                break;
            case SearchMode::KeywordsOnly:
                found = FindInHtml(request.term, optimize ? entry.keywords : facts.Keywords(), false, true) != 0;
                break;
            case SearchMode::AllText: found = facts.AllTextContains(request.term); break;
        }
        if (!found) return result;
        const bool excluded = optimize ? entry.noIndex : facts.NoIndex();
        if (excluded) return result;

        SearchHit hit;
        const std::string& title = pageTitle();
        hit.title = DecodeEntities(title.empty() ? name : title);
        hit.location.location = name;
        hit.location.frameset = (optimize ? entry.frameset : facts.Frameset()) ? 1 : 0;
        result.hit = std::move(hit);
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

PageResult TestEntry(const SearchRequest& request, const std::string& name, const TCompDef& entry,
                     PageReader* reader, bool keepPage) {
    ReadFacts facts(entry, reader);
    PageResult result = TestWith(request, name, entry, facts);
    if (keepPage && facts.page() && result.error.empty()) {
        result.pageBytes = facts.page()->size();
        result.read = true;
    }
    return result;
}

// Calls the listener's progress at most every kProgressInterval, and always
// for the final count.
class ProgressReporter {
public:
    explicit ProgressReporter(SearchListener* listener) : listener_(listener) {}
    void Update(int processed, bool final) {
        if (!listener_) return;
        const auto now = std::chrono::steady_clock::now();
        if (!final && now - last_ < kProgressInterval) return;
        if (final && processed == lastReported_) return;
        last_ = now;
        lastReported_ = processed;
        listener_->ProgressChanged(processed);
    }

private:
    SearchListener* listener_;
    std::chrono::steady_clock::time_point last_{};
    int lastReported_ = 0;
};

// Several workers test pages ahead; the caller takes their results in list
// order.
class ParallelTester {
public:
    ParallelTester(const SearchRequest& request, const std::vector<std::size_t>& pages, unsigned workers,
                   bool keepPages, const std::atomic<bool>& stop)
        : request_(request), pages_(pages), keepPages_(keepPages), stop_(stop), results_(pages.size()) {
        try {
            for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
        } catch (...) {
            Close();  // the workers already running end before the failure is passed on
            throw;
        }
    }

    ~ParallelTester() { Close(); }

    // The result of page k, or nothing when a stop came first.
    std::optional<PageResult> Take(std::size_t k) {
        std::unique_lock lock(mutex_);
        while (!results_[k].done) {
            if (stop_.load()) return std::nullopt;
            changed_.wait_for(lock, kStopPoll);
        }
        committed_ = k + 1;
        PageResult result = std::move(results_[k]);
        results_[k] = PageResult{true, std::nullopt, {}, {}, false};  // the slot is no longer needed
        lock.unlock();
        changed_.notify_all();
        return result;
    }

private:
    void Close() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        for (auto& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

    void Work() {
        PageReader reader(request_.presentationPath, request_.madeOnWindows);
        for (;;) {
            std::size_t k;
            {
                std::unique_lock lock(mutex_);
                while (!closing_ && !stop_.load() && next_ < pages_.size() && next_ >= committed_ + kLookAhead) {
                    changed_.wait_for(lock, kStopPoll);
                }
                if (closing_ || stop_.load() || next_ >= pages_.size()) return;
                k = next_++;
            }
            const auto& [name, entry] = request_.entries[pages_[k]];
            PageResult result = TestEntry(request_, name, entry, &reader, keepPages_);
            {
                std::lock_guard lock(mutex_);
                results_[k] = std::move(result);
            }
            changed_.notify_all();
        }
    }

    const SearchRequest& request_;
    const std::vector<std::size_t>& pages_;
    const bool keepPages_;
    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PageResult> results_;
    std::size_t next_ = 0;       // the next page a worker takes
    std::size_t committed_ = 0;  // pages the caller has taken
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

unsigned WorkerCount(const SearchRequest& request, std::size_t pages) {
    if (!ReadsPages(request)) return 0;
    unsigned n = request.workers;
    if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
    n = std::min(n, kMaxSearchWorkers);
    return static_cast<unsigned>(std::min<std::size_t>(n, pages));
}

}  // namespace

SearchOutcome RunSearch(const SearchRequest& request, SearchListener* listener, const std::atomic<bool>& stop) {
    SearchOutcome outcome;
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < request.entries.size() && !stop.load(); ++i) {
        if (IsHtmlPage(request.entries[i].first)) pages.push_back(i);
    }
    outcome.pageCount = static_cast<int>(pages.size());
    if (listener) listener->ProgressStarted(outcome.pageCount);

    // Pages the index holds are tested in memory; the others are read, and
    // handed to the index afterwards while it has room.
    const bool useIndex = request.index && ReadsPages(request);
    std::shared_ptr<const PageCache> cache = useIndex ? request.index->Snapshot() : nullptr;
    std::size_t room = useIndex ? request.index->Room() : 0;
    const std::string upperTerm = SearchUpperCase(request.term);
    // Pages the stored index rules out cannot hold the term: they are
    // neither read nor tested.
    std::optional<StoredCandidates> candidates;
    if (request.storedIndex && request.mode == SearchMode::AllText && !request.term.empty()) {
        try {
            candidates = request.storedIndex->Find(upperTerm);
        } catch (const std::exception&) {
            // A damaged postings list: every page is read, as without the index.
        }
    }
    std::vector<const CachedPage*> cached(pages.size(), nullptr);
    std::vector<bool> ruledOut(pages.size(), false);
    std::vector<std::size_t> toRead;  // entry positions, in list order
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const TCompDef& entry = request.entries[pages[k]].second;
        if (candidates && !candidates->MayHold(entry)) {
            ruledOut[k] = true;
            continue;
        }
        if (cache) cached[k] = cache->Find(entry);
        if (!cached[k]) toRead.push_back(pages[k]);
    }
    // Only the entries: the index reads the pages again on its own thread
    // once the search is over. Keeping every text read until then made the
    // first search of a large presentation hold them all at once, in memory
    // written afresh, and take twice as long as the same search without.
    std::vector<std::pair<std::uint64_t, TCompDef>> collected;
    std::size_t collectedBytes = 0;

    ProgressReporter progress(listener);
    try {
        const unsigned workers = WorkerCount(request, toRead.size());
        std::unique_ptr<ParallelTester> parallel;
        std::unique_ptr<PageReader> reader;
        if (workers > 1) {
            parallel = std::make_unique<ParallelTester>(request, toRead, workers, useIndex, stop);
        } else if (workers == 1) {
            reader = std::make_unique<PageReader>(request.presentationPath, request.madeOnWindows);
        }
        std::size_t nextRead = 0;
        for (std::size_t k = 0; k < pages.size(); ++k) {
            if (stop.load()) break;
            const auto& [name, entry] = request.entries[pages[k]];
            std::optional<PageResult> result;
            if (ruledOut[k]) {
                result = PageResult{};
                result->done = true;
                ++outcome.ruledOut;
            } else if (cached[k]) {
                CachedFacts facts(*cached[k], upperTerm);
                result = TestWith(request, name, entry, facts);
                ++outcome.fromIndex;
            } else if (parallel) {
                result = parallel->Take(nextRead++);
                if (!result) break;  // stopped while the page was being tested
            } else {
                ++nextRead;
                result = TestEntry(request, name, entry, reader.get(), useIndex);
            }
            if (!result->error.empty()) {
                outcome.error = result->error;
                break;
            }
            if (result->read && result->pageBytes <= room) {
                room -= result->pageBytes;
                collectedBytes += result->pageBytes;
                collected.emplace_back(PageKey(entry), entry);
            }
            if (result->hit) {
                if (listener) listener->HitFound(*result->hit);
                outcome.hits.push_back(std::move(*result->hit));
            }
            ++outcome.processedCount;
            progress.Update(outcome.processedCount, false);
        }
        // The workers end here, before the results are handed out.
    } catch (const std::exception& e) {
        outcome.error = e.what();  // no thread to be had, or a listener failed
    }
    outcome.stopped = stop.load() && outcome.error.empty() && outcome.processedCount < outcome.pageCount;
    progress.Update(outcome.processedCount, true);
    if (useIndex) {
        try {
            request.index->AddUnread(request.presentationPath, request.madeOnWindows, std::move(collected), collectedBytes);
        } catch (const std::exception&) {
            // No thread for the index: later searches read the pages again.
        }
    }

    if (request.sortSearch) {
        // The window and the command line both sort here, in the user's order.
        SortByTitle(outcome.hits, *UserTitleCollator(),
                    [](const SearchHit& hit) -> const std::string& { return hit.title; });
        outcome.sorted = true;
    }
    if (listener) listener->SearchEnded(outcome);
    return outcome;
}

SearchThread::SearchThread(SearchRequest request, SearchListener& listener)
    : request_(std::move(request)), listener_(listener) {}

SearchThread::~SearchThread() {
    Stop();
    Join();
}

void SearchThread::Start() {
    if (thread_.joinable() || finished_.load()) return;  // one search per object
    thread_ = std::thread([this] {
        RunSearch(request_, &listener_, stop_);
        finished_.store(true);
    });
}

void SearchThread::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace quillora
