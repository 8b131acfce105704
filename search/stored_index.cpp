/*
 * Builds and reads the full-text index stored in a presentation: for every letter triple of the
 * pages' prepared search text, the list of pages that contain it. StoredIndexBuilder takes pages
 * one at a time through AddPage, usually with PageTriples of their text, and collects each
 * triple's page numbers as gaps in a hash table. Finish then lays out a header, a row per page, a
 * triple table sorted by triple and the postings. StoredSearchIndex::Open reads that block whole,
 * checks its header and table, and maps each page's PageKey to its row. Find intersects the
 * postings of a term's triples into StoredCandidates, which only rule out pages the index lists.
 */
#include "search/stored_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/io/stored_text.h"
#include "archive/io/stream.h"
#include "search/html_text.h"
#include "search/search_index.h"

namespace quillora {

namespace {

// The first four bytes of every index must equal these, or Open rejects it.
constexpr char kMagic[4] = {'Q', 'L', 'S', 'X'};
// Version 1 held the triples of the pages' bytes as stored; from version 2
// on a GBK page's are those of its text in UTF-8, as the search reads it.
constexpr std::uint32_t kVersion = 2;
// An index is read whole into memory; a claim beyond this is damage.
constexpr std::uint32_t kMaxIndexBytes = 1u << 30;
// Magic plus seven 32-bit fields: 4 + 7 × 4 = 32 bytes.
constexpr std::size_t kHeaderBytes = 32;
// A page row is offset, stored size and the raw flag, 4 bytes each.
constexpr std::size_t kPageBytes = 12;
// A triple row is key, start of its postings and page count, 4 bytes each.
constexpr std::size_t kTripleBytes = 12;
// Set in a row's key when its postings are a bit set of all pages rather than a gap list.
constexpr std::uint32_t kBitSetFlag = 0x80000000u;
constexpr std::uint32_t kTripleMask = 0x00FFFFFFu;

// Seven bits at a time, lowest first, with the high bit meaning another byte follows: 300 becomes
// 0xAC then 0x02.
void PutVarint(std::vector<std::uint8_t>& out, std::uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// Calls `listed` with each page number of a list of `count` gaps that
// begins at bytes[at] and must end by bytes[end]; false when it runs past
// the end or holds a gap of more than five bytes, or when `listed` says so.
template <typename Listed>
bool ForEachListedPage(const std::uint8_t* bytes, std::size_t at, std::size_t end, std::uint32_t count,
                       Listed&& listed) {
    std::uint64_t page = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t gap = 0;
        for (int shift = 0;; shift += 7) {
            // Shifts 0, 7, 14, 21 and 28 are the five bytes allowed; a sixth byte fails.
            if (at >= end || shift > 28) return false;
            const std::uint8_t byte = bytes[at++];
            gap |= std::uint64_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) break;
        }
        // The first value is a page number; each later one is the distance to the previous page
        // minus one, so pages 3, 4, 9 are stored as 3, 0, 4.
        page = i == 0 ? gap : page + gap + 1;
        if (!listed(page)) return false;
    }
    return true;
}

// Multiplicative hash; `slots` must be a power of two, which holds since the table starts at 4096
// and only doubles.
std::size_t SlotOf(std::uint32_t triple, std::size_t slots) {
    return static_cast<std::size_t>((std::uint64_t{triple} * 0x9E3779B97F4A7C15ull) >> 32) & (slots - 1);
}

// One bit per page, rounded up: 9 pages take 2 bytes.
std::size_t BitSetBytes(std::uint32_t pages) { return (std::size_t{pages} + 7) / 8; }

// The triples of a search text, first seen first. The bit set of every
// triple (2 MB, one per thread) makes this one pass over the text; it is
// cleared again through the triples found, not as a whole.
std::vector<std::uint32_t> DistinctTriples(std::string_view text) {
    std::vector<std::uint32_t> triples;
    if (text.size() < 3) return triples;
    // 2^18 words of 64 bits give one bit for each of the 2^24 possible triples; thread_local keeps
    // concurrent callers from sharing it.
    thread_local std::vector<std::uint64_t> seen(std::size_t{1} << 18);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    // After each step `triple` holds bytes i-2, i-1 and i; "ABCA" yields ABC then BCA.
    std::uint32_t triple = std::uint32_t{p[0]} << 8 | p[1];
    for (std::size_t i = 2; i < text.size(); ++i) {
        triple = ((triple << 8) | p[i]) & kTripleMask;
        std::uint64_t& word = seen[triple >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (triple & 63);
        if (!(word & bit)) {
            word |= bit;
            triples.push_back(triple);
        }
    }
    for (const std::uint32_t t : triples) seen[t >> 6] = 0;  // every bit set in the word is among them
    return triples;
}

}  // namespace

std::vector<std::uint32_t> PageTriples(std::string_view pageText) {
    return DistinctTriples(PrepareSearchText(DecodeEntities(pageText)));
}

// Each nonzero slot holds the triple in its high half and a 1-based position in postings_ in its
// low half, so zero can mean empty. The returned reference stays valid only until the next call,
// since emplace_back may move postings_.
StoredIndexBuilder::Postings& StoredIndexBuilder::PostingsOf(std::uint32_t triple) {
    // Grows before the table would pass half full, with linear probing; the first call creates
    // 4096 slots.
    if ((postings_.size() + 1) * 2 > slots_.size()) {
        // Half full at most: rebuilt at twice the size.
        std::vector<std::uint64_t> old(std::max<std::size_t>(slots_.size() * 2, 1 << 12), 0);
        // `old` was made at the new size; the swap leaves the zeroed table in slots_ and the
        // previous slots in `old` to be reinserted.
        old.swap(slots_);
        for (const std::uint64_t slot : old) {
            if (slot == 0) continue;
            std::size_t at = SlotOf(static_cast<std::uint32_t>(slot >> 32), slots_.size());
            while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
            slots_[at] = slot;
        }
    }
    std::size_t at = SlotOf(triple, slots_.size());
    for (;;) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0) break;
        if (static_cast<std::uint32_t>(slot >> 32) == triple) return postings_[(slot & 0xFFFFFFFFu) - 1];
        at = (at + 1) & (slots_.size() - 1);
    }
    postings_.emplace_back();
    postings_.back().triple = triple;
    slots_[at] = std::uint64_t{triple} << 32 | postings_.size();
    return postings_.back();
}

