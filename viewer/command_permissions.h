// Which browser commands the presentation's options allow, and which keys
// the window keeps from the browser.
#pragma once

#include <optional>
#include <string_view>

#include "archive/stored_options.h"

namespace quillora {

enum class BrowserCommand {
    Back, Forward, Home, Stop, Refresh, Print, PageSetup, Copy, SelectAll, Find,
    ViewSource, BrowserOptions, FontSize, ToggleToolbar, ToggleStatusbar,
    ToggleTextLabels, Close, Open,
};

// The window action that carries the command ("back", "page-setup", ...).
std::string_view ActionName(BrowserCommand command);
std::optional<BrowserCommand> CommandForAction(std::string_view name);

// `options` is null in authoring mode, where everything is allowed except
// nothing; in viewer mode print and copy follow the options, and opening a
// page is an authoring command.
bool CommandAllowed(BrowserCommand command, const TCompilerOptions* options);

// Keys with Ctrl held, as the window sees them before the browser does.
enum class CtrlKey { C, Insert, P, N, F, F5, Left, Right, Other };

enum class KeyOutcome {
    PassToBrowser,  // not ours
    Swallow,        // handled, nothing happens
    Run,            // handled, run `command`
};

struct KeyDecision {
    KeyOutcome outcome = KeyOutcome::PassToBrowser;
    BrowserCommand command = BrowserCommand::Back;
};

// The keyboard rules for a Ctrl+key press. Viewer mode: Ctrl+C / Ctrl+Insert
// when copying is not allowed and Ctrl+P when printing is not allowed do
// nothing, Ctrl+N never opens a window. Both modes: Ctrl+Left and Ctrl+Right
// go back and forward.
KeyDecision DecideCtrlKey(CtrlKey key, const TCompilerOptions* options);

}  // namespace quillora
