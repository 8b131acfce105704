// A side bar list of page titles: the history tree, the favorites tree and
// the search result trees. Top-level rows only, no header and no lines, in the
// theme's colours; a single click opens the row's page.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace quillora {

// The text a page gave, shown as it is where it is UTF-8 and mended where not.
Glib::ustring ValidText(const std::string& text);

class TTitleList : public Gtk::ScrolledWindow {
public:
    // With `iconName`, every row shows that icon before its title, selected
    // or not.
    explicit TTitleList(const char* iconName = nullptr);

    // Shows these titles in this order.
    void Fill(const std::vector<std::string>& titles);
    // Appends one title.
    void Append(const std::string& title);
    void Clear();
    // The name a screen reader gives the list.
    void SetListName(const Glib::ustring& name);
    // Puts the keyboard focus on the list, where it was opened to be used.
    void FocusList();

    // A click on the row at `index`.
    std::function<void(int index)> onClick;

private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() { add(title); }
        Gtk::TreeModelColumn<Glib::ustring> title;
    };
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> store_;
    Gtk::TreeView tree_;
};

}  // namespace quillora
