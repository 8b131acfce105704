#include "viewer/gtk/favorites_panel.h"

#include "model/title_order.h"

namespace quillora {

namespace {

// Menu captions take "_" as the mnemonic marker: a title shows as it is.
std::string MenuCaption(const std::string& title) {
    const std::string valid = ValidText(title);
    std::string caption;
    for (char c : valid) {
        if (c == '_') caption += '_';
        caption += c;
    }
    return caption;
}

}  // namespace

TFavoritesPanel::TFavoritesPanel() {
    set_name("Favlist");
    onClick = [this](int index) {
        if (index >= 0 && index < static_cast<int>(titles_.size()) && onOpen) onOpen(titles_[index]);
    };
}

void TFavoritesPanel::Fill(std::vector<std::string> titles) {
    SortTitles(titles);
    titles_ = std::move(titles);
    TTitleList::Fill(titles_);
}

void TFavoritesMenu::Attach(Gtk::Menu& menu, Gtk::MenuItem& remove, Gtk::MenuItem& deleteAll) {
    menu_ = &menu;
    remove_ = &remove;
    deleteAll_ = &deleteAll;
}

void TFavoritesMenu::Rebuild(const FavoritesMenu& state) {
    if (!menu_) return;
    auto children = menu_->get_children();
    // Destroying a managed item also takes it out of the menu and frees it.
    for (std::size_t i = kFixedFavoritesMenuItems; i < children.size(); ++i) gtk_widget_destroy(children[i]->gobj());
    for (const auto& title : state.titles) {
        auto* item = Gtk::make_managed<Gtk::MenuItem>(MenuCaption(title), true);
        item->signal_activate().connect([this, title] {
            if (onOpen) onOpen(title);
        });
        menu_->append(*item);
        item->show();
    }
    // The actions decide whether the commands run; the items show whether they would.
    remove_->set_sensitive(state.removeEnabled);
    deleteAll_->set_sensitive(state.deleteAllEnabled);
}

}  // namespace quillora
