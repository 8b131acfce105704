#include "model/options_record.h"

#include <algorithm>
#include <charconv>

#include "archive/io/stored_text.h"
#include "model/ascii.h"

namespace quillora {

namespace {

// The record's three counted texts are of the short kinds.
constexpr std::uint32_t kRecordTextLimit = kShortTextLimit;

// Fixed-width fields of a record cut short keep their empty value: a viewer
// built before a field existed must still start. Lengths that point past the
// end are another matter and are refused by the text readers.
bool fitsOrDrain(Stream& in, std::uint64_t width) {
    if (in.remaining() >= width) return true;
    in.seek(in.size());
    return false;
}

bool readFlag(Stream& in) { return fitsOrDrain(in, 1) && readU8(in, "options record") != 0; }

std::int32_t readInt(Stream& in) {
    return fitsOrDrain(in, 4) ? static_cast<std::int32_t>(readU32(in, "options record")) : 0;
}

void skip(Stream& in, std::uint64_t width) {
    if (fitsOrDrain(in, width)) in.seek(in.position() + width);
}

std::string readCTextTolerant(Stream& in, const char* what) {
    return fitsOrDrain(in, 2) ? readCText(in, what) : std::string();
}

std::string readScrambled(Stream& in, NameScrambler& scrambler, const char* what) {
    if (!fitsOrDrain(in, 4)) return {};
    return scrambler.scramble(readCountedText(in, kRecordTextLimit, what));
}

void writeFlag(Stream& out, bool flag) { writeU8(out, flag ? 1 : 0); }

}  // namespace

void TCompilerOptions::Write(Stream& out, NameScrambler& scrambler) const {
    for (bool flag : {CopyAllowed, PrintAllowed, ContextMenuAllowed, ViewSourceAllowed, HistoryAllowed,
                      FavoritesAllowed, SearchAllowed, UserHelpAllowed, StandardHelp, WindowNormal,
                      WindowMaximized, KioskMode, StartSize, FixedSize}) {
        writeFlag(out, flag);
    }
    writeU32(out, static_cast<std::uint32_t>(WindowWidth));
    writeU32(out, static_cast<std::uint32_t>(WindowHeight));
    // Reserved: a byte, an 8-byte floating-point 0.0 (all zero bytes), a byte.
    const std::uint8_t reserved[10] = {};
    out.write(reserved, sizeof reserved);
    writeCText(out, {});
    writeCText(out, {});
    writeCText(out, TargetFrame);
    // Stored order differs from declaration order; the readers depend on it.
    writeCountedText(out, scrambler.scramble(EncryptionKey), kRecordTextLimit, "The feedback encryption key");
    writeCountedText(out, scrambler.scramble(HelpFile), kRecordTextLimit, "The help file name");
    writeCountedText(out, scrambler.scramble(EmailFrom), kRecordTextLimit, "The sender address");
    for (bool flag : {OptimizeSearching, false, ShowAddressBar, ShowToolBar, false, ShowToolbarText, ShowStatusBar,
                      ShowMenu, EncryptFeedback, ExternalAccess, NoScrollBars, InlineEmail, SortSearch}) {
        writeFlag(out, flag);
    }
}

TCompilerOptions TCompilerOptions::Read(Stream& in, NameScrambler& scrambler) {
    TCompilerOptions r;
    for (bool* flag : {&r.CopyAllowed, &r.PrintAllowed, &r.ContextMenuAllowed, &r.ViewSourceAllowed,
                       &r.HistoryAllowed, &r.FavoritesAllowed, &r.SearchAllowed, &r.UserHelpAllowed,
                       &r.StandardHelp, &r.WindowNormal, &r.WindowMaximized, &r.KioskMode, &r.StartSize,
                       &r.FixedSize}) {
        *flag = readFlag(in);
    }
    r.WindowWidth = readInt(in);
    r.WindowHeight = readInt(in);
    skip(in, 1);
    skip(in, 8);
    skip(in, 1);
    readCTextTolerant(in, "reserved text of the options record");
    readCTextTolerant(in, "reserved text of the options record");
    r.TargetFrame = readCTextTolerant(in, "default target frame");
    r.EncryptionKey = readScrambled(in, scrambler, "feedback encryption key");
    r.HelpFile = readScrambled(in, scrambler, "help file name");
    r.EmailFrom = readScrambled(in, scrambler, "sender address");
    r.OptimizeSearching = readFlag(in);
    readFlag(in);
    r.ShowAddressBar = readFlag(in);
    r.ShowToolBar = readFlag(in);
    readFlag(in);
    for (bool* flag : {&r.ShowToolbarText, &r.ShowStatusBar, &r.ShowMenu, &r.EncryptFeedback, &r.ExternalAccess,
                       &r.NoScrollBars, &r.InlineEmail, &r.SortSearch}) {
        *flag = readFlag(in);
    }
    return r;
}

// ---- The options dialog's saved values and the record they fill ----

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
