// TfOptions: the compiler options dialog. Its controls show the dialog's
// values (DialogValues, the in-memory copy that the persistence code reads
// and writes); every showing reloads them from the page's stored options,
// and OK checks them and writes them back the way --set-options does.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compiler/options_store.h"
#include "model/registry_store.h"

namespace quillora {

class TfOptions : public Gtk::Dialog {
public:
    explicit TfOptions(Gtk::Window& owner);

    // The dialog's values; a compile reloads them (they carry what the last
    // page left in the controls that a reset keeps).
    DialogValues& values() { return values_; }
    // Puts the reset controls back to their initial values (a page was opened).
    void ResetDefaults();
    // Reloads from the page's options and shows the dialog modally; OK saves.
    // Returns whether it was closed with OK.
    bool ShowFor(RegistryStore& store, const std::string& pagePath);

    // The Help button: asks the main window for the page of this tab.
    std::function<void(int tab)> onHelp;

    // True when GdkPixbuf reads the file as a picture.
    static bool PictureReadable(const std::string& path);

private:
    Gtk::Box& Page(const char* caption);
    Gtk::Box& Group(Gtk::Box& page, const std::string& caption);
    Gtk::CheckButton& Check(Gtk::Box& box, const char* name, const char* caption);
    Gtk::RadioButton& Radio(Gtk::Box& box, const char* name, const char* caption);
    Gtk::Entry& Edit(const char* name);
    Gtk::Box& FileRow(Gtk::Box& box, const char* edit, const char* browse, const char* clear,
                      std::function<void()> onBrowse);
    void Browse(const char* edit, const char* title, bool save, const char* filterName,
                std::vector<std::string> patterns, const std::string& initialName);
    void PushValues();
    void PullValues();
    void ApplyDependentStates();
    void LoadIconPreview();
    void FillDirList();
    void AddDir();
    void DeleteDir();
    void DecryptTool();

    DialogValues values_;
    bool pushing_ = false;
    std::map<std::string, Gtk::Entry*> edits_;
    std::map<std::string, Gtk::CheckButton*> checks_;
    std::map<std::string, Gtk::RadioButton*> radios_;
    std::map<std::string, Gtk::Widget*> named_;
    Gtk::RadioButton::Group windowGroup_;
    Gtk::Notebook tabs_;
    Gtk::Image IconImage;
    Gtk::ListBox DirList;
    std::vector<std::string> dirList_;
    std::string lastFolder_;
    Gtk::Button bHelp{"帮助"};
    Gtk::Button* okButton_ = nullptr;
};

}  // namespace quillora
