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

    // The cached bytes of an item, or nothing; a hit makes it the most recent.
    SharedBytes Get(std::uint64_t key);
    // Keeps an item, dropping the least recently used ones until the bytes
    // held fit the bound. An item larger than the bound is not kept.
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
};

}  // namespace quillora
