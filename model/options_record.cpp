#include "model/options_record.h"

#include <algorithm>
#include <charconv>

#include "archive/io/ascii.h"

namespace quillora {

namespace {

struct CheckBoxField {
    const char* control;
    bool TCompilerOptions::*field;
    bool initiallyOn;
    bool inverted;  // the record stores the opposite of the box
};

constexpr CheckBoxField kCheckBoxes[] = {
    {"cbCopy", &TCompilerOptions::CopyAllowed, true, false},
    {"cbPrint", &TCompilerOptions::PrintAllowed, true, false},
    {"cbContext", &TCompilerOptions::ContextMenuAllowed, true, false},
    {"cbViewSource", &TCompilerOptions::ViewSourceAllowed, true, false},
    {"cbHistory", &TCompilerOptions::HistoryAllowed, true, false},
    {"cbFavorites", &TCompilerOptions::FavoritesAllowed, true, false},
    {"cbSearch", &TCompilerOptions::SearchAllowed, true, false},
    {"cbUserHelp", &TCompilerOptions::UserHelpAllowed, true, false},
    {"cbStandardHelp", &TCompilerOptions::StandardHelp, false, false},
    {"cbOptimizeSearching", &TCompilerOptions::OptimizeSearching, false, false},
    {"cbAdBar", &TCompilerOptions::ShowAddressBar, true, false},
    {"cbCoolBar", &TCompilerOptions::ShowToolBar, true, false},
    {"cbToolbarText", &TCompilerOptions::ShowToolbarText, true, false},
    {"cbStatusBar", &TCompilerOptions::ShowStatusBar, true, false},
    {"cbMenu", &TCompilerOptions::ShowMenu, true, false},
    {"cbEncryptFeedback", &TCompilerOptions::EncryptFeedback, false, false},
    {"cbExternalAccess", &TCompilerOptions::ExternalAccess, false, false},
    {"cbVscroll", &TCompilerOptions::NoScrollBars, true, true},
    {"cbInlineEmail", &TCompilerOptions::InlineEmail, false, false},
    {"cbSortSearch", &TCompilerOptions::SortSearch, false, false},
};

// The window-placement group, in the dialog's order; rbNormal starts selected.
struct RadioField {
    const char* control;
    bool TCompilerOptions::*field;
};

constexpr RadioField kWindowRadios[] = {
    {"rbNormal", &TCompilerOptions::WindowNormal},   {"rbMax", &TCompilerOptions::WindowMaximized},
    {"rbClean", &TCompilerOptions::KioskMode},       {"rbStartAt", &TCompilerOptions::StartSize},
    {"rbFix", &TCompilerOptions::FixedSize},
};

struct TextField {
    const char* control;
    std::string TCompilerOptions::*field;
};

constexpr TextField kRecordTexts[] = {
    {"ebTargetFrame", &TCompilerOptions::TargetFrame},
    {"ebEncryptionKey", &TCompilerOptions::EncryptionKey},
    {"ebHelpFile", &TCompilerOptions::HelpFile},
    {"ebEmailFrom", &TCompilerOptions::EmailFrom},
};

// Edits the compile reads itself; listed so that the initial values cover
// every saved control of the dialog.
constexpr const char* kOtherEdits[] = {"ebOutputFile", "ebTranslationFile", "ebLogo", "ebIcon",
                                       "ebSplashScreen", "ebSMTPServer", "ebHiddenDirs", "Wide", "High"};

// Saved value names compare without regard to ASCII case, as the store does.
const std::string* lookup(const std::map<std::string, std::string>& values, const char* control) {
    if (auto it = values.find(control); it != values.end()) return &it->second;
    for (const auto& [name, value] : values) {
        if (EqualsIgnoreAsciiCase(name, control)) return &value;
    }
    return nullptr;
}

// The record's width and height: a decimal integer, else the default.
std::int32_t sizeValue(const std::string* text, std::int32_t fallback) {
    if (!text || text->empty()) return fallback;
    const char* first = text->data();
    const char* last = first + text->size();
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last) return fallback;
    return value;
}

}  // namespace

std::map<std::string, std::string> InitialDialogValues() {
    std::map<std::string, std::string> values;
    for (const auto& box : kCheckBoxes) values[box.control] = box.initiallyOn ? kCheckBoxChecked : kCheckBoxUnchecked;
    values["cbEmbed"] = kCheckBoxUnchecked;  // the compile's embedded-font switch
    values["cbSearchIndex"] = kCheckBoxChecked;  // the compile stores a full-text index
    for (const auto& radio : kWindowRadios) values[radio.control] = kRadioNotSelected;
    values["rbNormal"] = kRadioSelected;
    for (const auto& text : kRecordTexts) values[text.control] = "";
    values["ebEmailFrom"] = kPlaceholderSender;
    for (const char* edit : kOtherEdits) values[edit] = "";
    values["ebSecs"] = "5";
    return values;
}

TCompilerOptions FillFromDialog(const std::map<std::string, std::string>& controlValues) {
    TCompilerOptions r;
    for (const auto& box : kCheckBoxes) {
        bool on = box.initiallyOn;
        if (const std::string* text = lookup(controlValues, box.control)) {
            // A grayed box is not checked; an unknown text leaves the box as it starts.
            if (EqualsIgnoreAsciiCase(*text, kCheckBoxChecked)) on = true;
            else if (EqualsIgnoreAsciiCase(*text, kCheckBoxUnchecked) || EqualsIgnoreAsciiCase(*text, kCheckBoxGrayed))
                on = false;
        }
        r.*box.field = box.inverted ? !on : on;
    }

    // Radio buttons: deselections first, then the selection, which clears its
    // siblings; the outcome does not depend on the order of the saved values.
    bool selected[std::size(kWindowRadios)] = {true, false, false, false, false};
    for (std::size_t i = 0; i < std::size(kWindowRadios); ++i) {
        const std::string* text = lookup(controlValues, kWindowRadios[i].control);
        if (text && EqualsIgnoreAsciiCase(*text, kRadioNotSelected)) selected[i] = false;
    }
    for (std::size_t i = 0; i < std::size(kWindowRadios); ++i) {
        const std::string* text = lookup(controlValues, kWindowRadios[i].control);
        if (text && EqualsIgnoreAsciiCase(*text, kRadioSelected)) {
            std::fill(std::begin(selected), std::end(selected), false);
            selected[i] = true;
            break;
        }
    }
    // The viewer needs exactly one placement; "none saved as selected" is the default one.
    if (std::none_of(std::begin(selected), std::end(selected), [](bool b) { return b; })) selected[0] = true;
    for (std::size_t i = 0; i < std::size(kWindowRadios); ++i) r.*kWindowRadios[i].field = selected[i];

    r.WindowWidth = sizeValue(lookup(controlValues, "Wide"), 800);
    r.WindowHeight = sizeValue(lookup(controlValues, "High"), 600);

    const auto initial = InitialDialogValues();
    for (const auto& text : kRecordTexts) {
        const std::string* value = lookup(controlValues, text.control);
        r.*text.field = value ? *value : initial.at(text.control);
    }
    return r;
}

}  // namespace quillora
