// Writes one debug line for each tool bar button and each menu bar title, naming the fonts that
// draw its caption and how many of its characters got no glyph. LogCaptionGlyphs keeps only those
// controls and finds each one's caption label with CaptionLabel. LogLabel then walks the runs of
// that label's own layout. Nothing is examined when debug messages for this domain would be
// dropped.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/caption_glyphs.h"

#include <vector>

namespace quillora {

namespace {

// The label that draws a control's caption: the control itself or the
// first label inside it, internal children included.
GtkLabel* CaptionLabel(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkLabel* found = nullptr;
    // forall also visits internal children, which a button's label may be. The search recurses
    // depth first, and once a label is found the remaining siblings are still visited but not
    // searched.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
            // The lambda captures nothing, so it converts to the plain callback; the result
            // pointer travels through the data argument instead.
            auto** result = static_cast<GtkLabel**>(data);
            if (!*result) *result = CaptionLabel(child);
        },
        &found);
    return found;
}

void LogLabel(const std::string& name, GtkLabel* label) {
    // The very layout the label draws, so its fonts are the ones on screen.
    PangoLayout* layout = gtk_label_get_layout(label);
    const char* text = pango_layout_get_text(layout);
    std::vector<std::string> families;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    // The iterator starts on the first run, hence do-while. Pango returns a null run at the end of
    // each line, and continue still advances, because in a do-while it jumps to the condition.
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
        if (!run || !run->item->analysis.font) continue;
        PangoFontDescription* description = pango_font_describe(run->item->analysis.font);
        const char* family = pango_font_description_get_family(description);
        const std::string f = family ? family : "?";
        bool known = false;
        // A linear scan keeps each family once, in the order first met; a caption has only a few
        // runs.
        for (const auto& k : families) known = known || k == f;
        if (!known) families.push_back(f);
        pango_font_description_free(description);
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    std::string fonts;
    for (const auto& f : families) fonts += (fonts.empty() ? "" : ", ") + f;
    // g_utf8_strlen counts characters, not bytes, and returns a glong, hence %ld.
    g_debug("caption %s \"%s\": %ld characters, %d without a glyph; font %s", name.c_str(), text,
            g_utf8_strlen(text, -1), pango_layout_get_unknown_glyphs_count(layout),
            fonts.empty() ? "none" : fonts.c_str());
}

}  // namespace

void LogCaptionGlyphs(const std::map<std::string, Gtk::Widget*>& controls) {
    if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
    for (const auto& [name, widget] : controls) {
        const bool toolButton = dynamic_cast<Gtk::ToolButton*>(widget) != nullptr;
        // Only items whose parent is the menu bar count, so the items inside the drop-down menus
        // are skipped.
        const bool menuTitle = dynamic_cast<Gtk::MenuItem*>(widget) && dynamic_cast<Gtk::MenuBar*>(widget->get_parent());
        if (!toolButton && !menuTitle) continue;
        if (GtkLabel* label = CaptionLabel(widget->gobj())) LogLabel(name, label);
    }
}

}  // namespace quillora
