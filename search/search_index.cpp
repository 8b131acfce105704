/*
 * Keeps a budgeted cache of prepared pages that a background thread fills. AddUnread queues
 * batches and starts the thread once. Prepare copies the current cache, reads and prepares each
 * page of a batch outside the lock, then swaps the new cache in, so a holder of an earlier
 * Snapshot never sees it change. Each CachedPage keeps the upper-cased, tag-free text and an
 * n-gram filter that rules out most pages before the text is scanned. WaitUntilPrepared blocks
 * until the queue is drained or the index is closing.
 */
#include "search/search_index.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "search/html_text.h"
#include "search/page_reader.h"

namespace quillora {

namespace {

// Used when QUILLORA_SEARCH_CACHE_MB is unset or is not accepted.
constexpr std::size_t kDefaultBudgetMb = 256;
// A filter has about two bits for every byte of text, between these bounds:
// at that density a page's filter holds a quarter to a third of its bits,
// and a term of five triples passes a page without it about once in 300.
constexpr std::size_t kMinFilterBits = 512;
constexpr std::size_t kMaxFilterBits = std::size_t{1} << 17;
// More triples than this do not make the filter sharper in practice.
constexpr std::size_t kMaxTriplesTested = 24;

std::size_t FilterBits(std::size_t textSize) {
    // For 1000 bytes, 2000 rounds up to 2048 bits; 100 bytes give 200, which is raised to 512;
    // texts over 65536 bytes are capped at 131072. The result is always a power of two of at least
    // 512, so bits / 64 is whole.
    return std::clamp(std::bit_ceil(std::max<std::size_t>(textSize, 1) * 2), kMinFilterBits, kMaxFilterBits);
}

// The +1 keeps the value 0 from hashing to 0.
std::uint64_t Hash(std::uint32_t value) { return (value + 1) * 0x9E3779B97F4A7C15ull; }

std::size_t Bit(std::uint32_t value, std::size_t bits) {
    // The top log2(bits) bits of the hash choose the bit: with 2048 bits the shift is 53, giving 0
    // to 2047. This needs bits to be a power of two.
    return static_cast<std::size_t>(Hash(value) >> (64 - std::countr_zero(bits)));
}

std::uint32_t Pair(const unsigned char* p) { return (std::uint32_t{p[0]} << 8) | p[1]; }
std::uint32_t Triple(const unsigned char* p) { return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]; }

void Set(std::vector<std::uint64_t>& set, std::size_t bit) { set[bit >> 6] |= std::uint64_t{1} << (bit & 63); }
bool Has(const std::vector<std::uint64_t>& set, std::size_t bit) {
    return (set[bit >> 6] >> (bit & 63)) & 1;
}

}  // namespace

std::uint64_t PageKey(const TCompDef& entry) {
    // Offsets and sizes are 32-bit; a raw item and a compressed one at the
    // same place cannot both be in one file, but the flag costs nothing.
    return (std::uint64_t{entry.offset} << 32 | entry.storedSize) ^ (entry.storedRaw ? 1ull << 63 : 0);
}

NgramFilter::NgramFilter(std::string_view text) {
    const std::size_t bits = FilterBits(text.size());
    pairs_.assign(bits / 64, 0);
    triples_.assign(bits / 64, 0);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        // bytes_ is a 256-bit set of the byte values seen; byte 0x41 sets bit 1 of word 1.
        bytes_[p[i] >> 6] |= std::uint64_t{1} << (p[i] & 63);
        if (i + 1 < n) Set(pairs_, Bit(Pair(p + i), bits));
        if (i + 2 < n) Set(triples_, Bit(Triple(p + i), bits));
    }
}

bool NgramFilter::MayContain(std::string_view term) const {
    if (pairs_.empty()) return false;  // an empty text contains nothing
    const auto* p = reinterpret_cast<const unsigned char*>(term.data());
    const std::size_t n = term.size();
    // The bit count is recovered from the vector size, so it matches the FilterBits value the
    // constructor used.
    const std::size_t bits = pairs_.size() * 64;
    for (std::size_t i = 0; i < n; ++i) {
        // Any byte the text never contains rejects the term; a one-byte term is decided by this
        // test alone.
        if (!((bytes_[p[i] >> 6] >> (p[i] & 63)) & 1)) return false;
    }
    if (n == 2) return Has(pairs_, Bit(Pair(p), bits));
    // Triples spread over the whole term, so that a long term is tested
    // along its length.
    if (n >= 3) {
        const std::size_t count = n - 2;
        // A 60-byte term has 58 triples, giving step ceil(58/24) = 3 and tests at offsets 0, 3, …
        // 57.
        const std::size_t step = count <= kMaxTriplesTested ? 1 : (count + kMaxTriplesTested - 1) / kMaxTriplesTested;
        for (std::size_t i = 0; i < count; i += step) {
            if (!Has(triples_, Bit(Triple(p + i), bits))) return false;
        }
        // The last triple is tested even when the step skips it, so the end of the term is always
        // checked.
        if (!Has(triples_, Bit(Triple(p + count - 1), bits))) return false;
    }
    return true;
}

