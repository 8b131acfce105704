// Asking the loopback servers over real HTTP (libcurl), as a browser or a
// media player asks them.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

namespace quillora::test {

struct HttpReply {
    long status = 0;  // 0: no answer came
    std::string body;
    std::map<std::string, std::string> headers;  // names lower-cased
};

// `headers` are whole lines ("Range: bytes=0-9"). An empty `method` asks as
// the handle is set: GET on a fresh one, POST after CURLOPT_POSTFIELDS;
// "HEAD" asks for no body, any other is sent as it is. `pathAsIs` sends
// "/../" as written instead of letting the client resolve it, so that what
// is tested is the server's own refusal.
//
// Over `curl`, which the caller keeps so that its connection is reused:
HttpReply httpFetch(CURL* curl, const std::string& url, const std::vector<std::string>& headers = {},
                    const std::string& method = {}, bool pathAsIs = false);
// Over a handle of its own:
HttpReply httpFetch(const std::string& url, const std::vector<std::string>& headers = {},
                    const std::string& method = {}, bool pathAsIs = false);

}  // namespace quillora::test
