/*
 * A store of item bytes with a byte bound, where the least recently used go first and whether an
 * item is let in depends on how often its key has been asked for. Get counts a request before
 * looking up, so a Put after a miss sees that read; both take the one mutex. order_ holds entries
 * newest first, index_ maps keys to their list nodes, and held_ stays the sum of held sizes.
 */
#include "delivery/item_cache.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace quillora {

std::uint64_t ItemCache::LimitFromEnvironment() {
    constexpr std::uint64_t kMB = 1u << 20;
    const char* text = std::getenv(kItemCacheVariable);
    if (!text || !*text) return kDefaultItemCacheMB * kMB;
    char* end = nullptr;
    errno = 0;
    const unsigned long long mb = std::strtoull(text, &end, 10);
    // strtoull accepts a leading minus and negates the value, so such text is rejected here;
    // trailing text or an out-of-range number also falls back to 64 MB.
    if (errno != 0 || *end != '\0' || text[0] == '-') return kDefaultItemCacheMB * kMB;
    // More than the address space could hold is as good as no bound at all.
    constexpr std::uint64_t kLargest = std::uint64_t{1} << 40;
    // For example "100" gives 100 × 2^20 = 104857600 bytes.
    return mb > kLargest ? kLargest * kMB : mb * kMB;
}

namespace {
// Request counts are halved after this many requests, or sooner when this
// many items are counted (a presentation may hold many more items than the
// cache ever sees twice).
constexpr std::uint64_t kAgingPeriod = 1u << 15;
constexpr std::size_t kCountedItems = 1u << 16;
}  // namespace

void ItemCache::CountRequest(std::uint64_t key) {
    ++requests_[key];
    // Counts age only once 32768 requests have passed or 65536 keys are counted; halving then
    // drops every key whose count was 1.
    if (++requestsSinceAging_ < kAgingPeriod && requests_.size() < kCountedItems) return;
    requestsSinceAging_ = 0;
    for (auto it = requests_.begin(); it != requests_.end();) {
        it->second /= 2;
        it = it->second == 0 ? requests_.erase(it) : std::next(it);
    }
}

std::uint32_t ItemCache::RequestsFor(std::uint64_t key) const {
    const auto it = requests_.find(key);
    return it == requests_.end() ? 0 : it->second;
}

SharedBytes ItemCache::Get(std::uint64_t key) {
    std::lock_guard lock(mutex_);
    // A disabled cache returns before counting, so requests_ never grows.
    if (limit_ == 0) return nullptr;
    CountRequest(key);
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->bytes;
}

void ItemCache::Put(std::uint64_t key, SharedBytes bytes) {
    if (!bytes) return;
    const std::uint64_t size = bytes->size();
    std::lock_guard lock(mutex_);
    // Removing an old entry first keeps held_ exact even when the item is not kept again below.
    if (const auto it = index_.find(key); it != index_.end()) {
        held_ -= it->second->bytes->size();
        order_.erase(it->second);
        index_.erase(it);
    }
    if (size > limit_ || limit_ == 0) return;
    const std::uint32_t requests = RequestsFor(key);
    // A first read gives a count of 1, so only a Put after a second Get gets past this.
    if (requests < 2) return;
    // For example, if the oldest entry has 3 requests and this key also has 3, nothing is evicted
    // and this item is dropped.
    if (held_ + size > limit_ && !order_.empty() && requests <= RequestsFor(order_.back().key)) return;
    while (held_ + size > limit_ && !order_.empty()) {
        held_ -= order_.back().bytes->size();
        index_.erase(order_.back().key);
        order_.pop_back();
    }
    order_.push_front(Entry{key, std::move(bytes)});
    index_[key] = order_.begin();
    held_ += size;
}

std::uint64_t ItemCache::bytes() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::size_t ItemCache::count() const {
    std::lock_guard lock(mutex_);
    return order_.size();
}

}  // namespace quillora
