/*
 * Returns just the options part of the page's stored compile settings.
 */
#include "feedback/authoring_options.h"

#include "compiler/options_store.h"

namespace quillora {

TCompilerOptions AuthoringFormOptions(RegistryStore& store, const std::string& pagePath) {
    return LoadCompileSettings(store, pagePath).options;
}

}  // namespace quillora
