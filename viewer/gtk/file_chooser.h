// One way to ask for a file: a modal GTK chooser with one named filter,
// gone by the time the answer is returned so that no message shown
// afterwards finds it still on screen. A save dialog adds its default
// extension to a bare name and then asks before replacing what is there
// under the final name (DecideSaveTarget).
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

namespace quillora {

struct FileChoice {
    Gtk::FileChooserAction action = Gtk::FILE_CHOOSER_ACTION_OPEN;
    std::string title;
    std::string filterName;
    std::vector<std::string> patterns;
    bool allFilesFilter = false;  // a second filter that shows every file
    std::string folder;           // where to start, when it exists
    std::string currentName;      // the proposed name when saving
    std::string defaultExtension; // with its dot: joins a name saved without an extension
};

std::optional<std::string> ChooseFile(Gtk::Window& parent, const FileChoice& choice);

}  // namespace quillora
