// The authoring tool's commands in the main window: the options dialog, the
// compile with its progress window, profile export and import, opening a
// page, the help pages, About and the diagnostic open of a presentation.
// The window gives it what it needs through AuthoringHost; every command is
// a window action, so it can also be run from outside over D-Bus. Commands
// that show a file chooser take an optional path that skips it.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "compiler/compile_worker.h"
#include "model/registry_store.h"

namespace quillora {

class TfOptions;
class TfProgress;

struct AuthoringHost {
    std::function<bool()> viewerMode;
    std::function<bool()> hasDocument;
    std::function<std::string()> currentPage;    // the opened page: it names the options
    std::function<std::string()> locationUrl;    // the page on display: it names the site
    std::function<void(const std::string&)> openPage;  // makes it the current page and shows it
    std::function<void(const std::string&)> showPage;  // shows it, nothing else changes
    // Views that presentation file; the diagnostic open also lists its names.
    std::function<void(const std::string&, bool listKeys)> openPresentation;
    std::function<void(const std::string&)> showError;
    std::function<RegistryStore*()> store;       // null when the store is not available
};

// The folder of the authoring help beside the executable, with a trailing "/".
std::string HelpFolder();

class TAuthoring {
public:
    TAuthoring(Gtk::ApplicationWindow& window, AuthoringHost host);
    ~TAuthoring();

    // The Utilities menu opens: Import needs a page, Export also saved options.
    void UtilitiesMenuOpened(Gtk::Widget* exportItem, Gtk::Widget* importItem);
    void ShowHelp(const std::string& page);

private:
    void AddActions();
    void OpenCommand(const std::optional<std::string>& path);
    void OptionsCommand();
    void CompileCommand(const std::optional<std::string>& output);
    void CompileEnded(const CompileOutcome& outcome);
    void TestCommand();
    void ExportCommand(const std::optional<std::string>& path);
    void ImportCommand(const std::optional<std::string>& path);
    // Asks whether a profile that sets the values in `list` goes in.
    bool ConfirmProfileImport(const std::string& file, const std::string& list);
    void AboutCommand();
    void DiagnosticOpen(const std::optional<std::string>& path);
    void OpenPresentationCommand(const std::optional<std::string>& path);
    std::optional<std::string> ChooseFile(const char* title, bool save, const char* filterName,
                                          const std::vector<std::string>& patterns,
                                          const std::string& defaultExtension = {});
    bool Authoring() const { return !host_.viewerMode(); }

    Gtk::ApplicationWindow& window_;
    AuthoringHost host_;
    std::unique_ptr<TfOptions> options_;
    std::unique_ptr<TfProgress> progress_;
    Glib::Dispatcher wake_;
    CompileWorker worker_;
    std::string lastOutput_;
};

}  // namespace quillora
