// The text the status bar shows for the link under the pointer.
#pragma once

#include <string>
#include <string_view>

namespace quillora {

// Links of other schemes unchanged; archive links as their path, in viewer
// mode marked "Internal:" or, for a program beside the executable, "External:".
std::string StatusTextFor(const std::string& link, bool viewerMode);

// The note that the file an archive URL names is not there: `text` (a
// message text with "%s") filled with the path, below the site root as the
// author wrote it when it lies there.
std::string NotFoundStatusText(std::string_view text, const std::string& url, const std::string& siteRoot);

}  // namespace quillora
