// The pages of this run in the window: the history page of the side bar
// (one row per title, alphabetical) and the address box (newest first).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "viewer/gtk/title_list.h"
#include "viewer/page_history.h"

namespace quillora {

class THistoryPanel : public TTitleList {
public:
    // `addressBox` is the tool bar's address box; it must outlive the panel.
    explicit THistoryPanel(Gtk::ComboBoxText& addressBox);

    // The browser reported `title` for the page at `url`: the lists take the
    // page in, and the address box shows its newest item.
    void TitleChanged(const std::string& title, const std::string& url);

    // The path of the address box item chosen or confirmed with Enter, when
    // it is not the page at `currentUrl`; nothing when no item is chosen.
    std::optional<std::string> AddressChoice(const std::string& currentUrl) const;
    // True while the address box shows one of its items unchanged.
    bool AddressItemShown() const;

    // A page to open: a history row was clicked, or an address box item chosen.
    std::function<void(const std::string& path)> onOpen;
    // The browser's current URL, asked when an address box item is chosen.
    std::function<std::string()> currentUrl;

private:
    void FillAddressBox();

    PageHistory history_;
    Gtk::ComboBoxText& addressBox_;
    bool filling_ = false;
};

}  // namespace quillora
