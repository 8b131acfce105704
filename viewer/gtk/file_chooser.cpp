/*
 * Runs a modal file chooser for opening or saving, with one filter built from the caller's
 * patterns and an optional all-files filter. For a save, the chosen name goes through
 * DecideSaveTarget, which may add the default extension. The replace question is then asked about
 * that final name. Declining keeps the same chooser open for another choice. Cancel, or closing
 * the chooser, returns nothing.
 */
#include "viewer/gtk/file_chooser.h"

#include "archive/io/path_parts.h"
#include "model/save_target.h"
#include "model/url_utils.h"

namespace quillora {

namespace {

bool ConfirmReplace(Gtk::Window& parent, const std::string& path) {
    Gtk::MessageDialog question(parent, FileNamePart(path) + " 已存在。\n要替换它吗?", false, Gtk::MESSAGE_WARNING,
                                Gtk::BUTTONS_NONE, true);
    question.set_title("确认另存为");
    question.add_button("是(_Y)", Gtk::RESPONSE_YES);
    question.add_button("否(_N)", Gtk::RESPONSE_NO);
    // No is the default, so pressing Enter never replaces a file.
    question.set_default_response(Gtk::RESPONSE_NO);
    return question.run() == Gtk::RESPONSE_YES;
}

}  // namespace

std::optional<std::string> ChooseFile(Gtk::Window& parent, const FileChoice& choice) {
    const bool save = choice.action == Gtk::FILE_CHOOSER_ACTION_SAVE;
    Gtk::FileChooserDialog dialog(parent, choice.title, choice.action);
    dialog.add_button("取消", Gtk::RESPONSE_CANCEL);
    dialog.add_button(save ? "保存" : "打开", Gtk::RESPONSE_OK);
    dialog.set_default_response(Gtk::RESPONSE_OK);
    dialog.set_default_size(640, 420);
    // The toolkit would ask about the name as typed, before the default
    // extension joins it: the question is asked below, about the final name.
    dialog.set_do_overwrite_confirmation(false);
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
    // The folder is set only when it exists as a directory; otherwise the toolkit's own starting
    // folder is used.
    if (!choice.folder.empty() && Glib::file_test(choice.folder, Glib::FILE_TEST_IS_DIR)) {
        dialog.set_current_folder(choice.folder);
    }
    if (save && !choice.currentName.empty()) dialog.set_current_name(choice.currentName);
    while (dialog.run() == Gtk::RESPONSE_OK) {
        const std::string name = dialog.get_filename();
        if (!save) {
            // An open that yields no file name ends as a cancel, not as an empty path.
            if (name.empty()) return std::nullopt;
            return name;
        }
        const SaveTarget target = DecideSaveTarget(name, choice.defaultExtension);
        if (target.step == SaveTarget::Step::Save) return target.path;
        // The question is parented on the chooser, so it stacks above it while the chooser stays
        // up.
        if (target.step == SaveTarget::Step::AskOverwrite && ConfirmReplace(dialog, target.path)) return target.path;
        // Otherwise the user chooses again in the same dialog.
    }
    return std::nullopt;
}

}  // namespace quillora
