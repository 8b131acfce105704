// The data sets that a presentation's forms have stacked: one entry per data
// set key (compared ignoring ASCII case), in the order they were last
// posted. Posting a key again replaces its entry and moves it to the end.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillora {

class SubmissionStack {
public:
    struct Entry {
        std::string key;
        std::vector<std::string> lines;
    };

    // Removes the key's entry; appends the lines under it unless they are none.
    void Put(const std::string& key, std::vector<std::string> lines);
    const std::vector<Entry>& entries() const { return entries_; }
    // Every entry's lines, entry by entry.
    std::vector<std::string> AllLines() const;

private:
    std::vector<Entry> entries_;
};

}  // namespace quillora
