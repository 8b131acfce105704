#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/clipboard_guard.h"

namespace quillora {

TClipboardGuard::~TClipboardGuard() {
    for (GtkClipboard* clipboard : clipboards_)
        if (clipboard) g_signal_handlers_disconnect_by_data(clipboard, this);
}

void TClipboardGuard::Engage() {
    if (clipboards_[0]) return;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    const GdkAtom selections[2] = {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY};
    for (int i = 0; i < 2; ++i) {
        clipboards_[i] = gtk_clipboard_get_for_display(display, selections[i]);
        g_signal_connect(clipboards_[i], "owner-change", G_CALLBACK(&TClipboardGuard::OnOwnerChange), this);
        Release(clipboards_[i]);
    }
}

void TClipboardGuard::OnOwnerChange(GtkClipboard* clipboard, GdkEvent*, gpointer) { Release(clipboard); }

namespace {

// True when one of this process's own windows holds the selection. GDK
// also knows other programs' windows: the owner-change report itself
// registers the new owner as a foreign window, so the owner being known
// does not make it ours, and giving it up would empty another program's
// clipboard.
bool OwnedHere(GdkDisplay* display, GdkAtom selection) {
    GdkWindow* owner = gdk_selection_owner_get_for_display(display, selection);
    return owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
}

}  // namespace

// Only what this process holds is given up: another program's selection is
// left alone.
void TClipboardGuard::Release(GtkClipboard* clipboard) {
    GdkDisplay* display = gtk_clipboard_get_display(clipboard);
    const GdkAtom selection = gtk_clipboard_get_selection(clipboard);
    const char* name = selection == GDK_SELECTION_PRIMARY ? "primary selection" : "clipboard";
    if (!OwnedHere(display, selection)) {
        if (gdk_selection_owner_get_for_display(display, selection))
            g_debug("copying not allowed: %s of another program left alone", name);
        return;
    }
    g_debug("copying not allowed: %s given up", name);
    gtk_clipboard_clear(clipboard);
    // Held without the clipboard object (set through GDK directly).
    if (OwnedHere(display, selection))
        gdk_selection_owner_set_for_display(display, nullptr, selection, GDK_CURRENT_TIME, TRUE);
}

}  // namespace quillora
