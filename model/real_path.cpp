/*
 * RealPathInsideAny resolves the path and each folder with realpath and compares them with
 * IsSameOrBelow, so a folder that does not exist matches nothing.
 */
#include "model/real_path.h"

#include <cstdlib>

namespace quillora {

std::optional<std::string> RealPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    // With a null buffer realpath allocates the result, which has to be released with free.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    // Otherwise the next byte must start a new level, so "/a/bc" is not below "/a/b".
    if (path.size() == folder.size()) return true;
    // "/" itself ends in the separator; any other folder needs one next.
    return folder.back() == '/' || path[folder.size()] == '/';
}

bool RealPathInsideAny(const std::string& path, const std::vector<std::string>& folders) {
    const auto real = RealPath(path);
    if (!real) return false;
    for (const auto& folder : folders) {
        const auto realFolder = RealPath(folder);
        if (realFolder && IsSameOrBelow(*real, *realFolder)) return true;
    }
    return false;
}

}  // namespace quillora
