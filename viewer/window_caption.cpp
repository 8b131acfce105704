#include "viewer/window_caption.h"

#include "model/url_utils.h"

namespace quillora {

std::string PageCaption(const std::string& title, const std::string& locationUrl) {
    if (!title.empty()) return title;
    if (locationUrl.empty() || locationUrl == "about:blank") return kProgramTitle;
    if (HasSchemePrefix(locationUrl)) 
        return std::string(kSchemePrefix) + PercentDecode(locationUrl.substr(kSchemePrefix.size()));
    return locationUrl;
}

}  // namespace quillora
