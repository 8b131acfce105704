#include "viewer/gtk/file_chooser.h"

namespace quillora {

std::optional<std::string> ChooseFile(Gtk::Window& parent, const FileChoice& choice) {
    const bool save = choice.action == Gtk::FILE_CHOOSER_ACTION_SAVE;
    Gtk::FileChooserDialog dialog(parent, choice.title, choice.action);
    dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
    dialog.add_button(save ? "保存" : "打开", Gtk::RESPONSE_OK);
    dialog.set_default_response(Gtk::RESPONSE_OK);
    dialog.set_default_size(640, 420);
    dialog.set_do_overwrite_confirmation(save);
    auto filter = Gtk::FileFilter::create();
    filter->set_name(choice.filterName);
    for (const auto& p : choice.patterns) filter->add_pattern(p);
    dialog.add_filter(filter);
    if (choice.allFilesFilter) {
        auto all = Gtk::FileFilter::create();
        all->set_name("All Files");
        all->add_pattern("*");
        dialog.add_filter(all);
    }
    if (!choice.folder.empty() && Glib::file_test(choice.folder, Glib::FILE_TEST_IS_DIR)) {
        dialog.set_current_folder(choice.folder);
    }
    if (save && !choice.currentName.empty()) dialog.set_current_name(choice.currentName);
    if (dialog.run() != Gtk::RESPONSE_OK) return std::nullopt;
    std::string name = dialog.get_filename();
    if (name.empty()) return std::nullopt;
    return name;
}

}  // namespace quillora
