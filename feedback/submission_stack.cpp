#include "feedback/submission_stack.h"

#include <algorithm>

#include "archive/io/ascii.h"

namespace quillora {

void SubmissionStack::Put(const std::string& key, std::vector<std::string> lines) {
    std::erase_if(entries_, [&](const Entry& e) { return EqualsIgnoreAsciiCase(e.key, key); });
    if (!lines.empty()) entries_.push_back({key, std::move(lines)});
}

std::vector<std::string> SubmissionStack::AllLines() const {
    std::vector<std::string> lines;
    for (const auto& entry : entries_) lines.insert(lines.end(), entry.lines.begin(), entry.lines.end());
    return lines;
}

}  // namespace quillora
