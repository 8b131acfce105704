// The find bar: searches the page on display as the user types.
#pragma once

#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

namespace quillora {

class TFindBar : public Gtk::SearchBar {
public:
    TFindBar();
    void setView(WebKitWebView* view) { view_ = view; }
    void Open();
    void Close();

    // The bar's controls that an interface translation may name.
    std::map<std::string, Gtk::Widget*> Controls();

private:
    void Search();
    WebKitFindController* controller() const;

    WebKitWebView* view_ = nullptr;
    Gtk::Box box_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::SearchEntry entry_;
    Gtk::Button previous_{"上一个"};
    Gtk::Button next_{"下一个"};
    Gtk::Widget* close_ = nullptr;  // the bar's own close button
};

}  // namespace quillora
