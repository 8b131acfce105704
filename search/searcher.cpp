#include "search/searcher.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>

#include "archive/compress.h"
#include "search/html_text.h"

namespace quillora {

namespace {

// Workers may run this many pages ahead of the first untested one, so that
// a stop wastes little work and the pending results stay few.
constexpr std::size_t kLookAhead = 64;
constexpr auto kProgressInterval = std::chrono::milliseconds(33);
constexpr auto kStopPoll = std::chrono::milliseconds(10);

// Takes the expanded bytes of a page straight into a text.
class TextSink : public Stream {
public:
    std::size_t read(void*, std::size_t) override { return 0; }
    void write(const void* buffer, std::size_t n) override { text_.append(static_cast<const char*>(buffer), n); }
    std::uint64_t position() const override { return text_.size(); }
    void seek(std::uint64_t) override { throw StreamError("A page is written front to back"); }
    std::uint64_t size() const override { return text_.size(); }
    void reserve(std::uint64_t extra) override { text_.reserve(text_.size() + extra); }
    bool inMemory() const override { return true; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// Reads the pages of one presentation file: one handle and one expander per
// reader, so that every worker has its own.
class PageReader {
public:
    explicit PageReader(const std::string& path) : path_(path) {}

    std::string Read(const TCompDef& entry) {
        if (!file_) {
            file_ = std::make_unique<FileStream>(path_, FileStream::Mode::Read);
            fileSize_ = file_->size();
        }
        if (std::uint64_t{entry.offset} + entry.storedSize > fileSize_) {
            throw StreamError("Damaged presentation " + path_ + ": an item lies outside the file");
        }
        RegionStream stored(*file_, entry.offset, entry.storedSize);
        if (entry.storedRaw) return PageText(stored);
        TextSink expanded;
        compressor_.Expand(expanded, stored);
        std::string text = expanded.take();
        text.resize(std::strlen(text.c_str()));  // the text ends at the first zero byte
        return text;
    }

private:
    std::string path_;
    std::unique_ptr<FileStream> file_;
    std::uint64_t fileSize_ = 0;
    TCompress compressor_;
};

// What testing one page gave.
struct PageResult {
    bool done = false;
    std::optional<SearchHit> hit;
    std::string error;
};

bool ReadsPages(const SearchRequest& request) {
    return request.mode == SearchMode::AllText || !request.optimizeSearching;
}

// Tests one entry. The page is read at most once and that one text serves
// the match, the exclusion, the title and the frameset flag.
PageResult TestEntry(const SearchRequest& request, const std::string& name, const TCompDef& entry,
                     PageReader* reader) {
    PageResult result;
    result.done = true;
    try {
        const bool optimize = request.optimizeSearching;
        std::optional<std::string> page;
        const auto pageText = [&]() -> const std::string& {
            if (!page) page = reader->Read(entry);
            return *page;
        };
        std::optional<std::string> title;
        const auto pageTitle = [&]() -> const std::string& {
            if (!title) title = optimize ? entry.title : ExtractTitle(pageText());
            return *title;
        };

        std::string text;
        switch (request.mode) {
            case SearchMode::TitlesOnly: text = DecodeEntities(pageTitle()); break;
            case SearchMode::KeywordsOnly: text = optimize ? entry.keywords : ExtractKeywords(pageText()); break;
            case SearchMode::AllText: text = DecodeEntities(pageText()); break;
        }
        if (FindInHtml(request.term, text, false, true) == 0) return result;
        const bool excluded = optimize ? entry.noIndex : IsNoIndex(pageText());
        if (excluded) return result;

        SearchHit hit;
        const std::string& found = pageTitle();
        hit.title = DecodeEntities(found.empty() ? name : found);
        hit.location.location = name;
        hit.location.frameset = (optimize ? entry.frameset : IsFrameset(pageText())) ? 1 : 0;
        result.hit = std::move(hit);
    } catch (const std::exception& e) {
        result.error = e.what();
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
                   const std::atomic<bool>& stop)
        : request_(request), pages_(pages), stop_(stop), results_(pages.size()) {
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
        results_[k] = PageResult{true, std::nullopt, {}};  // the slot is no longer needed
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
        PageReader reader(request_.presentationPath);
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
            PageResult result = TestEntry(request_, name, entry, &reader);
            {
                std::lock_guard lock(mutex_);
                results_[k] = std::move(result);
            }
            changed_.notify_all();
        }
    }

    const SearchRequest& request_;
    const std::vector<std::size_t>& pages_;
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

bool ResultTitleLess(std::string_view a, std::string_view b) {
    const std::string ua = SearchUpperCase(a), ub = SearchUpperCase(b);
    if (ua != ub) return ua < ub;
    return a < b;
}

SearchOutcome RunSearch(const SearchRequest& request, SearchListener* listener, const std::atomic<bool>& stop) {
    SearchOutcome outcome;
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i < request.entries.size() && !stop.load(); ++i) {
        if (IsHtmlPage(request.entries[i].first)) pages.push_back(i);
    }
    outcome.pageCount = static_cast<int>(pages.size());
    if (listener) listener->ProgressStarted(outcome.pageCount);

    ProgressReporter progress(listener);
    try {
        const unsigned workers = WorkerCount(request, pages.size());
        std::unique_ptr<ParallelTester> parallel;
        std::unique_ptr<PageReader> reader;
        if (workers > 1) {
            parallel = std::make_unique<ParallelTester>(request, pages, workers, stop);
        } else if (workers == 1) {
            reader = std::make_unique<PageReader>(request.presentationPath);
        }
        for (std::size_t k = 0; k < pages.size(); ++k) {
            if (stop.load()) break;
            std::optional<PageResult> result;
            if (parallel) {
                result = parallel->Take(k);
                if (!result) break;  // stopped while the page was being tested
            } else {
                const auto& [name, entry] = request.entries[pages[k]];
                result = TestEntry(request, name, entry, reader.get());
            }
            if (!result->error.empty()) {
                outcome.error = result->error;
                break;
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

    if (request.sortSearch) {
        std::stable_sort(outcome.hits.begin(), outcome.hits.end(),
                         [](const SearchHit& a, const SearchHit& b) { return ResultTitleLess(a.title, b.title); });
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
