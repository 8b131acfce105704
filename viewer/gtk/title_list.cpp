#include "viewer/gtk/title_list.h"

namespace quillora {

Glib::ustring ValidText(const std::string& text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    Glib::ustring result(valid);
    g_free(valid);
    return result;
}

namespace {

// One style for every list: the lists come and go with the result pages.
const Glib::RefPtr<Gtk::CssProvider>& ListStyle() {
    static const Glib::RefPtr<Gtk::CssProvider> css = [] {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(".title-list { background-color: rgb(192,192,192); }");
        return provider;
    }();
    return css;
}

}  // namespace

TTitleList::TTitleList(const char* iconName) {
    store_ = Gtk::ListStore::create(columns_);
    tree_.set_model(store_);
    auto* column = Gtk::make_managed<Gtk::TreeViewColumn>();
    if (iconName) {
        auto* icon = Gtk::make_managed<Gtk::CellRendererPixbuf>();
        icon->property_icon_name() = iconName;
        icon->property_stock_size() = Gtk::ICON_SIZE_MENU;
        column->pack_start(*icon, false);
    }
    auto* text = Gtk::make_managed<Gtk::CellRendererText>();
    column->pack_start(*text, true);
    column->add_attribute(text->property_text(), columns_.title);
    tree_.append_column(*column);
    tree_.set_headers_visible(false);
    tree_.set_enable_tree_lines(false);
    tree_.set_show_expanders(false);
    tree_.set_enable_search(false);
    tree_.set_activate_on_single_click(true);
    tree_.get_style_context()->add_class("title-list");
    tree_.get_style_context()->add_provider(ListStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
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
    row[columns_.title] = ValidText(title);
}

void TTitleList::Clear() { store_->clear(); }

void TTitleList::SetListName(const Glib::ustring& name) {
    // The scrolled frame can take the focus as well, when the list cannot.
    get_accessible()->set_name(name);
    tree_.get_accessible()->set_name(name);
}

void TTitleList::FocusList() { tree_.grab_focus(); }

}  // namespace quillora
