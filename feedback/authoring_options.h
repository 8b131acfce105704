// Forms tried out in the authoring tool use the options the author has set
// for the opened page, read once from the options dialog's stored values.
#pragma once

#include <string>

#include "archive/stored_options.h"
#include "model/registry_store.h"

namespace quillora {

// The page's stored options as a compile would take them; the defaults of
// the dialog for a page never saved.
TCompilerOptions AuthoringFormOptions(RegistryStore& store, const std::string& pagePath);

}  // namespace quillora
