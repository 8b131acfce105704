// A full-text index that the compile stores in a presentation, so that the
// first all-text search of a large manual reads only the pages that may hold
// the term instead of expanding every page.
//
// For every HTML page the index lists the distinct byte triples of the text
// an all-text search looks in (PrepareSearchText of the decoded page, see
// html_text.h). A page can hold a term of three bytes or more only when it
// holds every triple of the term's upper-cased form, so a page outside the
// intersection of the term's triple lists is not read. The pages inside are
// read and tested exactly as without the index: the hits, their order,
// NOINDEX and the titles stay those of reading every page. A term shorter
// than three bytes reads every page, as without the index.
//
// Layout, all integers little-endian, at the offset the directory block
// names (PresentationValues::searchIndexOffset):
//   header    "QLSX", version (2), page count P, triple count T, postings bytes B, total size, 8 zero bytes
//   pages     P x (item offset, stored size, flags: bit 0 the item is stored raw), 32-bit each
//   triples   T x (key, postings offset, page count), 32-bit each, keys strictly rising. The key's
//             low 24 bits are the three bytes, first byte highest; bit 31 marks a bit set.
//   postings  B bytes. A list holds the page numbers as gaps, LEB128 (the first gap is the
//             first number; each next number is the one before plus the gap plus one).
//             A bit set holds one bit per page, page 0 in bit 0 of the first byte.
// Viewers that know nothing of it skip it: it lies outside every directory
// entry and is named only by a reserved pair of the directory block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/io/stream.h"
#include "archive/presentation.h"

namespace quillora {

// The distinct triples of the text an all-text search looks in for this
// page text (as the search reads it, see PageReader: up to its first zero
// byte, in UTF-8 when the page is GBK), in the order they first occur.
std::vector<std::uint32_t> PageTriples(std::string_view pageText);

// Gathers the pages of one compile in directory order and lays out the index.
class StoredIndexBuilder {
public:
    // `triples` as PageTriples gives them (distinct, in any order).
    void AddPage(const TCompDef& entry, const std::vector<std::uint32_t>& triples);
    std::size_t pageCount() const { return pages_.size(); }
    // The whole index; the same pages in the same order give the same bytes.
    std::vector<std::uint8_t> Finish() const;

private:
    struct Postings {
        std::vector<std::uint8_t> gaps;
        std::uint32_t last = 0;
        std::uint32_t count = 0;
        std::uint32_t triple = 0;
    };
    Postings& PostingsOf(std::uint32_t triple);

    std::vector<TCompDef> pages_;  // offset, stored size and the raw flag
    std::vector<Postings> postings_;
    // Open addressing from a triple to its place in postings_ (plus one;
    // zero marks a free slot). A manual has tens of thousands of distinct
    // triples and millions of page-triple pairs: a node map spent a quarter
    // of the index's time finding them.
    std::vector<std::uint64_t> slots_;
};

// The pages a term may be in: one flag per page number of the index.
class StoredCandidates {
public:
    // False only for a page the index holds that cannot contain the term.
    bool MayHold(const TCompDef& entry) const;
    std::size_t count() const { return count_; }

private:
    friend class StoredSearchIndex;
    const std::unordered_map<std::uint64_t, std::uint32_t>* pageOf_ = nullptr;
    std::vector<bool> pages_;
    std::size_t count_ = 0;
};

// An index of an earlier version: whole, but its triples are not those a
// search of today looks for. Not damage; the search reads every page.
class EEarlierStoredIndex : public StreamError {
public:
    using StreamError::StreamError;
};

class StoredSearchIndex {
public:
    // Reads the index that lies at [offset, offset + size) of the presentation
    // file. Throws StreamError, naming the file, when it cannot be read or
    // its header, page table or triple table does not hold together.
    static std::shared_ptr<const StoredSearchIndex> Open(const std::string& path, std::uint32_t offset,
                                                         std::uint32_t size);
    ~StoredSearchIndex();
    StoredSearchIndex(const StoredSearchIndex&) = delete;
    StoredSearchIndex& operator=(const StoredSearchIndex&) = delete;

    // The pages that may contain `upperTerm` (SearchUpperCase of the term);
    // nothing when the index cannot narrow the search (a term under three
    // bytes). Throws StreamError when a postings list it reads is damaged.
    std::optional<StoredCandidates> Find(std::string_view upperTerm) const;
    std::size_t pageCount() const { return pageCount_; }
    // Reads every postings list; throws StreamError at the first damaged one.
    void Verify() const;

private:
    StoredSearchIndex() = default;
    // The pages holding one triple, as flags; none when no page does.
    bool ReadPostings(std::uint32_t triple, std::vector<bool>& pages) const;
    void DecodeRow(std::size_t row, std::vector<bool>& pages) const;

    std::string path_;
    std::vector<std::uint8_t> bytes_;     // the whole index, read once
    const std::uint8_t* data_ = nullptr;  // the index's first byte
    std::size_t size_ = 0;
    std::uint32_t pageCount_ = 0, tripleCount_ = 0, postingsBytes_ = 0;
    const std::uint8_t* triples_ = nullptr;
    const std::uint8_t* postings_ = nullptr;
    std::unordered_map<std::uint64_t, std::uint32_t> pageOf_;  // PageKey -> page number
};

// The index a presentation names, or null when it names none. An index that
// cannot be opened is also null, with the reason in `problem`: a search then
// reads every page, as in a presentation without one.
std::shared_ptr<const StoredSearchIndex> OpenStoredIndex(const std::string& path, const PresentationValues& values,
                                                         std::string* problem = nullptr);

}  // namespace quillora
