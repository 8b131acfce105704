#include "viewer/gtk/title_list.h"

namespace quillora {

TTitleList::TTitleList() {
    store_ = Gtk::ListStore::create(columns_);
    tree_.set_model(store_);
    tree_.append_column("", columns_.title);
    tree_.set_headers_visible(false);
    tree_.set_enable_tree_lines(false);
    tree_.set_show_expanders(false);
    tree_.set_enable_search(false);
    tree_.set_activate_on_single_click(true);
    tree_.get_style_context()->add_class("title-list");
    auto css = Gtk::CssProvider::create();
    css->load_from_data(".title-list { background-color: rgb(192,192,192); }");
    tree_.get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    tree_.signal_row_activated().connect([this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
        if (path.size() == 1 && onClick) onClick(path[0]);
    });
    set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    add(tree_);
}

void TTitleList::Fill(const std::vector<std::string>& titles) {
    store_->clear();
    for (const auto& title : titles) Append(title);
}

void TTitleList::Append(const std::string& title) {
    auto row = *store_->append();
    // Titles come from pages: text that is not UTF-8 still shows, mended.
    gchar* valid = g_utf8_make_valid(title.data(), static_cast<gssize>(title.size()));
    row[columns_.title] = Glib::ustring(valid);
    g_free(valid);
}

void TTitleList::Clear() { store_->clear(); }

int TTitleList::size() const { return static_cast<int>(store_->children().size()); }

}  // namespace quillora
