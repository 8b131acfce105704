/*
 * Links the run's page history to the side bar's title list and the tool bar's address box.
 * TitleChanged refills both lists only when the history reports a change, then keeps the address
 * box on row 0. The filling_ flag mutes the box's changed signal while the code itself changes the
 * box, so only a user's choice reaches onOpen. Row clicks and address box choices become paths
 * through history_.
 */
#include "viewer/gtk/history_panel.h"

namespace quillora {

THistoryPanel::THistoryPanel(Gtk::ComboBoxText& addressBox) : addressBox_(addressBox) {
    set_name("histTree");
    onClick = [this](int index) {
        // A negative index means no row; it is not cast to size_t.
        if (index < 0) return;
        if (auto path = history_.TreeChoice(static_cast<std::size_t>(index)); path && onOpen) onOpen(*path);
    };
    addressBox_.signal_changed().connect([this] {
        // Without currentUrl set, a choice in the address box opens nothing.
        if (filling_ || addressBox_.get_active_row_number() < 0 || !currentUrl) return;
        if (auto path = AddressChoice(currentUrl()); path && onOpen) onOpen(*path);
    });
}

void THistoryPanel::TitleChanged(const std::string& title, const std::string& url) {
    if (history_.TitleChanged(title, url)) {
        std::vector<std::string> titles;
        for (const auto& node : history_.treeNodes()) titles.push_back(node.title);
        Fill(titles);
        FillAddressBox();
    }
    // The newest item shows, also when the title added nothing.
    if (!history_.addressItems().empty() && addressBox_.get_active_row_number() != 0) {
        filling_ = true;
        addressBox_.set_active(0);
        filling_ = false;
    }
}

void THistoryPanel::FillAddressBox() {
    filling_ = true;
    addressBox_.remove_all();
    for (const auto& item : history_.addressItems()) addressBox_.append(ValidText(item.title));
    addressBox_.set_active(0);
    filling_ = false;
}

std::optional<std::string> THistoryPanel::AddressChoice(const std::string& url) const {
    const int row = addressBox_.get_active_row_number();
    if (row < 0) return std::nullopt;
    return history_.AddressChoice(static_cast<std::size_t>(row), url);
}

bool THistoryPanel::AddressItemShown() const { return addressBox_.get_active_row_number() >= 0; }

}  // namespace quillora
