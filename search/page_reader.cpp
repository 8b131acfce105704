/*
 * Reads one page of a presentation file as UTF-8 text. The archive handle is opened on the first
 * call and kept for later pages. The stored bytes are read whole and then either used as they are
 * or expanded into a sink that collects the output in a string. The text is cut at its first zero
 * byte and then passed through PageTextInUtf8.
 */
#include "search/page_reader.h"

#include <cstring>

#include "archive/io/stream.h"
#include "model/page_charset.h"
#include "search/html_text.h"

namespace quillora {

namespace {

// Takes the expanded bytes of a page straight into a text.
class TextSink : public Stream {
public:
    std::size_t read(void*, std::size_t) override { return 0; }
    // Each block the expander writes is appended, so position and size both stay equal to the
    // length of the text so far.
    void write(const void* buffer, std::size_t n) override { text_.append(static_cast<const char*>(buffer), n); }
    std::uint64_t position() const override { return text_.size(); }
    void seek(std::uint64_t) override { throw StreamError("A page is written front to back"); }
    std::uint64_t size() const override { return text_.size(); }
    void reserve(std::uint64_t extra) override { text_.reserve(text_.size() + extra); }
    bool inMemory() const override { return true; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

}  // namespace

std::string PageReader::Read(const TCompDef& entry) {
    // The archive is opened lazily on the first Read and reused by every later Read of this
    // reader.
    if (!file_) file_ = std::make_unique<ArchiveFile>(path_);
    MemoryStream stored(file_->ReadStored(entry));
    if (entry.storedRaw) return PageTextInUtf8(PageText(stored), undeclaredIsGbk_);
    TextSink expanded;
    compressor_.Expand(expanded, stored);
    std::string text = expanded.take();
    // strlen on c_str stops at the first zero byte or at the string's end, so expanded pages are
    // cut the same way PageText cuts raw ones.
    text.resize(std::strlen(text.c_str()));  // the text ends at the first zero byte
    return PageTextInUtf8(std::move(text), undeclaredIsGbk_);
}

}  // namespace quillora
