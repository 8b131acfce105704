#include "delivery/loopback/opening_page.h"

#include "archive/io/output_file.h"
#include "delivery/http_answer.h"
#include "model/url_utils.h"

namespace quillora {

std::string OpeningPageHtml(const std::string& address) {
    // Escaped once and used in three places: the refresh, the link, and the link the script
    // follows.
    const std::string a = EscapeHtml(address);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" + a + "\">\n"
           "<title>Opening the presentation</title></head>\n"
           "<body><p><a href=\"" + a + "\">Open the presentation</a></p>\n"
           "<script>location.replace(document.links[0].href)</script>\n"
           "</body></html>\n";
}

std::string WriteOpeningPage(const std::string& folder, const std::string& address) {
    const std::string path = folder + "/open-presentation.html";
    const std::string page = OpeningPageHtml(address);
    writeFileBytes(path, page.data(), page.size(), FileAccess::kPrivate);
    return FileAddress(path);
}

std::string FileAddress(const std::string& path) { return "file://" + PercentEncode(path, "/-._~"); }

}  // namespace quillora