// Page numbers follow the order of calls. `triples` must hold each triple at most once, as
// PageTriples gives, or the gap below would underflow.
void StoredIndexBuilder::AddPage(const TCompDef& entry, const std::vector<std::uint32_t>& triples) {
    const auto page = static_cast<std::uint32_t>(pages_.size());
    // Only the location fields are kept; Open rebuilds entries from exactly these three to compute
    // their PageKey.
    TCompDef where;
    where.offset = entry.offset;
    where.storedSize = entry.storedSize;
    where.storedRaw = entry.storedRaw;
    pages_.push_back(where);
    for (const std::uint32_t triple : triples) {
        Postings& postings = PostingsOf(triple & kTripleMask);
        PutVarint(postings.gaps, postings.count == 0 ? page : page - postings.last - 1);
        postings.last = page;
        ++postings.count;
    }
}

std::vector<std::uint8_t> StoredIndexBuilder::Finish() const {
    const auto pageCount = static_cast<std::uint32_t>(pages_.size());
    std::vector<const Postings*> lists;
    lists.reserve(postings_.size());
    for (const Postings& list : postings_) lists.push_back(&list);
    std::sort(lists.begin(), lists.end(), [](const Postings* a, const Postings* b) { return a->triple < b->triple; });

    // Each list goes as gaps or as a bit set, whichever is shorter.
    MemoryStream table;
    std::vector<std::uint8_t> postings;
    for (const Postings* listOf : lists) {
        const Postings& list = *listOf;
        const auto offset = static_cast<std::uint32_t>(postings.size());
        // Whichever is shorter: with 100 pages the bit set takes 13 bytes, so a triple listed in
        // 20 pages (at least 20 gap bytes) is written as a bit set.
        if (list.gaps.size() > BitSetBytes(pageCount)) {
            writeU32(table, list.triple | kBitSetFlag);
            const std::size_t start = postings.size();
            postings.resize(start + BitSetBytes(pageCount), 0);
            // The builder wrote these gaps itself, so the result is not checked.
            ForEachListedPage(list.gaps.data(), 0, list.gaps.size(), list.count, [&](std::uint64_t page) {
                postings[start + page / 8] |= static_cast<std::uint8_t>(1u << (page % 8));
                return true;
            });
        } else {
            writeU32(table, list.triple);
            postings.insert(postings.end(), list.gaps.begin(), list.gaps.end());
        }
        writeU32(table, offset);
        writeU32(table, list.count);
    }

    // The total is stored in the header as a 32-bit field and checked on open against the block's
    // size.
    const std::size_t total = kHeaderBytes + kPageBytes * pages_.size() + table.size() + postings.size();
    if (total > 0x7FFFFFFF) throw StreamError("The search index would be larger than 2 GB");
    MemoryStream out;
    out.reserve(total);
    out.write(kMagic, sizeof kMagic);
    // Header after the magic: version, page count, triple count, postings bytes, total size and
    // two zero fields that Open does not read.
    for (const std::uint32_t field : {kVersion, pageCount, static_cast<std::uint32_t>(lists.size()),
                                      static_cast<std::uint32_t>(postings.size()), static_cast<std::uint32_t>(total),
                                      0u, 0u})
        writeU32(out, field);
    for (const TCompDef& page : pages_) {
        writeU32(out, page.offset);
        writeU32(out, page.storedSize);
        writeU32(out, page.storedRaw ? 1 : 0);
    }
    out.write(table.bytes().data(), table.bytes().size());
    out.write(postings.data(), postings.size());
    return out.take();
}

