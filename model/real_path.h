// Where a path really leads once every symbolic link is followed. Files that
// a page may read or a link may start are checked by their real path, so a
// link placed inside an allowed folder cannot lead out of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillora {

// The absolute path with every symbolic link, "." and ".." resolved;
// nothing when the path (or a folder on the way) does not exist.
std::optional<std::string> RealPath(const std::string& path);
// True when `path` is `folder` itself or lies below it. Both are compared
// byte for byte as given: pass real paths.
bool IsSameOrBelow(const std::string& path, const std::string& folder);
// True when the real path of `path` lies inside the real path of one of
// the folders. A folder that does not exist admits nothing.
bool RealPathInsideAny(const std::string& path, const std::vector<std::string>& folders);

}  // namespace quillora
