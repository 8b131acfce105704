// Command-line access to a page's saved compiler options and profiles:
// --set-options, --show-options, --export-profile, --import-profile.
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_registry.h"
#include "archive/io/ascii.h"
#include "archive/io/output_file.h"
#include "compiler/options_rules.h"
#include "compiler/options_store.h"
#include "compiler/profile.h"
#include "model/options_record.h"

namespace quillora::app {
namespace {

// Options are kept per full path of the page, as the authoring window does.
std::string AbsolutePath(const std::string& path) {
    return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

// Fields that the dialog fills from a file or folder chooser, which always
// gives full paths; a relative path typed here is made full the same way.
bool IsPathControl(const std::string& name) {
    for (const char* control : {"ebOutputFile", "ebIcon", "ebLogo", "ebSplashScreen", "ebTranslationFile"})
        if (name == control) return true;
    return false;
}

// One value per line: line breaks (only the directory list has them) are
// shown as \r and \n.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

int Usage(const char* command, const char* usage) {
    std::fprintf(stderr, "usage: quillora %s %s\n", command, usage);
    return 2;
}

// A store found damaged is still read; say so, since what is shown or
// compiled may then be incomplete.
void WarnIfDamaged(const RegistryStore& store) {
    if (!store.damage().empty())
        std::fprintf(stderr, "warning: per-user store %s is damaged (%s); its values may be incomplete\n",
                     store.path().c_str(), store.damage().c_str());
}

// Applies NAME=VALUE arguments to the dialog's values. Every argument is
// checked; a bad one throws, and the caller then writes nothing.
void ApplyArguments(const std::vector<std::string>& args, DialogValues& dialog) {
    auto dirList = DirListFromHiddenDirs(dialog["ebHiddenDirs"]);
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto eq = arg.find('=');
        if (eq == std::string::npos || eq == 0)
            throw std::runtime_error("--set-options: expected NAME=VALUE, got \"" + arg + "\"");
        std::string name = arg.substr(0, eq);
        const std::string value = arg.substr(eq + 1);

        // The directory list box: DirList+=DIR adds, DirList-=DIR deletes,
        // DirList=DIR replaces the list (DirList= empties it).
        if (StartsWithIgnoreAsciiCase(name, "DirList")) {
            const std::string op = name.substr(7);
            if (op.empty()) {
                dirList.clear();
                if (!value.empty()) AddDirectory(dirList, AbsolutePath(value));
            } else if (op == "+") {
                if (value.empty()) throw std::runtime_error("--set-options: DirList+= needs a folder");
                AddDirectory(dirList, AbsolutePath(value));
            } else if (op == "-") {
                const std::string folder = value.empty() ? value : AbsolutePath(value);
                std::erase_if(dirList, [&](const std::string& d) {
                    return EqualsIgnoreAsciiCase(d, folder) || EqualsIgnoreAsciiCase(d, value);
                });
            } else {
                throw std::runtime_error("--set-options: unknown control \"" + name + "\"");
            }
            continue;
        }

        const SavedControl* control = FindSavedControl(name);
        if (!control) {
            std::string known;
            for (const auto& c : SavedControls()) known += std::string(known.empty() ? "" : " ") + c.name;
            throw std::runtime_error("--set-options: unknown control \"" + name + "\"; the options are: " + known +
                                     " DirList");
        }
        std::string text = value;
        if (IsPathControl(control->name) && !text.empty()) text = AbsolutePath(text);
        if (!ApplyControlValue(dialog, *control, text)) {
            const char* forms = control->kind == ControlKind::CheckBox ? "cbChecked, cbUnchecked or cbGrayed"
                                                                       : "True or False";
            throw std::runtime_error("--set-options: " + std::string(control->name) + " takes " + forms +
                                     ", not \"" + value + "\"");
        }
        if (std::string(control->name) == "ebHiddenDirs") dirList = DirListFromHiddenDirs(text);
    }
    // As the dialog's OK: the list goes into its hidden edit, and a key the
    // cipher cannot take is refused (with what was saved, since the switch
    // and the key may come from different runs).
    dialog["ebHiddenDirs"] = HiddenDirsFromDirList(dirList);
    if (const auto key = CheckEncryptionKey(dialog)) throw std::runtime_error("--set-options: " + key->Message());
}

int SetOptions(const std::vector<std::string>& args) {
    if (args.size() < 2) return Usage("--set-options", "PAGE NAME=VALUE...");
    const std::string page = AbsolutePath(args[0]);
    RegistryStore store(DefaultStorePath());
    // Read, changed and written in one transaction: a second program saving
    // this page at the same time cannot slip its change in between and lose it.
    auto dialog = InitialDialogValues();
    UpdateOptions(store, page, dialog, [&](DialogValues& values) { ApplyArguments(args, values); });
    return 0;
}

int ShowOptions(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("--show-options", "PAGE");
    const std::string page = AbsolutePath(args[0]);
    RegistryStore store(DefaultStorePath());
    WarnIfDamaged(store);
    auto dialog = InitialDialogValues();
    ReloadOptions(store, page, dialog);
    for (const auto& control : SavedControls())
        std::printf("%s=%s\n", control.name, Printable(dialog[control.name]).c_str());
    return 0;
}

int ExportProfileCommand(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage("--export-profile", "PAGE FILE");
    RefuseOutputOverInput(args[1], {DefaultStorePath(), args[0]});
    RegistryStore store(DefaultStorePath());
    ExportProfile(store, AbsolutePath(args[0]), args[1]);
    return 0;
}

int ImportProfileCommand(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage("--import-profile", "PAGE FILE");
    const std::string page = AbsolutePath(args[0]);
    RegistryStore store(DefaultStorePath());
    // A received profile can name any file as the output (overwritten by the
    // next compile), files and folders to ship, the mail server and the
    // feedback key: the author is shown each value it sets (never a key).
    const Profile profile = LoadProfile(args[1]);
    const ProfileReach reach = ReachOf(profile, store, page);
    StorePageProfile(store, page, profile);
    std::printf("imported %s into the options of %s\n", args[1].c_str(), page.c_str());
    for (const std::string& line : ReachLines(reach)) std::printf("%s\n", line.c_str());
    return 0;
}

const CommandRegistrar setOptions({"--set-options", "PAGE NAME=VALUE...",
                                   "save options of the home page PAGE (control names and text forms)",
                                   SetOptions});
const CommandRegistrar showOptions({"--show-options", "PAGE", "print the options of PAGE, saved or initial",
                                    ShowOptions});
const CommandRegistrar exportProfile({"--export-profile", "PAGE FILE",
                                      "write PAGE's options and identifier to a .qlp profile",
                                      ExportProfileCommand});
const CommandRegistrar importProfile({"--import-profile", "PAGE FILE",
                                      "read a .qlp profile into PAGE's options", ImportProfileCommand});

}  // namespace
}  // namespace quillora::app
