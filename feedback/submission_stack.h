// The data sets that a presentation's forms have stacked: one entry per data
// set key (compared ignoring ASCII case), in the order they were last
// posted. Posting a key again replaces its entry and moves it to the end.
//
// The stack is bounded in bytes. A post is at most 4 MiB, but a page can post
// under ever new keys, and every action copies the whole stack again (the
// collected list, the data file's text, its cipher, the mail): unbounded, a
// looping page takes the machine's memory. 64 MiB holds fifteen posts of
// the largest size, far beyond what a visitor types into forms, and keeps an
// action's copies within a few hundred megabytes.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace quillora {

inline constexpr std::size_t kMaxStackBytes = std::size_t{64} << 20;

class SubmissionStack {
public:
    struct Entry {
        std::string key;
        std::vector<std::string> lines;
    };

    explicit SubmissionStack(std::size_t limit = kMaxStackBytes) : limit_(limit) {}

    // Removes the key's entry; appends the lines under it unless they are
    // none. Returns false, and changes nothing, when the stack would then
    // hold more than its limit.
    bool Put(const std::string& key, std::vector<std::string> lines);
    const std::vector<Entry>& entries() const { return entries_; }
    // Every entry's lines, entry by entry.
    std::vector<std::string> AllLines() const;
    // What the entries take: their texts and what keeping each text costs.
    std::size_t bytes() const { return bytes_; }
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
    std::size_t bytes_ = 0;
    std::vector<Entry> entries_;
};

// The bytes an entry of that key and those lines counts for.
std::size_t StackEntryBytes(const std::string& key, const std::vector<std::string>& lines);

}  // namespace quillora
