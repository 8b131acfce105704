#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/authoring.h"

#include "archive/io/output_file.h"
#include "archive/io/path_parts.h"
#include "archive/presentation.h"
#include "compiler/compile_job.h"
#include "compiler/compile_notes.h"
#include "compiler/options_rules.h"
#include "compiler/options_store.h"
#include "compiler/profile.h"
#include "delivery/scheme_handler.h"
#include "model/url_utils.h"
#include "viewer/gtk/file_chooser.h"
#include "viewer/gtk/optional_action.h"
#include "viewer/gtk/options_dialog.h"
#include "viewer/gtk/progress_dialog.h"
#include "viewer/gtk/shell_handoff.h"

namespace quillora {

namespace {
constexpr const char* kNotHereMessage = "不能在这里编译";
}

std::string HelpFolder() { return SelfExecutableDir() + "/" + kHelpFolderName + "/"; }

TAuthoring::TAuthoring(Gtk::ApplicationWindow& window, AuthoringHost host)
    : window_(window), host_(std::move(host)), worker_([this] { wake_.emit(); }) {
    options_ = std::make_unique<TfOptions>(window_);
    options_->onHelp = [this](int tab) {
        const auto page = HelpPageOfTab(tab);
        if (!page.empty()) ShowHelp(page);
    };
    progress_ = std::make_unique<TfProgress>(window_);
    progress_->onCancel = [this] {
        g_debug("compile cancel asked");
        worker_.Cancel();
    };
    progress_->onTest = [this] { TestCommand(); };
    wake_.connect([this] { worker_.Deliver(); });
    AddActions();
}

TAuthoring::~TAuthoring() = default;

void TAuthoring::AddActions() {
    // Dialogs run after the activation has returned, so that a caller over
    // D-Bus gets its answer at once.
    auto later = [](std::function<void()> f) { Glib::signal_idle().connect_once(std::move(f)); };
    AddOptionalStringAction(window_, "open", [this, later](const std::optional<std::string>& path) {
        g_debug("action open");
        later([this, path] { OpenCommand(path); });
    });
    window_.add_action("compiler-options", [this, later] {
        g_debug("action compiler-options");
        later([this] { OptionsCommand(); });
    });
    AddOptionalStringAction(window_, "compile", [this, later](const std::optional<std::string>& path) {
        g_debug("action compile");
        later([this, path] { CompileCommand(path); });
    });
    AddOptionalStringAction(window_, "export-profile", [this, later](const std::optional<std::string>& path) {
        g_debug("action export-profile");
        later([this, path] { ExportCommand(path); });
    });
    AddOptionalStringAction(window_, "import-profile", [this, later](const std::optional<std::string>& path) {
        g_debug("action import-profile");
        later([this, path] { ImportCommand(path); });
    });
    // About with Ctrl held is the diagnostic open; the key state belongs to
    // the click, so it is read before the activation returns.
    window_.add_action("about", [this, later] {
        GdkModifierType state{};
        const bool ctrl = gtk_get_current_event_state(&state) && (state & GDK_CONTROL_MASK);
        g_debug("action about%s", ctrl ? " (Ctrl)" : "");
        if (ctrl) later([this] { DiagnosticOpen(std::nullopt); });
        else later([this] { AboutCommand(); });
    });
    AddOptionalStringAction(window_, "open-presentation", [this, later](const std::optional<std::string>& path) {
        g_debug("action open-presentation");
        later([this, path] { OpenPresentationCommand(path); });
    });
    AddOptionalStringAction(window_, "diagnostic-open", [this, later](const std::optional<std::string>& path) {
        g_debug("action diagnostic-open");
        later([this, path] { DiagnosticOpen(path); });
    });
}

std::optional<std::string> TAuthoring::ChooseFile(const char* title, bool save, const char* filterName,
                                                  const std::vector<std::string>& patterns,
                                                  const std::string& defaultExtension) {
    FileChoice choice;
    choice.action = save ? Gtk::FILE_CHOOSER_ACTION_SAVE : Gtk::FILE_CHOOSER_ACTION_OPEN;
    choice.title = title;
    choice.filterName = filterName;
    choice.patterns = patterns;
    choice.defaultExtension = defaultExtension;
    // A save dialog proposes the pattern of its files; typing over the "*"
    // leaves the extension in place.
    if (save && !defaultExtension.empty()) choice.currentName = "*" + defaultExtension;
    return quillora::ChooseFile(window_, choice);
}

void TAuthoring::OpenCommand(const std::optional<std::string>& path) {
    if (!Authoring()) return;
    auto file = path;
    if (!file) file = ChooseFile("打开 HTML 文件", false, "HTML Files", {"*.htm", "*.html", "*.HTM", "*.HTML"});
    if (!file || file->empty()) return;
    std::string page = *file;
    if (page[0] != '/') page = Glib::get_current_dir() + "/" + page;
    page = NormalisePath(page);
    if (!Glib::file_test(page, Glib::FILE_TEST_IS_REGULAR)) {
        host_.showError("无法打开文件 " + page);
        return;
    }
    // The new page's options are loaded when the dialog shows or a compile starts.
    options_->ResetDefaults();
    host_.openPage(page);
}

void TAuthoring::OptionsCommand() {
    if (!Authoring() || !host_.hasDocument() || worker_.Running()) return;
    RegistryStore* store = host_.store();
    if (!store) {
        host_.showError("The per-user store is not available");
        return;
    }
    options_->ShowFor(*store, host_.currentPage());
}

void TAuthoring::CompileCommand(const std::optional<std::string>& output) {
    // Also without a page on display (Ctrl+M, or the action from outside):
    // the author is told that there is nothing to compile here.
    if (!Authoring()) return;
    if (worker_.Running()) {
        // One compile at a time: the running one is on screen.
        progress_->present();
        return;
    }
    if (options_->get_visible()) {
        // The compile reloads the dialog's values: not while they are edited.
        options_->present();
        return;
    }
    RegistryStore* store = host_.store();
    if (!store) {
        host_.showError("The per-user store is not available");
        return;
    }
    try {
        // The page on display decides the site, as long as the scheme serves
        // it. Asked first: without a site, no options are worth asking for.
        const std::string url = host_.locationUrl();
        if (!HasSchemePrefix(url)) throw CompileError(kNotHereMessage);
        const std::string site = ArchiveUrlToPath(SplitUrlSuffix(url).address);
        if (site.empty() || site[0] != '/') throw CompileError(kNotHereMessage);

        const std::string page = host_.currentPage();
        CompileSettings settings = LoadCompileSettings(*store, page, options_->values());
        if (settings.outputFile.empty() && !(output && !output->empty())) {
            options_->ShowFor(*store, page);
            settings = LoadCompileSettings(*store, page, options_->values());
            if (settings.outputFile.empty()) throw CompileError(kNoOutputFileMessage);
        }

        // The values are checked the way the compile will use them; a wrong
        // one names its field and nothing is written. An icon, splash screen,
        // logo or size that cannot be used is only told about, by the
        // compile itself, which goes on as --compile does.
        auto problems = CheckDialogValues(settings.values, &TfOptions::PictureReadable);
        std::erase_if(problems, [](const FieldProblem& p) { return CompileGoesOnWith(p.control); });
        if (!problems.empty()) {
            std::string text;
            for (const auto& p : problems) text += p.Message() + "\n";
            throw CompileError(text);
        }
        if (!settings.identifier) settings.identifier = EnsureIdentifier(*store, page);
        std::string override;
        if (output && !output->empty()) override = (*output)[0] == '/' ? *output : Glib::get_current_dir() + "/" + *output;
        CompileJob job = MakeCompileJob(site, settings, store->path(), override);
        RefuseOutputOverInput(job.outputPath, {store->path()});
        lastOutput_ = job.outputPath;
        progress_->SetTarget(override.empty() ? settings.outputFile : override);
        if (auto w = window_.get_window()) w->set_cursor(Gdk::Cursor::create(window_.get_display(), Gdk::WATCH));
        g_debug("compile of %s into %s", site.c_str(), job.outputPath.c_str());
        worker_.Start(std::move(job), progress_.get(), [this](const CompileOutcome& o) { CompileEnded(o); });
    } catch (const std::exception& e) {
        g_debug("compile refused: %s", e.what());
        host_.showError(e.what());
    }
}

void TAuthoring::CompileEnded(const CompileOutcome& outcome) {
    if (auto w = window_.get_window()) w->set_cursor();
    if (outcome.cancelled) {
        g_debug("compile cancelled");
        return;
    }
    if (!outcome.error.empty()) {
        g_debug("compile failed: %s", outcome.error.c_str());
        host_.showError(outcome.error);
    }
}

void TAuthoring::TestCommand() {
    if (lastOutput_.empty()) return;
    StartProgram({lastOutput_}, RemoveTrailingSeparator(FolderPart(lastOutput_)));
    // Posted, so that the click has ended before the application goes.
    Glib::signal_idle().connect_once([this] {
        g_debug("authoring window minimised");
        progress_->hide();
        window_.iconify();
    });
}

void TAuthoring::UtilitiesMenuOpened(Gtk::Widget* exportItem, Gtk::Widget* importItem) {
    if (exportItem) exportItem->set_sensitive(false);
    if (importItem) importItem->set_sensitive(false);
    if (!host_.hasDocument()) return;
    if (importItem) importItem->set_sensitive(true);
    RegistryStore* store = host_.store();
    bool saved = false;
    try {
        saved = store && HasSavedOptions(*store, host_.currentPage());
    } catch (const std::exception&) {
    }
    if (exportItem) exportItem->set_sensitive(saved);
}

void TAuthoring::ExportCommand(const std::optional<std::string>& path) {
    if (!Authoring() || !host_.hasDocument()) return;
    RegistryStore* store = host_.store();
    const std::string page = host_.currentPage();
    try {
        if (!store || !HasSavedOptions(*store, page)) return;
    } catch (const std::exception& e) {
        host_.showError(e.what());
        return;
    }
    auto file = path;
    if (!file) file = ChooseFile("保存演示文件配置导出文件", true, "Quillora Profiles", {"*.qlp", "*.QLP"}, ".qlp");
    if (!file || file->empty()) return;
    std::string target = *file;
    // The profile's own extension when a path given to the action has none
    // (the dialog has added it already).
    if (FileNamePart(target).find('.') == std::string::npos) target += ".qlp";
    try {
        RefuseOutputOverInput(target, {store->path(), page});
        ExportProfile(*store, page, target);
        g_debug("profile exported to %s", target.c_str());
    } catch (const std::exception& e) {
        host_.showError(e.what());
    }
}

void TAuthoring::ImportCommand(const std::optional<std::string>& path) {
    if (!Authoring() || !host_.hasDocument()) return;
    RegistryStore* store = host_.store();
    if (!store) return;
    auto file = path;
    if (!file) file = ChooseFile("打开演示文件配置导出文件", false, "Quillora Profiles", {"*.qlp", "*.QLP"});
    if (!file || file->empty()) return;
    try {
        const std::string page = host_.currentPage();
        const Profile profile = LoadProfile(*file);
        // Files, folders, the mail server and the key that the profile sets
        // are shown first; the author decides whether they go in.
        const std::vector<std::string> lines = ReachLines(ReachOf(profile, *store, page));
        if (!lines.empty()) {
            std::string list;
            for (const auto& line : lines) list += (list.empty() ? "" : "\n") + line;
            g_debug("profile import asks: %s", list.c_str());
            if (!ConfirmProfileImport(*file, list)) {
                g_debug("profile import declined: %s", file->c_str());
                return;
            }
        }
        StorePageProfile(*store, page, profile);
        g_debug("profile imported from %s", file->c_str());
    } catch (const std::exception& e) {
        host_.showError(e.what());
    }
}

bool TAuthoring::ConfirmProfileImport(const std::string& file, const std::string& list) {
    Gtk::MessageDialog question(window_, "配置文件 " + file + " 设置以下文件、文件夹、服务器、地址和密钥。要导入吗?",
                                false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
    question.set_title("导入演示文稿配置");
    question.set_secondary_text(list);
    question.add_button("不导入(_N)", Gtk::RESPONSE_NO);
    question.add_button("导入(_I)", Gtk::RESPONSE_YES);
    // Return alone must not import what the author has not read.
    question.set_default_response(Gtk::RESPONSE_NO);
    return question.run() == Gtk::RESPONSE_YES;
}

void TAuthoring::AboutCommand() {
    Gtk::AboutDialog about;
    about.set_transient_for(window_);
    about.set_modal(true);
    about.set_title("关于");
    about.set_program_name("Quillora");
    about.set_comments("HTML 演示文稿编译器和查看器");
    about.run();
}

namespace {
// A regular file that carries a presentation; an unreadable one does not.
bool IsPresentationFile(const std::string& file) {
    try {
        return Glib::file_test(file, Glib::FILE_TEST_IS_REGULAR) && IsPresentation(file);
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

void TAuthoring::DiagnosticOpen(const std::optional<std::string>& path) {
    auto file = path;
    // A presentation on Linux has no extension: every file is listed and the
    // presentation test decides.
    if (!file) file = ChooseFile("打开 HTML 文件", false, "EXE 文件", {"*"});
    if (!file || file->empty()) return;
    const bool presentation = IsPresentationFile(*file);
    g_debug("diagnostic open of %s: %s", file->c_str(), presentation ? "a presentation" : "not a presentation");
    if (presentation) host_.openPresentation(*file, true);
}

void TAuthoring::OpenPresentationCommand(const std::optional<std::string>& path) {
    auto file = path;
    if (!file) file = ChooseFile("打开演示文稿", false, "演示文稿", {"*"});
    if (!file || file->empty()) return;
    const bool presentation = IsPresentationFile(*file);
    g_debug("open presentation %s: %s", file->c_str(), presentation ? "a presentation" : "not a presentation");
    if (!presentation) {
        host_.showError(*file + " 不是演示文稿。");
        return;
    }
    host_.openPresentation(*file, false);
}

void TAuthoring::ShowHelp(const std::string& page) { host_.showPage(HelpFolder() + page); }

}  // namespace quillora
