#include "delivery/loopback/opening_page.h"

#include "archive/io/output_file.h"
#include "delivery/http_answer.h"

namespace quillora {

std::string OpeningPageHtml(const std::string& address) {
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

std::string FileAddress(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

}  // namespace quillora
