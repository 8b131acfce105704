// libFuzzer target for what the presentation web server answers to a
// request: any request target and Range, If-None-Match and If-Modified-Since
// headers must get an answer whose body lies inside what is served, and a
// path that may name nothing (encoded separators and NULs, "." and "..")
// must never be served. Input: one byte choosing the method and the mode,
// then the target and the headers, separated by "\n".
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/compress.h"
#include "archive/io/stream.h"
#include "archive/presentation.h"
#include "delivery/loopback/site_answer.h"

namespace {

using namespace quillora;

// A presentation of three files, one stored raw, written once.
std::string WritePresentation() {
    const std::string path = "/tmp/fuzz_site_request." + std::to_string(::getpid());
    std::vector<std::uint8_t> bytes(256, 0x7f);
    Directory directory;
    const auto add = [&](const std::string& key, const std::string& text, bool raw) {
        std::vector<std::uint8_t> content(text.begin(), text.end());
        const auto stored = raw ? content : compressBytes(content);
        TCompDef entry;
        entry.offset = static_cast<std::uint32_t>(bytes.size());
        entry.storedSize = static_cast<std::uint32_t>(stored.size());
        entry.storedRaw = raw;
        entry.title = "Home";
        bytes.insert(bytes.end(), stored.begin(), stored.end());
        directory.emplace_back(key, entry);
    };
    add("/site/index.htm", "<html><head></head><body><a href=\"#QLBACK\">back</a></body></html>", false);
    add("/site/sub/a b.htm", std::string(3000, 'x'), false);
    add("/site/clip.bin", std::string(5000, '\x01'), true);
    {
        FileStream out(path, FileStream::Mode::Create);
        out.write(bytes.data(), bytes.size());
        PresentationValues values;
        values.homePage = "index.htm";
        values.siteRoot = "/site";
        WriteDirectoryBlock(out, directory, values);
    }
    std::atexit([] { ::unlink(("/tmp/fuzz_site_request." + std::to_string(::getpid())).c_str()); });
    return path;
}

std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> parts;
    while (parts.size() < 4) {
        const auto end = text.find('\n');
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    parts.resize(5);
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = WritePresentation();
    static const SiteCatalog plain({path}, "", false);
    static const SiteCatalog notice({path}, "/tok", true);
    if (size < 1) return 0;
    static const char* const kMethods[] = {"GET", "HEAD", "POST", "PUT"};
    const auto& catalog = (data[0] & 4) ? notice : plain;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto parts = Split(text);
    SiteRequest request;
    request.method = kMethods[data[0] & 3];
    request.target = std::string(parts[0]);
    request.range = std::string(parts[1]);
    request.ifNoneMatch = std::string(parts[2]);
    request.ifModifiedSince = std::string(parts[3]);
    request.ifRange = std::string(parts[4]);
    const auto answer = catalog.Answer(request);

    if (answer.status < 200 || answer.status > 599) std::abort();
    if (answer.bytes && answer.first + answer.length > answer.bytes->size()) std::abort();
    if (answer.file && answer.first + answer.length > answer.file->size()) std::abort();
    if ((answer.status == 200 || answer.status == 206) && (answer.bytes || answer.file)) {
        // Whatever was served came through a path that names something.
        std::vector<std::string> segments;
        const auto rawPath = request.target.substr(0, request.target.find('?'));
        if (!DecodePathSegments(rawPath.substr(&catalog == &notice ? 4 : 0), segments)) std::abort();
    }
    if (answer.status == 206 && answer.length == 0) std::abort();
    (void)answer.bodyText();
    return 0;
}
