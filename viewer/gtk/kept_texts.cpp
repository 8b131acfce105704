#include "viewer/gtk/kept_texts.h"

#include <optional>

namespace quillora {

namespace {

// A text with words in it (not a symbol such as a close button's cross).
bool HasWords(const char* text) {
    if (!text || !g_utf8_validate(text, -1, nullptr)) return false;
    for (const char* p = text; *p; p = g_utf8_next_char(p)) {
        if (g_unichar_isalpha(g_utf8_get_char(p))) return true;
    }
    return false;
}

// The text a widget shows or has read out: its caption, its hint, a field's
// hint, the name set for screen readers. Names that the toolkit derives
// (a button's from its caption) are not texts of their own; descriptions
// are the hints.
std::optional<std::string> ShownText(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget) && HasWords(gtk_label_get_text(GTK_LABEL(widget))))
        return gtk_label_get_text(GTK_LABEL(widget));
    if (gchar* hint = gtk_widget_get_tooltip_text(widget)) {
        std::optional<std::string> text;
        if (HasWords(hint)) text = hint;
        g_free(hint);
        if (text) return text;
    }
    if (GTK_IS_ENTRY(widget) && HasWords(gtk_entry_get_placeholder_text(GTK_ENTRY(widget))))
        return gtk_entry_get_placeholder_text(GTK_ENTRY(widget));
    AtkObject* accessible = gtk_widget_get_accessible(widget);
    if (accessible && HasWords(accessible->name)) return std::string(accessible->name);
    return std::nullopt;
}

// A control whose parts show its texts (a button's label, a tool button's
// button): a translation of the control reaches them. Other controls hold
// controls of their own (the divider holds the side bar and the page).
bool PartsAreItsOwn(GtkWidget* widget) {
    return GTK_IS_BUTTON(widget) || GTK_IS_MENU_ITEM(widget) || GTK_IS_TOOL_ITEM(widget) || GTK_IS_COMBO_BOX(widget);
}

class Walk {
public:
    Walk(const TextsShown& shown, const NamedControls& controls, const std::set<const Gtk::Widget*>& reached)
    {
        for (const auto* widget : reached) reached_.insert(widget->gobj());
        for (const auto* widget : shown.runtime) runtime_.insert(widget->gobj());
        for (const auto& [name, widget] : controls) names_[widget->gobj()] = name;
    }

    void Visit(GtkWidget* widget, bool inReached) {
        if (runtime_.count(widget) || !visited_.insert(widget).second) return;
        const bool reached = reached_.count(widget) != 0;
        if (!inReached && !reached) {
            if (auto text = ShownText(widget)) kept_.push_back(Describe(widget, *text));
        }
        inReached = inReached || (reached && PartsAreItsOwn(widget));
        // Each item of a submenu is a control of its own.
        if (GTK_IS_MENU_ITEM(widget)) {
            if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) Visit(submenu, false);
        }
        if (!GTK_IS_CONTAINER(widget)) return;
        struct Inside {
            Walk* walk;
            bool inReached;
        } inside{this, inReached};
        // Internal children too: a tool button's button, a search bar's close button.
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer data) {
                auto* in = static_cast<Inside*>(data);
                in->walk->Visit(child, in->inReached);
            },
            &inside);
    }

    std::vector<std::string> kept() && { return std::move(kept_); }

private:
    // The control itself, or the text and where it lies.
    std::string Describe(GtkWidget* widget, const std::string& text) const {
        if (const auto it = names_.find(widget); it != names_.end()) return it->second;
        std::string where;
        for (GtkWidget* up = widget; up && where.empty();) {
            if (const auto it = names_.find(up); it != names_.end()) where = it->second;
            up = GTK_IS_MENU(up) ? gtk_menu_get_attach_widget(GTK_MENU(up)) : gtk_widget_get_parent(up);
        }
        return std::string(G_OBJECT_TYPE_NAME(widget)) + " \"" + text + "\"" + (where.empty() ? "" : " in " + where);
    }

    std::set<const GtkWidget*> reached_;
    std::set<const GtkWidget*> runtime_;
    std::map<const GtkWidget*, std::string> names_;
    std::set<const GtkWidget*> visited_;
    std::vector<std::string> kept_;
};

}  // namespace

std::vector<std::string> KeptTexts(const TextsShown& shown, const NamedControls& controls,
                                   const std::set<const Gtk::Widget*>& reached) {
    Walk walk(shown, controls, reached);
    if (shown.window) walk.Visit(shown.window->gobj(), false);
    // What the window does not hold: the pop-up menus and their items.
    for (const auto& [name, widget] : controls) walk.Visit(widget->gobj(), false);
    return std::move(walk).kept();
}

}  // namespace quillora
