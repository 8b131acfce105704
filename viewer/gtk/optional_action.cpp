#include "viewer/gtk/optional_action.h"

namespace quillora {

namespace {

using Run = std::function<void(const std::optional<std::string>&)>;

struct QOptionalAction {
    GObject parent;
    char* name;
    Run* run;
};
struct QOptionalActionClass {
    GObjectClass parent_class;
};

enum { PROP_0, PROP_NAME, PROP_PARAMETER_TYPE, PROP_ENABLED, PROP_STATE_TYPE, PROP_STATE };

GType q_optional_action_get_type();
void q_optional_action_iface_init(GActionInterface* iface);

G_DEFINE_TYPE_WITH_CODE(QOptionalAction, q_optional_action, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_ACTION, q_optional_action_iface_init))

QOptionalAction* Self(gpointer p) { return reinterpret_cast<QOptionalAction*>(p); }

void q_optional_action_init(QOptionalAction*) {}

void q_optional_action_finalize(GObject* object) {
    g_free(Self(object)->name);
    delete Self(object)->run;
    G_OBJECT_CLASS(q_optional_action_parent_class)->finalize(object);
}

void q_optional_action_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    switch (id) {
        case PROP_NAME: g_value_set_string(value, Self(object)->name); break;
        case PROP_PARAMETER_TYPE: g_value_set_boxed(value, nullptr); break;
        case PROP_ENABLED: g_value_set_boolean(value, TRUE); break;
        case PROP_STATE_TYPE: g_value_set_boxed(value, nullptr); break;
        case PROP_STATE: g_value_set_variant(value, nullptr); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void q_optional_action_class_init(QOptionalActionClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->finalize = q_optional_action_finalize;
    object->get_property = q_optional_action_get_property;
    g_object_class_override_property(object, PROP_NAME, "name");
    g_object_class_override_property(object, PROP_PARAMETER_TYPE, "parameter-type");
    g_object_class_override_property(object, PROP_ENABLED, "enabled");
    g_object_class_override_property(object, PROP_STATE_TYPE, "state-type");
    g_object_class_override_property(object, PROP_STATE, "state");
}

void q_optional_action_iface_init(GActionInterface* iface) {
    iface->get_name = [](GAction* a) -> const gchar* { return Self(a)->name; };
    iface->get_parameter_type = [](GAction*) -> const GVariantType* { return nullptr; };
    iface->get_state_type = [](GAction*) -> const GVariantType* { return nullptr; };
    iface->get_state_hint = [](GAction*) -> GVariant* { return nullptr; };
    iface->get_enabled = [](GAction*) -> gboolean { return TRUE; };
    iface->get_state = [](GAction*) -> GVariant* { return nullptr; };
    iface->change_state = [](GAction*, GVariant*) {};
    iface->activate = [](GAction* a, GVariant* parameter) {
        std::optional<std::string> text;
        if (parameter && g_variant_is_of_type(parameter, G_VARIANT_TYPE_STRING))
            text = g_variant_get_string(parameter, nullptr);
        if (parameter && !text) g_warning("action %s takes a string or nothing", Self(a)->name);
        else if (Self(a)->run && *Self(a)->run) (*Self(a)->run)(text);
    };
}

}  // namespace

void AddOptionalStringAction(Gtk::ApplicationWindow& window, const std::string& name, Run run) {
    auto* action = Self(g_object_new(q_optional_action_get_type(), nullptr));
    action->name = g_strdup(name.c_str());
    action->run = new Run(std::move(run));
    g_action_map_add_action(G_ACTION_MAP(window.gobj()), G_ACTION(action));
    g_object_unref(action);
}

}  // namespace quillora
