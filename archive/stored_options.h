// TCompilerOptions: every presentation-wide setting, carried from the
// compiler's options into the compiled presentation and consulted by the
// whole viewer. The directory block stores it; its stored form lives with
// the block's reader so that the archive knows nothing above itself.
#pragma once

#include <cstdint>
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

}  // namespace quillora
