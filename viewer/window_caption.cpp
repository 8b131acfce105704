/*
 * Chooses the window caption: the page title, else the presentation name while loading, else the
 * program title or the URL, archive URLs shown decoded.
 */
#include "viewer/window_caption.h"

#include "model/url_utils.h"

namespace quillora {

std::string PageCaption(const std::string& title, const std::string& locationUrl, bool loading,
                        const std::string& name) {
    if (!title.empty()) return title;
    if (loading) return name.empty() ? kProgramTitle : name;
    if (locationUrl.empty() || locationUrl == "about:blank") return kProgramTitle;
    if (HasSchemePrefix(locationUrl))
        return std::string(kSchemePrefix) + PercentDecode(locationUrl.substr(kSchemePrefix.size()));
    return locationUrl;
}

}  // namespace quillora
