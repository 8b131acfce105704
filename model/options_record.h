// TCompilerOptions: every presentation-wide setting, carried from the
// compiler's options into the compiled presentation and consulted by the
// whole viewer.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quillora {

class Stream;
class NameScrambler;

struct TCompilerOptions {
    bool CopyAllowed = false;
    bool PrintAllowed = false;
    bool ContextMenuAllowed = false;
    bool ViewSourceAllowed = false;
    bool HistoryAllowed = false;
    bool FavoritesAllowed = false;
    bool SearchAllowed = false;
    bool UserHelpAllowed = false;
    bool StandardHelp = false;
    bool WindowNormal = false;
    bool WindowMaximized = false;
    bool KioskMode = false;
    bool StartSize = false;
    bool FixedSize = false;
    std::int32_t WindowWidth = 0;
    std::int32_t WindowHeight = 0;
    std::string TargetFrame;
    bool OptimizeSearching = false;
    bool ShowAddressBar = false;
    bool ShowToolBar = false;
    bool ShowToolbarText = false;
    bool ShowStatusBar = false;
    bool ShowMenu = false;
    bool EncryptFeedback = false;
    bool ExternalAccess = false;
    bool NoScrollBars = false;
    bool InlineEmail = false;
    bool SortSearch = false;
    std::string HelpFile;
    std::string EncryptionKey;
    std::string EmailFrom;

    bool operator==(const TCompilerOptions&) const = default;

    // Appends the stored form; the three counted texts go through `scrambler`.
    void Write(Stream& out, NameScrambler& scrambler) const;
    // Reads the stored form at the stream's position (the scrambler must be
    // at the state the surrounding block has reached).
    static TCompilerOptions Read(Stream& in, NameScrambler& scrambler);
};

// The sender address the options dialog shows in ebEmailFrom until the
// author types one.
inline constexpr const char* kPlaceholderSender = "feedback@example.com";

// The saved text forms of the options dialog's controls: check boxes save
// their state, radio buttons their selection, edits their text.
inline constexpr const char* kCheckBoxChecked = "cbChecked";
inline constexpr const char* kCheckBoxUnchecked = "cbUnchecked";
inline constexpr const char* kCheckBoxGrayed = "cbGrayed";
inline constexpr const char* kRadioSelected = "True";
inline constexpr const char* kRadioNotSelected = "False";

// Every saved control of the options dialog (named like the control) with
// its initial value in the saved text form: what a page without saved
// options shows before the author changes anything.
std::map<std::string, std::string> InitialDialogValues();

// Fills a record from the saved control values (names compared ignoring
// ASCII case). A control that is missing, or whose text is not one of its
// kind's forms, counts as in its initial state.
TCompilerOptions FillFromDialog(const std::map<std::string, std::string>& controlValues);

}  // namespace quillora
