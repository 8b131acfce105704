/*
 * Builds status-bar texts from archive URLs: a hovered link's path with its viewer-mode marker,
 * and a not-found message naming the path below the site root.
 */
#include "viewer/status_text.h"

#include "archive/io/path_parts.h"
#include "feedback/texts/message_texts.h"
#include "model/url_utils.h"

namespace quillora {

std::string StatusTextFor(const std::string& link, bool viewerMode) {
    if (!HasSchemePrefix(link)) return link;
    if (!viewerMode) return ArchiveUrlToPath(link);
    if (auto command = ProgramLinkCommand(link)) return "External:>" + *command;
    return "Internal:" + ArchiveUrlToPath(link);
}

std::string NotFoundStatusText(std::string_view text, const std::string& url, const std::string& siteRoot) {
    std::string path = ArchiveUrlToPath(SplitUrlSuffix(url).address);
    const std::string root = RemoveTrailingSeparator(siteRoot);
    // Example: root "/s" and path "/s/a.htm" give "a.htm"; "/sx/a.htm" and "/s/" stay whole, since
    // a "/" and then a name must follow the root, and a root of "/" is never cut.
    if (!root.empty() && root != "/" && path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        path.erase(0, root.size() + 1);
    return FormatMessageText(text, path);
}

}  // namespace quillora
