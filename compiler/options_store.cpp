/*
 * Keeps the options dialog's values per HTML page in a RegistryStore, under a key built from the
 * page path, and turns them into compile settings. Reading goes through ReloadOptions: defaults
 * first, then each saved control that reads and parses. Writing goes through SaveOptions, which
 * stores every control in SavedControls and, in the same transaction, gives the page a random
 * 16-byte identifier once. The directory list travels as CR LF text in the hidden ebHiddenDirs
 * edit and is kept sorted case-insensitively. LoadCompileSettings joins reading and conversion for
 * a compile.
 */
#include "compiler/options_store.h"

#include <sys/random.h>

#include <algorithm>
#include <charconv>
#include <random>

#include "archive/io/ascii.h"
#include "model/options_record.h"

namespace quillora {

namespace {

using K = ControlKind;

// The window-style radio buttons: one group, one selection.
constexpr const char* kWindowRadios[] = {"rbNormal", "rbMax", "rbClean", "rbStartAt", "rbFix"};

// The controls that "reset to defaults" puts back; all others keep what
// the last page left in them.
constexpr const char* kResetControls[] = {
    "ebOutputFile", "ebTranslationFile", "ebIcon", "Wide", "High", "ebHiddenDirs",
    "cbExternalAccess", "cbStandardHelp", "cbEmbed", "cbSortSearch",
    "cbCopy", "cbPrint", "cbContext", "cbAdBar", "cbCoolBar", "cbStatusBar", "cbMenu", "cbVscroll", "cbToolbarText",
    "ebEmailFrom",
};

// Maps text that matches a check-box or radio form apart from ASCII case to that form's own
// constant, so stored values are always spelled one way. Edits, and text matching no form, give
// nullptr.
const char* CanonicalForm(ControlKind kind, const std::string& text) {
    static constexpr const char* kCheckForms[] = {kCheckBoxUnchecked, kCheckBoxChecked, kCheckBoxGrayed};
    static constexpr const char* kRadioForms[] = {kRadioNotSelected, kRadioSelected};
    if (kind == K::CheckBox) {
        for (const char* form : kCheckForms)
            if (EqualsIgnoreAsciiCase(text, form)) return form;
    } else if (kind == K::RadioButton) {
        for (const char* form : kRadioForms)
            if (EqualsIgnoreAsciiCase(text, form)) return form;
    }
    return nullptr;
}

// Orders by ASCII-lowercased text and breaks ties by plain comparison, so "Docs" comes before
// "docs" and the order stays strict between names that differ only in case.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const auto la = ToLowerAscii(a), lb = ToLowerAscii(b);
    return la != lb ? la < lb : a < b;
}

std::optional<std::string> ReadQuietly(RegistryStore& store, const std::string& key, const std::string& name) {
    try {
        return store.readText(key, name);
    } catch (const StoreError&) {
        return std::nullopt;  // a value that cannot be read counts as missing
    }
}

// Same lookup as DialogValueOf, with a static empty string so the returned reference outlives the
// call.
const std::string& ValueOf(const DialogValues& values, const char* name) {
    static const std::string empty;
    const auto it = values.find(name);
    return it == values.end() ? empty : it->second;
}

}  // namespace

// The order here is the order in which SaveOptions writes and ReloadOptions reads;
// OptionsSaveFailedMessage names the first entry. Each entry's kind decides how ApplyControlValue
// takes its text.
const std::vector<SavedControl>& SavedControls() {
    static const std::vector<SavedControl> controls = {
        // General
        {"ebOutputFile", K::Edit},
        // Functionality
        {"cbCopy", K::CheckBox}, {"cbPrint", K::CheckBox}, {"cbContext", K::CheckBox},
        {"cbViewSource", K::CheckBox}, {"cbHistory", K::CheckBox}, {"cbFavorites", K::CheckBox},
        {"cbSearch", K::CheckBox}, {"cbUserHelp", K::CheckBox}, {"cbOptimizeSearching", K::CheckBox},
        {"cbSearchIndex", K::CheckBox},
        {"ebTargetFrame", K::Edit}, {"cbSortSearch", K::CheckBox}, {"cbExternalAccess", K::CheckBox},
        {"cbStandardHelp", K::CheckBox}, {"ebHelpFile", K::Edit}, {"cbEmbed", K::CheckBox},
        // Appearance
        {"rbNormal", K::RadioButton}, {"rbMax", K::RadioButton}, {"rbClean", K::RadioButton},
        {"rbStartAt", K::RadioButton}, {"rbFix", K::RadioButton}, {"Wide", K::Edit}, {"High", K::Edit},
        {"cbAdBar", K::CheckBox}, {"cbCoolBar", K::CheckBox}, {"cbToolbarText", K::CheckBox},
        {"cbStatusBar", K::CheckBox}, {"cbMenu", K::CheckBox}, {"cbVscroll", K::CheckBox},
        {"ebTranslationFile", K::Edit},
        // Branding
        {"ebLogo", K::Edit}, {"ebIcon", K::Edit}, {"ebSplashScreen", K::Edit}, {"ebSecs", K::Edit},
        // Feedback
        {"ebSMTPServer", K::Edit}, {"ebEmailFrom", K::Edit}, {"cbInlineEmail", K::CheckBox},
        {"cbEncryptFeedback", K::CheckBox}, {"ebEncryptionKey", K::Edit},
        // Directories: the hidden edit that carries the list
        {"ebHiddenDirs", K::Edit},
    };
    return controls;
}

