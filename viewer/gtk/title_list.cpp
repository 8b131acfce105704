#define G_LOG_DOMAIN "quillora"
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
// The rows take the theme's colours, light or dark; only the selected row is
// darker than the theme's own selection, whose white text on the light
// theme's blue is too faint to read (3.8:1).
const Glib::RefPtr<Gtk::CssProvider>& ListStyle() {
    static const Glib::RefPtr<Gtk::CssProvider> css = [] {
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(
            ".title-list:selected { background-color: mix(@theme_selected_bg_color, black, 0.25); "
            "color: @theme_selected_fg_color; }");
        return provider;
    }();
    return css;
}

std::string ColourText(GtkStyleContext* context, GtkStateFlags state, const char* property) {
    GdkRGBA* colour = nullptr;
    gtk_style_context_get(context, state, property, &colour, nullptr);
    if (!colour) return "none";
    gchar* text = gdk_rgba_to_string(colour);
    std::string result = text;
    g_free(text);
    gdk_rgba_free(colour);
    return result;
}

// The colours a row's text is drawn in, once per process, for a test that
// checks what a reader sees in the light and the dark theme.
void LogColours(Gtk::TreeView& tree) {
    static bool logged = false;
    if (logged || g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
    logged = true;
    GtkStyleContext* context = tree.get_style_context()->gobj();
    gtk_style_context_save(context);
    const auto normal = static_cast<GtkStateFlags>(gtk_style_context_get_state(context));
    const auto selected = static_cast<GtkStateFlags>(normal | GTK_STATE_FLAG_SELECTED | GTK_STATE_FLAG_FOCUSED);
    g_debug("title list colours: text %s on %s, selected %s on %s", ColourText(context, normal, "color").c_str(),
            ColourText(context, normal, "background-color").c_str(), ColourText(context, selected, "color").c_str(),
            ColourText(context, selected, "background-color").c_str());
    gtk_style_context_restore(context);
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
    tree_.signal_realize().connect([this] { LogColours(tree_); });
    // Where the list lies in the window, for a test that clicks its rows.
    tree_.signal_size_allocate().connect([this](Gtk::Allocation& allocation) {
        if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN) || !tree_.get_mapped()) return;
        int x = 0, y = 0;
        if (auto* top = tree_.get_toplevel(); top && tree_.translate_coordinates(*top, 0, 0, x, y))
            g_debug("title list at %d,%d %dx%d", x, y, allocation.get_width(), allocation.get_height());
    });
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
