// A window action that takes an optional string: activated without a
// parameter (a menu item, '[]' over D-Bus) or with one ('[<"/some/path">]'),
// which a Gio::SimpleAction cannot do, since it has exactly one parameter type.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>

namespace quillora {

void AddOptionalStringAction(Gtk::ApplicationWindow& window, const std::string& name,
                             std::function<void(const std::optional<std::string>&)> run);

}  // namespace quillora
