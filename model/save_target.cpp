#include "model/save_target.h"

#include <sys/stat.h>

#include "archive/io/path_parts.h"
#include "model/url_utils.h"

namespace quillora {

SaveTarget DecideSaveTarget(std::string_view chosen, std::string_view defaultExtension) {
    SaveTarget target;
    const std::string name = FileNamePart(chosen);
    // A name with wildcards is the dialog's own proposal ("*.qld") or a
    // pattern typed to list files: no one means to save under it.
    if (name.empty() || name.find_first_of("*?") != std::string::npos) return target;
    target.path = std::string(chosen);
    if (FileExtension(name).empty()) target.path += defaultExtension;
    struct stat info {};
    // A link counts as there even when it leads nowhere: saving replaces it.
    if (::lstat(target.path.c_str(), &info) != 0) {
        target.step = SaveTarget::Step::Save;
    } else if (::stat(target.path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        target.step = SaveTarget::Step::ChooseAgain;
    } else {
        target.step = SaveTarget::Step::AskOverwrite;
    }
    return target;
}

}  // namespace quillora