CachedPage CachedPage::FromPageText(std::string_view pageText) {
    CachedPage page;
    // The filter is built from the prepared text, so Contains expects a term already passed
    // through SearchUpperCase. Title, keywords and flags come from the raw page text.
    page.searchText = PrepareSearchText(DecodeEntities(pageText));
    page.searchText.shrink_to_fit();
    page.title = ExtractTitle(pageText);
    page.keywords = ExtractKeywords(pageText);
    page.noIndex = IsNoIndex(pageText);
    page.frameset = IsFrameset(pageText);
    page.filter = NgramFilter(page.searchText);
    return page;
}

bool CachedPage::Contains(std::string_view upperTerm) const {
    // The filter check comes first, and memmem runs only when the filter passes.
    if (upperTerm.empty() || !filter.MayContain(upperTerm)) return false;
    return ::memmem(searchText.data(), searchText.size(), upperTerm.data(), upperTerm.size()) != nullptr;
}

std::size_t CachedPage::bytes() const {
    // Capacities rather than sizes are counted, so the budget reflects memory actually allocated.
    return sizeof(CachedPage) + searchText.capacity() + title.capacity() + keywords.capacity() + filter.bytes();
}

const CachedPage* PageCache::Find(const TCompDef& entry) const {
    const auto it = pages_.find(PageKey(entry));
    return it == pages_.end() ? nullptr : it->second.get();
}

std::size_t DefaultSearchIndexBudget() {
    std::size_t mb = kDefaultBudgetMb;
    if (const char* value = std::getenv("QUILLORA_SEARCH_CACHE_MB")) {
        char* end = nullptr;
        const unsigned long long n = std::strtoull(value, &end, 10);
        // Only a whole decimal number below 2^20 is accepted; "12MB" keeps the default, and 0
        // gives a budget of 0.
        if (end != value && *end == '\0' && n < (std::size_t{1} << 20)) mb = static_cast<std::size_t>(n);
    }
    return mb << 20;
}

SearchIndex::SearchIndex(std::size_t budgetBytes)
    : budget_(budgetBytes), cache_(std::make_shared<const PageCache>()) {}

SearchIndex::~SearchIndex() {
    {
        std::lock_guard lock(mutex_);
        // closing_ is set under the lock so that the wait predicates in Prepare and
        // WaitUntilPrepared see it.
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const PageCache> SearchIndex::Snapshot() const {
    std::lock_guard lock(mutex_);
    return cache_;
}

std::size_t SearchIndex::Room() const {
    std::lock_guard lock(mutex_);
    // Batches not yet prepared count against the budget with their text size.
    const std::size_t used = cache_->bytes() + pendingBytes_;
    return used >= budget_ ? 0 : budget_ - used;
}

void SearchIndex::AddUnread(const std::string& presentationPath, bool madeOnWindows,
                            std::vector<std::pair<std::uint64_t, TCompDef>> pages, std::size_t textBytes) {
    if (pages.empty()) return;
    {
        std::lock_guard lock(mutex_);
        if (closing_) return;
        pendingBytes_ += textBytes;
        pending_.push_back(Batch{presentationPath, madeOnWindows, std::move(pages), textBytes});
        // A single worker thread is started with the first batch and serves every later one.
        if (!thread_.joinable()) thread_ = std::thread([this] { Prepare(); });
    }
    changed_.notify_all();
}

void SearchIndex::WaitUntilPrepared() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return closing_ || (pending_.empty() && !preparing_); });
}

void SearchIndex::Prepare() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return closing_ || !pending_.empty(); });
        if (closing_) return;
        auto batch = std::move(pending_.front());
        pending_.pop_front();
        preparing_ = true;
        const std::shared_ptr<const PageCache> before = cache_;
        lock.unlock();

        // The worker fills a copy, so searchers holding the old snapshot keep reading it
        // unchanged.
        auto next = std::make_shared<PageCache>(*before);
        PageReader reader(batch.presentationPath, batch.madeOnWindows);
        for (const auto& [key, entry] : batch.pages) {
            // Pages already cached, or repeated within this batch, are skipped.
            if (next->pages_.count(key)) continue;
            if (next->bytes_ >= budget_) break;  // full: the pages are read again when searched
            std::string text;
            try {
                text = reader.Read(entry);
            } catch (const std::exception&) {
                continue;  // read again (and reported) by the search that needs it
            }
            auto page = std::make_shared<const CachedPage>(CachedPage::FromPageText(text));
            std::string().swap(text);
            const std::size_t bytes = page->bytes();
            // A page that would overshoot the budget is dropped, but a later, smaller page may
            // still fit.
            if (next->bytes_ + bytes <= budget_) {
                next->bytes_ += bytes;
                next->pages_.emplace(key, std::move(page));
            }
            // Closing is checked after each page, so the destructor's join does not wait for the
            // whole batch; the pages prepared so far are discarded.
            std::lock_guard stopCheck(mutex_);
            if (closing_) return;
        }
        const std::size_t handed = batch.bytes;

        lock.lock();
        cache_ = std::move(next);
        pendingBytes_ -= std::min(pendingBytes_, handed);
        preparing_ = false;
        // This wakes WaitUntilPrepared, which rechecks that the queue is empty.
        changed_.notify_all();
    }
}

}  // namespace quillora
