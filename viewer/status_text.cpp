#include "viewer/status_text.h"

#include "model/url_utils.h"

namespace quillora {

std::string StatusTextFor(const std::string& link, bool viewerMode) {
    if (!HasSchemePrefix(link)) return link;
    if (!viewerMode) return ArchiveUrlToPath(link);
    if (auto command = ProgramLinkCommand(link)) return "External:>" + *command;
    return "Internal:" + ArchiveUrlToPath(link);
}

}  // namespace quillora
