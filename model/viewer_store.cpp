// The viewer's per-presentation settings: key names formed from the
// presentation identifier, and the interface settings kept under them.
#include <cstdio>

#include "model/registry_store.h"

namespace quillora {

std::string GuidText(const PresentationId& id) {
    // Data1, Data2 and Data3 of a GUID are little-endian in memory; the
    // last eight bytes are written as they stand.
    char text[39];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  id[3], id[2], id[1], id[0], id[5], id[4], id[7], id[6], id[8], id[9], id[10], id[11], id[12],
                  id[13], id[14], id[15]);
    return text;
}

PresentationKeys FormPresentationKeys(const PresentationId& identifier) {
    PresentationKeys keys;
    keys.presentation = JoinKeyPath(JoinKeyPath(kQv98Key, "Presentation"), GuidText(identifier));
    keys.favorites = JoinKeyPath(keys.presentation, "Favorites");
    keys.interface = JoinKeyPath(keys.presentation, "Interface");
    return keys;
}

namespace {

// Reading errors count as a missing value: the viewer then simply keeps its
// own state.
std::optional<std::int32_t> ReadQuietly(RegistryStore& store, const std::string& key, const char* name) {
    try {
        return store.readInteger(key, name);
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

std::optional<bool> ReadFlag(RegistryStore& store, const std::string& key, const char* name) {
    const auto v = ReadQuietly(store, key, name);
    if (!v || (*v != 0 && *v != 1)) return std::nullopt;
    return *v == 1;
}

}  // namespace

InterfaceSettings LoadInterfaceSettings(RegistryStore& store, const PresentationKeys& keys) {
    InterfaceSettings s;
    try {
        if (!store.keyExists(keys.interface)) return s;
    } catch (const StoreError&) {
        return s;
    }
    s.textLabels = ReadFlag(store, keys.interface, "TextLabels");
    s.texture = ReadFlag(store, keys.interface, "Texture");
    s.toolbar = ReadFlag(store, keys.interface, "Toolbar");
    s.statusBar = ReadFlag(store, keys.interface, "StatusBar");
    if (const auto size = ReadQuietly(store, keys.interface, "FontSize"); size && *size >= 0 && *size <= 4)
        s.fontSize = *size;
    return s;
}

void SaveInterfaceSettings(RegistryStore& store, const PresentationKeys& keys, const InterfaceSettings& s) {
    std::vector<std::pair<std::string, RegistryValue>> values;
    auto add = [&](const char* name, std::int32_t v) {
        RegistryValue value;
        value.type = ValueType::Integer;
        value.integer = v;
        values.emplace_back(name, value);
    };
    if (s.textLabels) add("TextLabels", *s.textLabels ? 1 : 0);
    if (s.texture) add("Texture", *s.texture ? 1 : 0);
    if (s.toolbar) add("Toolbar", *s.toolbar ? 1 : 0);
    if (s.statusBar) add("StatusBar", *s.statusBar ? 1 : 0);
    if (s.fontSize) add("FontSize", *s.fontSize);
    store.writeValues(keys.interface, values);
}

}  // namespace quillora
