/*
 * Keeps error boxes to one at a time. Offer shows a text, queues it or drops it. Closed moves the
 * open text into the per-page memory and opens the next waiting one. PageShown clears that memory
 * when the location changes. TStoreWriteNotice gives a single text until Succeeded resets it.
 */
#include "viewer/window_reports.h"

#include <algorithm>

namespace quillora {

TErrorBoxes::Decision TErrorBoxes::Offer(const std::string& text) {
    // A text is a repeat if it is already boxed, open, or waiting.
    if (boxedOnPage_.count(text) || (open_ && *open_ == text) ||
        std::find(waiting_.begin(), waiting_.end(), text) != waiting_.end())
        return Decision::Drop;
    // A page that keeps failing with ever new texts has had its boxes.
    if (boxedOnPage_.size() >= kMaxRemembered) return Decision::Drop;
    if (open_) {
        if (waiting_.size() >= kMaxWaiting) return Decision::Drop;
        waiting_.push_back(text);
        return Decision::Wait;
    }
    open_ = text;
    return Decision::Show;
}

std::optional<std::string> TErrorBoxes::Closed() {
    // The closed text joins the page's memory, so the same error offered again is dropped.
    if (open_) boxedOnPage_.insert(*open_);
    open_.reset();
    if (waiting_.empty()) return std::nullopt;
    open_ = waiting_.front();
    waiting_.pop_front();
    return open_;
}

void TErrorBoxes::PageShown(const std::string& location) {
    // Showing the same location again keeps the memory, so a reload raises no repeated boxes.
    if (location == page_) return;
    page_ = location;
    boxedOnPage_.clear();
}

std::optional<std::string> TStoreWriteNotice::Failed(const std::string& error) {
    // Only the first failure since Succeeded returns a text.
    if (told_) return std::nullopt;
    told_ = true;
    return StoreWriteFailedText(error);
}

std::string StoreWriteFailedText(const std::string& error) { return "设置没有保存: " + error; }

std::string FavoriteNotStoredText(const std::string& title, const std::string& error) {
    return "没有加入收藏夹: " + title + " (" + error + ")";
}

}  // namespace quillora
