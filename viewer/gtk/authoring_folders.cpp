// Reads the additional folders from a page's saved compile settings; it returns an empty list when
// the store is unusable, the page name is empty or loading throws.
#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/authoring_folders.h"

#include <glib.h>

#include <exception>

#include "compiler/options_store.h"

namespace quillora {

std::vector<std::string> AdditionalFoldersOf(RegistryStore& store, bool storeOk, const std::string& page) {
    if (!storeOk || page.empty()) return {};
    try {
        return LoadCompileSettings(store, page).additionalDirectories;
    } catch (const std::exception& e) {
        g_debug("no additional folders for %s: %s", page.c_str(), e.what());
        return {};
    }
}

}  // namespace quillora
