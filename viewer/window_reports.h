// How the window reports failures without burying the visitor: error boxes
// one at a time, and a per-user store that cannot be written told once.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <set>
#include <string>

namespace quillora {

// Decides which error boxes open. A page that posts bad forms in a loop
// (or any loop that fails the same way) would otherwise raise box after
// box, a new one as soon as the last closed, and the visitor could never
// leave the page. So: one box at a time; an error that repeats the open
// box, a waiting one or one already boxed for this page gets no box (the
// status bar shows it); other errors wait their turn.
class TErrorBoxes {
public:
    enum class Decision {
        Show,  // no box is open: open one now
        Wait,  // a box is open: this one opens when it closes (Closed)
        Drop,  // a repeat: no box
    };
    Decision Offer(const std::string& text);
    // The open box was closed: the next waiting text, whose box is open
    // from now on; nothing when none waits.
    std::optional<std::string> Closed();
    // The page on display (its location); errors of another page get
    // their boxes again.
    void PageShown(const std::string& location);
    bool boxOpen() const { return open_.has_value(); }

    // Errors beyond these (waiting, or boxed for one page) are dropped: a
    // loop of ever new texts must not raise boxes without end either.
    static constexpr std::size_t kMaxWaiting = 4;
    static constexpr std::size_t kMaxRemembered = 64;

private:
    std::optional<std::string> open_;
    std::deque<std::string> waiting_;
    std::set<std::string> boxedOnPage_;
    std::string page_;
};

// Writes the window makes as the visitor changes settings (font size, bars)
// or as the author opens a page: when the store refuses them (locked by
// another program, a full disk), the status bar says so once, not at every
// write, until a write goes through again.
class TStoreWriteNotice {
public:
    // The status bar's text for the first failure since the last write that
    // went through; nothing for the ones after it.
    std::optional<std::string> Failed(const std::string& error);
    void Succeeded() { told_ = false; }

private:
    bool told_ = false;
};

// The status bar's note that a setting was not stored.
std::string StoreWriteFailedText(const std::string& error);
// The status bar's note that a favorite was not stored.
std::string FavoriteNotStoredText(const std::string& title, const std::string& error);

}  // namespace quillora
