// The find bar: searches the page on display as the user types.
#pragma once

#include <gtkmm.h>
#include <webkit2/webkit2.h>

namespace quillora {

class TFindBar : public Gtk::SearchBar {
public:
    TFindBar();
    void setView(WebKitWebView* view) { view_ = view; }
    void Open();
    void Close();

private:
    void Search();
    WebKitFindController* controller() const;

    WebKitWebView* view_ = nullptr;
    Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::SearchEntry entry_;
    Gtk::Button previous_{"上一个"};
    Gtk::Button next_{"下一个"};
};

}  // namespace quillora