// Case-insensitive linear search; the returned pointer points into the static list and stays
// valid.
const SavedControl* FindSavedControl(std::string_view name) {
    for (const auto& control : SavedControls())
        if (EqualsIgnoreAsciiCase(control.name, name)) return &control;
    return nullptr;
}

// Splits pagePath on "/" and adds each non-empty part as a key level under kCompileOptionsKey, so
// "/a//b.htm" and "a/b.htm" get the same key.
std::string OptionsKey(const std::string& pagePath) {
    std::string key = kCompileOptionsKey;
    std::size_t start = 0;
    // The bound includes size so that a part after the last "/" is still taken; start then becomes
    // size + 1 and the loop ends.
    while (start <= pagePath.size()) {
        auto end = pagePath.find('/', start);
        if (end == std::string::npos) end = pagePath.size();
        if (end > start) {
            // A "\" in a file or folder name would make a key level of its
            // own and give k/a\b.htm the key of k/a/b.htm. It stands as "/"
            // instead, which no name can hold, so only "/" makes levels and
            // the keys of names without "\" stay as they always were.
            std::string level = pagePath.substr(start, end - start);
            std::replace(level.begin(), level.end(), '\\', '/');
            key = JoinKeyPath(key, level);
        }
        start = end + 1;
    }
    return key;
}

std::string OptionsSectionKey(const std::string& pagePath) { return JoinKeyPath(OptionsKey(pagePath), kOptionsSection); }
std::string IdentifierKeyOf(const std::string& pagePath) { return JoinKeyPath(OptionsKey(pagePath), kIdentifierKey); }

// Edits take any text. Check boxes and radio buttons take only a recognised form; otherwise they
// leave values unchanged and return false.
bool ApplyControlValue(DialogValues& values, const SavedControl& control, const std::string& text) {
    if (control.kind == K::Edit) {
        values[control.name] = text;
        return true;
    }
    const char* form = CanonicalForm(control.kind, text);
    if (!form) return false;
    // Selecting any radio button clears the whole window group first, so at most one stays
    // selected; every radio button in SavedControls belongs to that group. Unselecting touches
    // only the named button.
    if (control.kind == K::RadioButton && form == std::string(kRadioSelected)) {
        for (const char* sibling : kWindowRadios) values[sibling] = kRadioNotSelected;
    }
    values[control.name] = form;
    return true;
}

void ResetToDefaults(DialogValues& values) {
    // at() needs every reset name in the initial values; the radio group is then reset to rbNormal
    // through ApplyControlValue, which clears the other four.
    const auto initial = InitialDialogValues();
    for (const char* name : kResetControls) values[name] = initial.at(name);
    ApplyControlValue(values, *FindSavedControl("rbNormal"), kRadioSelected);
}

void ReloadOptions(RegistryStore& store, const std::string& pagePath, DialogValues& values) {
    // Defaults come first, so controls the page never saved, or whose values fail to read or
    // parse, keep their defaults instead of the last page's values.
    ResetToDefaults(values);
    const std::string section = OptionsSectionKey(pagePath);
    try {
        // No saved section, or a store that cannot be asked, leaves just the defaults.
        if (!store.keyExists(section)) return;
    } catch (const StoreError&) {
        return;
    }
    for (const auto& control : SavedControls()) {
        if (const auto text = ReadQuietly(store, section, control.name)) ApplyControlValue(values, control, *text);
    }
}

