/*
 * Registers a window action that takes a string parameter and hands its runner std::nullopt for
 * the empty string and the text otherwise, so a menu item's "win.NAME::" reaches it as no path.
 */
#include "viewer/gtk/optional_action.h"

namespace quillora {

void AddOptionalStringAction(Gtk::ApplicationWindow& window, const std::string& name,
                             std::function<void(const std::optional<std::string>&)> run) {
    window.add_action_with_parameter(name, Glib::VARIANT_TYPE_STRING, [run](const Glib::VariantBase& value) {
        const std::string text = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
        run(text.empty() ? std::nullopt : std::optional<std::string>(text));
    });
}

}  // namespace quillora
