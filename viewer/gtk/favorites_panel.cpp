#include "viewer/gtk/favorites_panel.h"

#include <algorithm>

#include "model/ascii.h"

namespace quillora {

namespace {

void SetAction(Gtk::Widget& widget, const char* detailedName) {
    gtk_actionable_set_detailed_action_name(GTK_ACTIONABLE(widget.gobj()), detailedName);
}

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
    std::stable_sort(titles.begin(), titles.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = ToUpperAscii(a), ub = ToUpperAscii(b);
        return ua != ub ? ua < ub : a < b;
    });
    titles_ = std::move(titles);
    TTitleList::Fill(titles_);
}

void TFavoritesMenu::Build(Gtk::Menu& menu) {
    menu_ = &menu;
    add_ = Gtk::make_managed<Gtk::MenuItem>("添加到收藏夹(_A)", true);
    SetAction(*add_, "win.add-to-favorites");
    remove_ = Gtk::make_managed<Gtk::MenuItem>("从收藏夹中删除(_R)", true);
    SetAction(*remove_, "win.remove-from-favorites");
    deleteAll_ = Gtk::make_managed<Gtk::MenuItem>("删除全部收藏(_D)", true);
    SetAction(*deleteAll_, "win.delete-all-favorites");
    divider_ = Gtk::make_managed<Gtk::SeparatorMenuItem>();
    for (Gtk::MenuItem* item : {add_, remove_, deleteAll_, static_cast<Gtk::MenuItem*>(divider_)}) menu.append(*item);
    menu.show_all();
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
