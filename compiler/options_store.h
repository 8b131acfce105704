// The compiler options of each authored page, kept in the per-user store the
// way the options dialog's filer keeps them: under the page's options key, a
// "TfOptions" sub-key with one text value per saved control (named like the
// control, in the control's text form), and a "Guid" sub-key whose "Code"
// value is the page's 16-byte presentation identifier.
//
// Page paths are POSIX paths. Their "/" separators make the key levels, the
// way "\" does in a Windows path: the options of /home/ann/site/index.htm
// live under Software\Darnwick\Qv98\CompileOptions\home\ann\site\index.htm.
// Empty levels (the leading "/", a doubled "/") are dropped. Only "/" makes
// levels: a "\" inside a name is kept in its level as "/" (a character no
// name can hold), so /k/a\b.htm and /k/a/b.htm have keys of their own. As
// everywhere in the store, the levels compare ignoring ASCII case.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/stored_options.h"
#include "model/registry_store.h"

namespace quillora {

enum class ControlKind { Edit, CheckBox, RadioButton };

struct SavedControl {
    const char* name;
    ControlKind kind;
};

// Every control of the options dialog that the filer saves, in the dialog's
// order (tab by tab). Saves write them in this order, so that a first save
// lists them this way.
const std::vector<SavedControl>& SavedControls();
// The saved control of that name (ignoring ASCII case), or nullptr.
const SavedControl* FindSavedControl(std::string_view name);

// The dialog's controls in memory: control name (as in SavedControls) to its
// value in the saved text form.
using DialogValues = std::map<std::string, std::string>;

inline constexpr const char* kCompileOptionsKey = "Software\\Darnwick\\Qv98\\CompileOptions";
inline constexpr const char* kOptionsSection = "TfOptions";
inline constexpr const char* kIdentifierKey = "Guid";
inline constexpr const char* kIdentifierValue = "Code";
inline constexpr const char* kOpenFileKey = "Software\\Darnwick\\Qv98\\CompileOptions\\OpenFile";
inline constexpr const char* kOpenFileValue = "Name";
// The feedback cipher's key limit, which the edit box enforces.
inline constexpr std::size_t kEncryptionKeyLimit = 56;

std::string OptionsKey(const std::string& pagePath);
std::string OptionsSectionKey(const std::string& pagePath);     // ...\TfOptions
std::string IdentifierKeyOf(const std::string& pagePath);        // ...\Guid

// Sets `text` as the control's value the way the dialog would: check-box
// states and radio selections take their names (ignoring ASCII case, stored
// in canonical spelling), a selected radio button deselects its siblings.
// Returns false, changing nothing, when the text is not a form of that kind.
bool ApplyControlValue(DialogValues& values, const SavedControl& control, const std::string& text);

// Puts the controls that the dialog resets back to their initial values;
// the others keep what they hold (what the previous page left there).
void ResetToDefaults(DialogValues& values);

// Reset, then every saved control that the page has a readable value for.
// A missing value, one of another type, a text that is not a form of the
// control's kind, or a store that cannot be read leaves the control as it was.
void ReloadOptions(RegistryStore& store, const std::string& pagePath, DialogValues& values);

// The dialog's OK: writes every saved control under the page's "TfOptions"
// key, then, when the page has no identifier yet, makes one. All in one
// transaction. Returns the page's identifier.
PresentationId SaveOptions(RegistryStore& store, const std::string& pagePath, const DialogValues& values);

// What the author is told when the store refuses a save: the registry's
// message naming the value that could not be written. A save is one
// transaction, so nothing is written and the first value is that one.
std::string OptionsSaveFailedMessage();

// Showing the dialog, editing and OK as one step for a program without the
// window: reload into `dialog`, let `edit` change it (an exception from it
// writes nothing), save. All inside one write transaction, so that another
// program saving the same page waits instead of losing this change or
// having its own lost. Returns the page's identifier.
PresentationId UpdateOptions(RegistryStore& store, const std::string& pagePath, DialogValues& dialog,
                             const std::function<void(DialogValues&)>& edit);

// The page's identifier, made and stored (as the first OK does) when the
// page has none yet, so that every compile of a page gives its
// presentations one identity of their own.
PresentationId EnsureIdentifier(RegistryStore& store, const std::string& pagePath);

// True once the page's options were saved (or imported) at least once.
bool HasSavedOptions(RegistryStore& store, const std::string& pagePath);
// The page's identifier; nothing when it has none (or it is not 16 bytes).
std::optional<PresentationId> ReadIdentifier(RegistryStore& store, const std::string& pagePath);
// A fresh random (version 4) GUID.
PresentationId NewPresentationId();

// The additional directories. The dialog's list is sorted ignoring ASCII
// case; `ebHiddenDirs` carries it as lines each ended by CR LF.
std::vector<std::string> DirListFromHiddenDirs(const std::string& hiddenDirs);
std::string HiddenDirsFromDirList(const std::vector<std::string>& dirList);
// Adds a folder unless the list holds it already (ignoring ASCII case);
// keeps the list sorted. Returns whether it was added.
bool AddDirectory(std::vector<std::string>& dirList, const std::string& folder);

// The page last shown in authoring mode.
std::optional<std::string> ReadLastOpenedPage(RegistryStore& store);
void WriteLastOpenedPage(RegistryStore& store, const std::string& pagePath);

// The splash time in milliseconds from `ebSecs`: a whole number of seconds,
// 1 when empty or not a number; negative counts as 0.
std::uint32_t SplashTimeMs(const std::string& secondsText);

// Everything a compile takes from a page's options.
struct CompileSettings {
    std::string outputFile;                         // ebOutputFile
    std::string iconFile;                           // ebIcon
    bool embedFonts = false;                        // cbEmbed
    bool searchIndex = true;                        // cbSearchIndex
    std::vector<std::string> additionalDirectories; // DirList, in its order
    std::string smtpServer;                         // ebSMTPServer
    std::string splashFile;                         // ebSplashScreen
    std::string logoFile;                           // ebLogo
    std::uint32_t splashTimeMs = 0;                 // ebSecs
    std::string translationFile;                    // ebTranslationFile
    TCompilerOptions options;                       // every other control
    std::optional<PresentationId> identifier;       // nothing before the first save
    DialogValues values;                            // all controls after the reload
};

// The settings from the dialog's current values (identifier left empty).
CompileSettings CompileSettingsFromDialog(const DialogValues& values);
// Reloads `dialog` from the page's options (as every compile does) and
// derives the settings from it.
CompileSettings LoadCompileSettings(RegistryStore& store, const std::string& pagePath, DialogValues& dialog);
// The same for a program run without an earlier dialog: starts from the
// dialog's initial values.
CompileSettings LoadCompileSettings(RegistryStore& store, const std::string& pagePath);

}  // namespace quillora