// A page the index does not list cannot be ruled out, so it stays a candidate. pageOf_ points into
// the index, which must outlive these candidates.
bool StoredCandidates::MayHold(const TCompDef& entry) const {
    const auto it = pageOf_->find(PageKey(entry));
    return it == pageOf_->end() || pages_[it->second];
}

std::shared_ptr<const StoredSearchIndex> StoredSearchIndex::Open(const std::string& path, std::uint32_t offset,
                                                                 std::uint32_t size) {
    const auto fail = [&](const std::string& why) {
        return StreamError("The search index of " + path + " (offset " + std::to_string(offset) + ", size " +
                           std::to_string(size) + ") " + why);
    };
    std::shared_ptr<StoredSearchIndex> index(new StoredSearchIndex);
    index->path_ = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw fail(std::string("cannot be opened: ") + std::strerror(errno));
    struct stat st {};
    // Summed in 64 bits so a large offset plus size cannot wrap past the check.
    if (::fstat(fd, &st) != 0 || std::uint64_t{offset} + size > static_cast<std::uint64_t>(st.st_size)) {
        ::close(fd);
        throw fail("lies outside the file");
    }
    if (size < kHeaderBytes) {
        ::close(fd);
        throw fail("is too short");
    }
    if (size > kMaxIndexBytes) {
        ::close(fd);
        throw fail("is larger than any index a compile writes");
    }
    // Read, not mapped: a presentation cut short while it is searched (a
    // copy being written over it) would otherwise end the program with
    // SIGBUS at the first look past the new end.
    index->bytes_.resize(size);
    // pread may return fewer bytes than asked; the loop goes on from where it stopped and retries
    // on EINTR.
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, index->bytes_.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before close, which may change it.
            const int error = errno;
            ::close(fd);
            throw fail(n == 0 ? std::string("ends early: the presentation changed while it was read")
                              : std::string("cannot be read: ") + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    index->data_ = index->bytes_.data();
    index->size_ = size;

    const std::uint8_t* d = index->data_;
    if (std::memcmp(d, kMagic, 4) != 0) throw fail("does not begin with its signature");
    const std::uint32_t version = LoadU32(d + 4);
    // Version 1 gets its own exception type so a caller can tell an old index from a damaged one.
    if (version == 1) {
        throw EEarlierStoredIndex(fail("was made by an earlier version, from the pages' bytes as stored, and is "
                                       "not used")
                                      .what());
    }
    if (version != kVersion) {
        throw fail("has version " + std::to_string(version) + ", not " + std::to_string(kVersion));
    }
    index->pageCount_ = LoadU32(d + 8);
    index->tripleCount_ = LoadU32(d + 12);
    index->postingsBytes_ = LoadU32(d + 16);
    // Computed in 64 bits so huge counts cannot wrap: 2 pages, 3 triples and 10 postings bytes
    // give 32 + 24 + 36 + 10 = 102.
    const std::uint64_t expected = kHeaderBytes + std::uint64_t{kPageBytes} * index->pageCount_ +
                                   std::uint64_t{kTripleBytes} * index->tripleCount_ + index->postingsBytes_;
    if (LoadU32(d + 20) != size || expected != size) throw fail("does not add up to its size");

    const std::uint8_t* pages = d + kHeaderBytes;
    index->pageOf_.reserve(index->pageCount_);
    for (std::uint32_t i = 0; i < index->pageCount_; ++i) {
        const std::uint8_t* page = pages + std::size_t{kPageBytes} * i;
        TCompDef entry;
        entry.offset = LoadU32(page);
        entry.storedSize = LoadU32(page + 4);
        entry.storedRaw = (LoadU32(page + 8) & 1) != 0;
        // When two rows share a key, emplace keeps the first.
        index->pageOf_.emplace(PageKey(entry), i);
    }
    index->triples_ = pages + std::size_t{kPageBytes} * index->pageCount_;
    index->postings_ = index->triples_ + std::size_t{kTripleBytes} * index->tripleCount_;
    const std::size_t bitSetBytes = BitSetBytes(index->pageCount_);
    std::uint32_t previous = 0;
    for (std::uint32_t i = 0; i < index->tripleCount_; ++i) {
        const std::uint8_t* row = index->triples_ + std::size_t{kTripleBytes} * i;
        const std::uint32_t key = LoadU32(row), start = LoadU32(row + 4), count = LoadU32(row + 8);
        // Keys must rise strictly and carry no bits besides the triple and the flag; ReadPostings
        // relies on this order for its binary search.
        if ((key & ~(kTripleMask | kBitSetFlag)) != 0 || (i > 0 && (key & kTripleMask) <= previous))
            throw fail("has a triple table out of order");
        previous = key & kTripleMask;
        // A bit set must fit whole; a gap list needs at least one byte here, and its full length
        // is only checked when DecodeRow reads it.
        const std::uint64_t least = (key & kBitSetFlag) ? bitSetBytes : 1;
        if (count == 0 || count > index->pageCount_ || start + least > index->postingsBytes_)
            throw fail("has a postings list outside its bounds");
    }
    return index;
}

StoredSearchIndex::~StoredSearchIndex() = default;

// Binary search for the first row whose triple is not less than `triple`; false when that row is
// missing or holds another triple.
bool StoredSearchIndex::ReadPostings(std::uint32_t triple, std::vector<bool>& pages) const {
    std::size_t low = 0, high = tripleCount_;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if ((LoadU32(triples_ + kTripleBytes * mid) & kTripleMask) < triple) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low == tripleCount_ || (LoadU32(triples_ + kTripleBytes * low) & kTripleMask) != triple) return false;
    DecodeRow(low, pages);
    return true;
}

