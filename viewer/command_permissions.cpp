/*
 * Maps browser commands to window action names and decides which commands run and what Ctrl keys
 * do. A null options pointer means authoring mode throughout. In viewer mode, the print and copy
 * flags govern the commands and their keys alike.
 */
#include "viewer/command_permissions.h"

#include <array>
#include <utility>

namespace quillora {

namespace {

// Holds one entry per enumerator and is searched linearly in both directions; each name appears
// once, so the first match is the only one.
constexpr std::array<std::pair<BrowserCommand, std::string_view>, 18> kActions{{
    {BrowserCommand::Back, "back"},
    {BrowserCommand::Forward, "forward"},
    {BrowserCommand::Home, "home"},
    {BrowserCommand::Stop, "stop"},
    {BrowserCommand::Refresh, "refresh"},
    {BrowserCommand::Print, "print"},
    {BrowserCommand::PageSetup, "page-setup"},
    {BrowserCommand::Copy, "copy"},
    {BrowserCommand::SelectAll, "select-all"},
    {BrowserCommand::Find, "find"},
    {BrowserCommand::ViewSource, "view-source"},
    {BrowserCommand::BrowserOptions, "browser-options"},
    {BrowserCommand::FontSize, "font-size"},
    {BrowserCommand::ToggleToolbar, "toggle-toolbar"},
    {BrowserCommand::ToggleStatusbar, "toggle-statusbar"},
    {BrowserCommand::ToggleTextLabels, "toggle-text-labels"},
    {BrowserCommand::Close, "close"},
    {BrowserCommand::Open, "open"},
}};

}  // namespace

std::string_view ActionName(BrowserCommand command) {
    for (const auto& [c, name] : kActions) {
        if (c == command) return name;
    }
    // Reached only for a value outside the enumeration; the caller gets an empty name.
    return {};
}

std::optional<BrowserCommand> CommandForAction(std::string_view name) {
    for (const auto& [c, n] : kActions) {
        if (n == name) return c;
    }
    return std::nullopt;
}

bool CommandAllowed(BrowserCommand command, const TCompilerOptions* options) {
    if (!options) return true;  // authoring mode
    switch (command) {
        case BrowserCommand::Print: return options->PrintAllowed;
        case BrowserCommand::Copy:
        // Select All shares the copy flag with Copy.
        case BrowserCommand::SelectAll: return options->CopyAllowed;
        case BrowserCommand::ViewSource: return options->ViewSourceAllowed;
        case BrowserCommand::Open: return false;
        default: return true;
    }
}

KeyDecision DecideCtrlKey(CtrlKey key, const TCompilerOptions* options) {
    // Starts as PassToBrowser, so any key not handled below goes to the browser. In authoring
    // mode, Ctrl+N, C, Insert, P, F and F5 all end that way.
    KeyDecision d;
    const bool viewer = options != nullptr;
    switch (key) {
        case CtrlKey::Left: return {KeyOutcome::Run, BrowserCommand::Back};
        case CtrlKey::Right: return {KeyOutcome::Run, BrowserCommand::Forward};
        case CtrlKey::N:
            if (viewer) d.outcome = KeyOutcome::Swallow;
            return d;
        case CtrlKey::C:
        case CtrlKey::Insert:
            if (viewer) {
                // Example: in viewer mode with CopyAllowed false, the result is Swallow with
                // command Copy; with CopyAllowed true, it is Run.
                d.outcome = options->CopyAllowed ? KeyOutcome::Run : KeyOutcome::Swallow;
                d.command = BrowserCommand::Copy;
            }
            return d;
        case CtrlKey::P:
            if (viewer) {
                d.outcome = options->PrintAllowed ? KeyOutcome::Run : KeyOutcome::Swallow;
                d.command = BrowserCommand::Print;
            }
            return d;
        case CtrlKey::F:
            // The window runs Find and Refresh only in viewer mode.
            if (viewer) return {KeyOutcome::Run, BrowserCommand::Find};
            return d;
        case CtrlKey::F5:
            if (viewer) return {KeyOutcome::Run, BrowserCommand::Refresh};
            return d;
        case CtrlKey::Other: return d;
    }
    return d;
}

}  // namespace quillora
