// The text the status bar shows for the link under the pointer.
#pragma once

#include <string>

namespace quillora {

// Links of other schemes unchanged; archive links as their path, in viewer
// mode marked "Internal:" or, for a program beside the executable, "External:".
std::string StatusTextFor(const std::string& link, bool viewerMode);

}  // namespace quillora
