/*
 * Sends one HTTP request with libcurl and fills an HttpReply: a write callback appends the body
 * and a header callback fills the header map. The handle-taking overload sets its options,
 * performs the request, reads the status, and then clears every option that points at its locals,
 * so the caller can reuse the handle for the next call. The other overload makes its own handle
 * and frees it afterwards.
 */
#include "support/http_fetch.h"

#include <cctype>

namespace quillora::test {
namespace {

// libcurl's write callback. Returning fewer than size * n bytes would make libcurl abort the
// transfer.
std::size_t collectBody(char* data, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// Called once per header line, including the status line and the blank line that ends the headers.
// Neither has a colon, so both are skipped. For example, "Content-Type: text/html\r\n" becomes
// "content-type" = "text/html". A later line with the same name overwrites an earlier one.
std::size_t collectHeader(char* data, std::size_t size, std::size_t n, void* out) {
    std::string line(data, size * n);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        // If the value is only CR/LF, find_last_not_of gives npos, and npos + 1 wraps to 0, which
        // erases everything.
        value.erase(value.find_last_not_of("\r\n") + 1);
        (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
    }
    return size * n;
}

}  // namespace

HttpReply httpFetch(CURL* curl, const std::string& url, const std::vector<std::string>& headers,
                    const std::string& method, bool pathAsIs) {
    HttpReply reply;
    curl_slist* lines = nullptr;
    // curl_slist_append returns the list head, starting from nullptr. With no headers the list
    // stays nullptr, and curl then sends only its own defaults.
    for (const auto& line : headers) lines = curl_slist_append(lines, line.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    // Keeps proxy settings in the environment from routing loopback requests through a proxy.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, pathAsIs ? 1L : 0L);
    // HEAD asks for no body, GET forces a plain GET, and any other non-empty method is sent as
    // written. An empty method leaves the handle's current request type.
    if (method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    else if (method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    else if (!method.empty()) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    // Status stays 0 when the transfer fails, which HttpReply reads as no answer.
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle outlives this call: leave it holding nothing that ends here.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    // Clears the method so a later call on this handle does not keep sending it.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    // Freed only after HTTPHEADER is cleared, so the handle never points at freed memory.
    curl_slist_free_all(lines);
    return reply;
}

HttpReply httpFetch(const std::string& url, const std::vector<std::string>& headers, const std::string& method,
                    bool pathAsIs) {
    CURL* curl = curl_easy_init();
    // A failed init yields a default reply with status 0, the same as no answer.
    if (!curl) return {};
    HttpReply reply = httpFetch(curl, url, headers, method, pathAsIs);
    curl_easy_cleanup(curl);
    return reply;
}

}  // namespace quillora::test
