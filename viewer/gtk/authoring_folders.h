// The folders, besides its own, whose files a page previewed in authoring
// mode may read: the additional folders of the page's saved options.
#pragma once

#include <string>
#include <vector>

#include "model/registry_store.h"

namespace quillora {

// Empty when the store is not available or the page has no options.
std::vector<std::string> AdditionalFoldersOf(RegistryStore& store, bool storeOk, const std::string& page);

}  // namespace quillora