PresentationId NewPresentationId() {
    PresentationId id{};
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked; the loop keeps filling until all 16 are set or
    // a call fails.
    while (got < id.size()) {
        const auto n = ::getrandom(id.data() + got, id.size() - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // After any failure, all 16 bytes are drawn again from random_device, one byte per call.
    if (got < id.size()) {
        std::random_device device;
        for (auto& b : id) b = static_cast<std::uint8_t>(device());
    }
    // A version 4 (random) GUID; Data3 is little-endian, so its version
    // nibble is the high half of byte 7.
    id[7] = static_cast<std::uint8_t>((id[7] & 0x0F) | 0x40);
    // The two top bits of byte 8 become 10, the GUID variant bits.
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
    return id;
}

std::optional<PresentationId> ReadIdentifier(RegistryStore& store, const std::string& pagePath) {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = store.readBytes(IdentifierKeyOf(pagePath), kIdentifierValue);
    } catch (const StoreError&) {
        return std::nullopt;
    }
    // A missing value, or one of another length, counts as no identifier and gives nullopt, as a
    // read error does.
    if (!bytes || bytes->size() != 16) return std::nullopt;
    PresentationId id;
    std::copy(bytes->begin(), bytes->end(), id.begin());
    return id;
}

bool HasSavedOptions(RegistryStore& store, const std::string& pagePath) {
    // Unlike ReloadOptions, this lets a StoreError from keyExists reach the caller.
    return store.keyExists(OptionsSectionKey(pagePath));
}

namespace {

// Inside the caller's write transaction, so that two programs that find no
// identifier at once cannot both make one.
PresentationId IdentifierMadeWhenMissing(RegistryStore& store, const std::string& pagePath) {
    PresentationId id{};
    const auto existing = store.readBytes(IdentifierKeyOf(pagePath), kIdentifierValue);
    // An existing identifier of exactly 16 bytes is kept; anything else is replaced by a new one.
    if (existing && existing->size() == 16) {
        std::copy(existing->begin(), existing->end(), id.begin());
        return id;
    }
    id = NewPresentationId();
    store.writeBytes(IdentifierKeyOf(pagePath), kIdentifierValue, std::vector<std::uint8_t>(id.begin(), id.end()));
    return id;
}

}  // namespace

PresentationId SaveOptions(RegistryStore& store, const std::string& pagePath, const DialogValues& values) {
    const auto initial = InitialDialogValues();
    std::vector<std::pair<std::string, RegistryValue>> texts;
    // Every saved control is written, taking the initial value when the dialog lacks it, so a
    // saved section always holds the full set.
    for (const auto& control : SavedControls()) {
        RegistryValue v;
        v.type = ValueType::Text;
        const auto it = values.find(control.name);
        v.text = it != values.end() ? it->second : initial.at(control.name);
        texts.emplace_back(control.name, std::move(v));
    }
    PresentationId id{};
    // The section and the identifier are written in one transaction.
    store.transaction([&] {
        store.writeValues(OptionsSectionKey(pagePath), texts);
        id = IdentifierMadeWhenMissing(store, pagePath);
    });
    return id;
}

std::string OptionsSaveFailedMessage() {
    // Names the first saved control, which is ebOutputFile.
    return std::string("设置 '") + SavedControls().front().name + "' 的数据失败";
}

PresentationId UpdateOptions(RegistryStore& store, const std::string& pagePath, DialogValues& dialog,
                             const std::function<void(DialogValues&)>& edit) {
    PresentationId id{};
    // Reload, edit and save run inside one store transaction. The edit sees the dialog as just
    // reloaded from the store, with defaults for anything that was not saved.
    store.transaction([&] {
        ReloadOptions(store, pagePath, dialog);
        edit(dialog);
        id = SaveOptions(store, pagePath, dialog);
    });
    return id;
}

PresentationId EnsureIdentifier(RegistryStore& store, const std::string& pagePath) {
    // Looked up first without the write lock: a page that has one (the
    // usual case) is compiled without waiting for other writers.
    if (const auto id = ReadIdentifier(store, pagePath)) return *id;
    PresentationId id{};
    // IdentifierMadeWhenMissing reads again inside the transaction, so an identifier another
    // program made in between is returned instead of a second one being made.
    store.transaction([&] { id = IdentifierMadeWhenMissing(store, pagePath); });
    return id;
}

std::vector<std::string> DirListFromHiddenDirs(const std::string& hiddenDirs) {
    // Lines end in CR LF as saved; a lone CR or LF ends a line too.
    std::vector<std::string> list;
    std::string line;
    // The pass one past the end acts as a final line break, so a last line without CR LF is still
    // taken.
    for (std::size_t i = 0; i <= hiddenDirs.size(); ++i) {
        const bool end = i == hiddenDirs.size();
        const char c = end ? '\n' : hiddenDirs[i];
        if (c == '\r' || c == '\n') {
            // Empty lines are dropped; duplicate lines are kept.
            if (!line.empty()) list.push_back(line);
            line.clear();
            // CR LF counts as one break. "b\r\nA\r\n\r\n" gives the lines b and A, and the blank
            // line adds nothing; sorted, they are A, b.
            if (c == '\r' && i + 1 < hiddenDirs.size() && hiddenDirs[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    std::stable_sort(list.begin(), list.end(), LessIgnoringCase);
    return list;
}

std::string HiddenDirsFromDirList(const std::vector<std::string>& dirList) {
    std::string text;
    // Every entry, the last included, ends in CR LF, the form DirListFromHiddenDirs splits.
    for (const auto& dir : dirList) text += dir + "\r\n";
    return text;
}

bool AddDirectory(std::vector<std::string>& dirList, const std::string& folder) {
    // Empty names are refused, as are names equal apart from ASCII case to one already in the
    // list.
    if (folder.empty()) return false;
    for (const auto& dir : dirList)
        if (EqualsIgnoreAsciiCase(dir, folder)) return false;
    // upper_bound keeps the list sorted by LessIgnoringCase, provided it was sorted before, as
    // DirListFromHiddenDirs leaves it.
    dirList.insert(std::upper_bound(dirList.begin(), dirList.end(), folder, LessIgnoringCase), folder);
    return true;
}

std::optional<std::string> ReadLastOpenedPage(RegistryStore& store) {
    // A missing or unreadable value gives nullopt; WriteLastOpenedPage does not catch StoreError.
    return ReadQuietly(store, kOpenFileKey, kOpenFileValue);
}

void WriteLastOpenedPage(RegistryStore& store, const std::string& pagePath) {
    store.writeText(kOpenFileKey, kOpenFileValue, pagePath);
}

std::uint32_t SplashTimeMs(const std::string& secondsText) {
    // One second when the text is empty, out of range or not a whole decimal number. For example,
    // "2" gives 2000, "+3" gives 3000, and both "2.5" and "+" give 1000.
    std::int32_t seconds = 1;
    if (!secondsText.empty()) {
        const char* first = secondsText.data();
        const char* last = first + secondsText.size();
        if (*first == '+') ++first;
        std::int32_t parsed = 0;
        const auto [end, error] = std::from_chars(first, last, parsed);
        if (error == std::errc() && end == last && first != last) seconds = parsed;
    }
    // A negative time would wrap into a wait of weeks; it means no wait.
    if (seconds < 0) seconds = 0;
    // The product is taken in 64 bits and capped at UINT32_MAX: 5000000 seconds would be
    // 5000000000 ms, above the cap, so it gives 4294967295.
    return static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{seconds} * 1000, UINT32_MAX));
}

CompileSettings CompileSettingsFromDialog(const DialogValues& values) {
    CompileSettings s;
    s.values = values;
    s.outputFile = ValueOf(values, "ebOutputFile");
    s.iconFile = ValueOf(values, "ebIcon");
    s.embedFonts = ValueOf(values, "cbEmbed") == kCheckBoxChecked;
    // On unless switched off: values saved before the box existed lack it.
    s.searchIndex = ValueOf(values, "cbSearchIndex") != kCheckBoxUnchecked &&
                    ValueOf(values, "cbSearchIndex") != kCheckBoxGrayed;
    // The list is split and sorted here, so the settings get it in LessIgnoringCase order.
    s.additionalDirectories = DirListFromHiddenDirs(ValueOf(values, "ebHiddenDirs"));
    s.smtpServer = ValueOf(values, "ebSMTPServer");
    s.splashFile = ValueOf(values, "ebSplashScreen");
    s.logoFile = ValueOf(values, "ebLogo");
    s.splashTimeMs = SplashTimeMs(ValueOf(values, "ebSecs"));
    s.translationFile = ValueOf(values, "ebTranslationFile");
    s.options = FillFromDialog(values);
    return s;
}

CompileSettings LoadCompileSettings(RegistryStore& store, const std::string& pagePath, DialogValues& dialog) {
    // The caller's dialog ends up holding the reloaded values.
    ReloadOptions(store, pagePath, dialog);
    auto settings = CompileSettingsFromDialog(dialog);
    // Only reads the identifier: a page never saved gets nullopt, and none is made.
    settings.identifier = ReadIdentifier(store, pagePath);
    return settings;
}

CompileSettings LoadCompileSettings(RegistryStore& store, const std::string& pagePath) {
    // Starts from the initial values, so controls outside kResetControls also begin from their
    // defaults.
    auto dialog = InitialDialogValues();
    return LoadCompileSettings(store, pagePath, dialog);
}

}  // namespace quillora
