/*
 * Turns a result page into bytes and back. Writing first checks every length, then writes the
 * identifier, the two C texts, the node count and each node. Saving builds the whole image in
 * memory before a replacement file is committed. Reading stops at an identifier mismatch and
 * checks counts and lengths against the data left. It records any StreamError in the result
 * instead of throwing, and keeps what was already read.
 */
#include "search/saved_search.h"

#include <algorithm>
#include <memory>

#include "archive/io/output_file.h"
#include "archive/io/stored_text.h"

namespace quillora {

namespace {

// A C text of 65535 bytes or more has no 16-bit length.
void CheckCText(const std::string& text, const char* what) {
    // The 16-bit length counts the terminating zero, so 65534 bytes is the longest text that fits.
    if (text.size() >= UINT16_MAX) {
        throw StreamError(std::string("The ") + what + " is too long to save (" + std::to_string(text.size()) +
                          " bytes, at most " + std::to_string(UINT16_MAX - 1) + ")");
    }
}

std::string ReadLocation(Stream& in) {
    // The unsigned length is taken as signed: 0x80000000 and above become negative and, like 0,
    // read as an empty location.
    const auto length = static_cast<std::int32_t>(readU32(in, "result location length"));
    if (length <= 0) return {};
    // The length is compared with the bytes left before the string is allocated, so a damaged
    // length cannot make the reader allocate more than the file holds.
    if (static_cast<std::uint64_t>(length) > in.remaining()) {
        throw StreamError("Length " + std::to_string(length) + " of a result location runs past the end of the file");
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    in.readExact(text.data(), text.size(), "result location");
    return text;
}

}  // namespace

void WriteSavedSearch(Stream& out, const SavedSearch& search) {
    CheckCText(search.caption, "tab caption");
    CheckCText(search.status, "status text");
    // All limits are checked before the first write, so a search that cannot be saved leaves the
    // output untouched; the count has to fit the signed 32-bit field.
    if (search.nodes.size() > INT32_MAX) throw StreamError("Too many results to save");
    for (const auto& node : search.nodes) {
        CheckCText(node.text, "result title");
        if (node.location.location.size() > INT32_MAX) throw StreamError("A result location is too long to save");
    }
    out.write(search.identifier.data(), search.identifier.size());
    writeCText(out, search.caption);
    writeCText(out, search.status);
    writeU32(out, static_cast<std::uint32_t>(search.nodes.size()));
    for (const auto& node : search.nodes) {
        writeCText(out, node.text);
        writeCountedText(out, node.location.location, UINT32_MAX, "A result location");
        writeU8(out, node.location.frameset);
    }
}

void SaveSavedSearch(const std::string& path, const SavedSearch& search) {
    MemoryStream bytes;
    WriteSavedSearch(bytes, search);  // a text too long fails before any file is made
    try {
        ReplacementFile out(path);
        out.stream().write(bytes.bytes().data(), bytes.bytes().size());
        out.commit();
    } catch (const StreamError& e) {
        // Failures to create, write or commit the file are all rethrown with the path and the
        // original message.
        throw StreamError("无法创建文件 " + path + " (" + e.what() + ")");
    }
}

std::size_t MostSearchResults(const Directory& directory) { return directory.size(); }

LoadedSearch ReadSavedSearch(Stream& in, const PresentationId& running, std::size_t mostResults) {
    LoadedSearch loaded;
    try {
        in.readExact(loaded.search.identifier.data(), loaded.search.identifier.size(), "presentation identifier");
        // A different identifier ends the read with otherPresentation set and no error; only the
        // identifier has been filled in.
        if (loaded.search.identifier != running) {
            loaded.otherPresentation = true;
            return loaded;
        }
        loaded.search.caption = readCText(in, "tab caption");
        loaded.search.status = readCText(in, "status text");
        // From here a result page is shown even if the node list later fails to read.
        loaded.pageRead = true;
        const auto count = static_cast<std::int32_t>(readU32(in, "result count"));
        // With mostResults 40, a count of 41 throws and clears pageRead. A negative count passes
        // this check and then reads no nodes.
        if (count > 0 && static_cast<std::uint64_t>(count) > mostResults) {
            loaded.pageRead = false;
            throw StreamError("The file holds " + std::to_string(count) +
                              " results, more than a search of this presentation finds (at most " +
                              std::to_string(mostResults) + ")");
        }
        // A node takes at least 7 bytes: no count can make the reader
        // reserve more than the file could fill.
        constexpr std::uint64_t kSmallestNode = 2 + 4 + 1;
        if (count > 0) {
            loaded.search.nodes.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(static_cast<std::uint64_t>(count), in.remaining() / kSmallestNode)));
        }
        for (std::int32_t i = 0; i < count; ++i) {
            SavedSearchNode node;
            node.text = readCText(in, "result title");
            node.location.location = ReadLocation(in);
            node.location.frameset = readU8(in, "frameset flag");
            loaded.search.nodes.push_back(std::move(node));
        }
    } catch (const StreamError& e) {
        // The error is kept together with the caption, status and nodes read so far; pageRead
        // decides whether they are shown.
        loaded.error = e.what();
    }
    return loaded;
}

LoadedSearch LoadSavedSearch(const std::string& path, const PresentationId& running, std::size_t mostResults) {
    std::unique_ptr<FileStream> file;
    try {
        file = std::make_unique<FileStream>(path, FileStream::Mode::Read);
    } catch (const StreamError& e) {
        LoadedSearch failed;
        failed.error = e.what();
        return failed;
    }
    LoadedSearch loaded = ReadSavedSearch(*file, running, mostResults);
    // Only read errors get the path prefix; an open error is returned as FileStream reported it.
    if (!loaded.error.empty()) loaded.error = path + ": " + loaded.error;
    return loaded;
}

}  // namespace quillora