// Decodes every row so that a damaged postings list throws StreamError here rather than during a
// search.
void StoredSearchIndex::Verify() const {
    std::vector<bool> pages;
    for (std::size_t row = 0; row < tripleCount_; ++row) DecodeRow(row, pages);
}

void StoredSearchIndex::DecodeRow(std::size_t rowNumber, std::vector<bool>& pages) const {
    const std::uint8_t* row = triples_ + kTripleBytes * rowNumber;
    const std::uint32_t key = LoadU32(row);
    const std::uint32_t start = LoadU32(row + 4), count = LoadU32(row + 8);
    pages.assign(pageCount_, false);
    if (key & kBitSetFlag) {
        for (std::uint32_t page = 0; page < pageCount_; ++page)
            if (postings_[start + page / 8] >> (page % 8) & 1) pages[page] = true;
        return;
    }
    // A gap list is bounded by the end of the whole postings area, not by the start of the next
    // list.
    const bool whole = ForEachListedPage(postings_, start, postingsBytes_, count, [&](std::uint64_t page) {
        if (page >= pageCount_) throw StreamError("The search index of " + path_ + " names a page it does not list");
        pages[static_cast<std::size_t>(page)] = true;
        return true;
    });
    if (!whole) throw StreamError("The search index of " + path_ + " has a damaged postings list");
}

std::optional<StoredCandidates> StoredSearchIndex::Find(std::string_view upperTerm) const {
    // A term shorter than a triple rules nothing out; the caller then reads every page.
    if (upperTerm.size() < 3) return std::nullopt;
    // A term is short: sorting its triples costs less than the page's bit set.
    std::vector<std::uint32_t> triples;
    const auto* p = reinterpret_cast<const unsigned char*>(upperTerm.data());
    // Same byte layout as DistinctTriples: "ABAB" gives ABA and BAB.
    for (std::size_t i = 0; i + 2 < upperTerm.size(); ++i)
        triples.push_back(std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2]);
    std::sort(triples.begin(), triples.end());
    triples.erase(std::unique(triples.begin(), triples.end()), triples.end());
    StoredCandidates candidates;
    candidates.pageOf_ = &pageOf_;
    candidates.pages_.assign(pageCount_, true);
    std::vector<bool> holding;
    for (const std::uint32_t triple : triples) {
        if (!ReadPostings(triple, holding)) {
            // A missing triple means no listed page can hold the term, so the rest need not be
            // read.
            candidates.pages_.assign(pageCount_, false);  // no page holds this triple
            break;
        }
        for (std::size_t page = 0; page < pageCount_; ++page)
            candidates.pages_[page] = candidates.pages_[page] && holding[page];
    }
    candidates.count_ = static_cast<std::size_t>(std::count(candidates.pages_.begin(), candidates.pages_.end(), true));
    return candidates;
}

std::shared_ptr<const StoredSearchIndex> OpenStoredIndex(const std::string& path, const PresentationValues& values,
                                                         std::string* problem) {
    // A size of zero means the presentation stores no index: null, and `problem` is left alone.
    if (values.searchIndexSize == 0) return nullptr;
    try {
        return StoredSearchIndex::Open(path, values.searchIndexOffset, values.searchIndexSize);
    } catch (const StreamError& e) {
        if (problem) *problem = e.what();
        return nullptr;
    }
}

}  // namespace quillora
