// A window action that takes a path or nothing. An action has exactly one
// parameter type, and over D-Bus the caller must pass a value of it, so the
// parameter is a string and the empty string stands for "no path": menu
// items use the detailed name "win.NAME::", D-Bus callers '[<"">]' or
// '[<"/some/path">]'.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

namespace quillora {

void AddOptionalStringAction(Gtk::ApplicationWindow& window, const std::string& name,
                             std::function<void(const std::optional<std::string>&)> run);

}  // namespace quillora
