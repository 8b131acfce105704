// Expanded items kept for the pages that come back: back, forward, refresh,
// and the style sheets, scripts and pictures that every page shares. Least
// recently used entries go first; the bound counts the bytes actually held,
// never what an item's header claims. Safe to use from several threads.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quillora {

inline constexpr const char* kItemCacheVariable = "QUILLORA_ITEM_CACHE_MB";
inline constexpr std::uint64_t kDefaultItemCacheMB = 64;

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class ItemCache {
public:
    explicit ItemCache(std::uint64_t limitBytes) : limit_(limitBytes) {}

    // The bound QUILLORA_ITEM_CACHE_MB names (whole megabytes, 0 turns the
    // cache off), or 64 MB when it is unset or not a number.
    static std::uint64_t LimitFromEnvironment();

    // The cached bytes of an item, or nothing; a hit makes it the most
    // recent. Every call counts as a request for the item, hit or miss.
    SharedBytes Get(std::uint64_t key);
    // Keeps an item once it has been asked for a second time, and when it
    // would push others out, only if it has been asked for more often than
    // the least recently used item. An item read once is not worth the
    // memory: writing each expansion into fresh memory that is then kept
    // costs more than expanding it again would, and in a full cache it
    // would only take the place of one that may be read again. An item
    // larger than the bound is never kept.
    void Put(std::uint64_t key, SharedBytes bytes);

    std::uint64_t limit() const { return limit_; }
    std::uint64_t bytes() const;
    std::size_t count() const;

private:
    struct Entry {
        std::uint64_t key;
        SharedBytes bytes;
    };
    const std::uint64_t limit_;
    mutable std::mutex mutex_;
    std::list<Entry> order_;  // most recent first
    std::unordered_map<std::uint64_t, std::list<Entry>::iterator> index_;
    std::uint64_t held_ = 0;
    // Requests per item, cached or not, halved now and then so that what
    // was read often long ago does not outweigh what is read now.
    std::unordered_map<std::uint64_t, std::uint32_t> requests_;
    std::uint64_t requestsSinceAging_ = 0;

    void CountRequest(std::uint64_t key);
    std::uint32_t RequestsFor(std::uint64_t key) const;
};

}  // namespace quillora
