/*
 * Keeps the stacked data sets within a byte limit. Put finds the old entry for the key, weighs the
 * bytes it frees against the bytes the new lines add, then refuses the post or moves the entry to
 * the end. AllLines joins the entries in order.
 */
#include "feedback/submission_stack.h"

#include <algorithm>

#include "archive/io/ascii.h"

namespace quillora {

std::size_t StackEntryBytes(const std::string& key, const std::vector<std::string>& lines) {
    // Many tiny fields cost more than their text: each is a string object.
    std::size_t bytes = sizeof(SubmissionStack::Entry) + key.size();
    for (const auto& line : lines) bytes += sizeof(std::string) + line.size();
    return bytes;
}

bool SubmissionStack::Put(const std::string& key, std::vector<std::string> lines) {
    const auto old = std::find_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return EqualsIgnoreAsciiCase(e.key, key); });
    const std::size_t freed = old == entries_.end() ? 0 : StackEntryBytes(old->key, old->lines);
    // Empty lines only remove the entry, so they are never refused.
    const std::size_t added = lines.empty() ? 0 : StackEntryBytes(key, lines);
    // Arranged so that nothing wraps: freed is already part of bytes_, and added is at most
    // limit_. With limit 100, bytes 90, freed 30 and added 35, the test is 60 > 65, so the post is
    // taken.
    if (added > 0 && (added > limit_ || bytes_ - freed > limit_ - added)) return false;
    if (old != entries_.end()) entries_.erase(old);
    bytes_ = bytes_ - freed + added;
    if (!lines.empty()) entries_.push_back({key, std::move(lines)});
    return true;
}

std::vector<std::string> SubmissionStack::AllLines() const {
    std::vector<std::string> lines;
    for (const auto& entry : entries_) lines.insert(lines.end(), entry.lines.begin(), entry.lines.end());
    return lines;
}

}  // namespace quillora
