// Keeps the clipboard and the X primary selection free of anything from this
// program while copying is not allowed: whatever route put a text there (a
// selection in a form field, a find match, the engine's own copy), the
// selection is given up again as soon as this process owns it. What other
// programs put there stays.
#pragma once

#include <gtk/gtk.h>

namespace quillora {

class TClipboardGuard {
public:
    TClipboardGuard() = default;
    ~TClipboardGuard();
    TClipboardGuard(const TClipboardGuard&) = delete;
    TClipboardGuard& operator=(const TClipboardGuard&) = delete;

    // Starts watching; gives up what this process already holds.
    void Engage();

private:
    static void OnOwnerChange(GtkClipboard* clipboard, GdkEvent* event, gpointer data);
    static void Release(GtkClipboard* clipboard);

    GtkClipboard* clipboards_[2] = {nullptr, nullptr};
};

}  // namespace quillora
