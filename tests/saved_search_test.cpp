// Saved searches: the exact file form, the presentation check, and damaged,
// cut or crafted files that keep what was read and never over-allocate.
#include <gtest/gtest.h>

#include <filesystem>

#include "search/saved_search.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace quillora;
using namespace quillora::test;

namespace {

PresentationId Id(std::uint8_t first) {
    PresentationId id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(first + i);
    return id;
}

SavedSearch Sample() {
    SavedSearch s;
    s.identifier = Id(0x10);
    s.caption = "green tea";
    s.status = "搜索: green tea";
    s.nodes = {{"Green & Black", {"/site/a.htm", 0}}, {"", {"", 0}}, {"Frames", {"/site/e.html", 1}}};
    return s;
}

std::vector<std::uint8_t> Bytes(const SavedSearch& s) {
    MemoryStream out;
    WriteSavedSearch(out, s);
    return out.take();
}

// Far more results than any file here holds.
constexpr std::size_t kRoomy = 1000;

LoadedSearch Read(const std::vector<std::uint8_t>& bytes, const PresentationId& running,
                  std::size_t mostResults = kRoomy) {
    MemoryStream in(bytes);
    return ReadSavedSearch(in, running, mostResults);
}

void Append(std::vector<std::uint8_t>& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
}
void Append(std::vector<std::uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

TEST(SavedSearch, FileFormIsExactAndReadsBackByteForByte) {
    SavedSearch s;
    s.identifier = Id(0xA0);
    s.caption = "tea";
    s.status = "";
    s.nodes = {{"T", {"/a.htm", 1}}, {"", {"", 0}}};
    std::vector<std::uint8_t> expected;
    for (std::uint8_t b : s.identifier) expected.push_back(b);
    Append(expected, {4, 0});  // C text: length counts the zero
    Append(expected, "tea");
    Append(expected, {0, 1, 0, 0});  // an empty C text is length 1 and a zero
    Append(expected, {2, 0, 0, 0});  // two nodes
    Append(expected, {2, 0, 'T', 0, 6, 0, 0, 0});
    Append(expected, "/a.htm");
    Append(expected, {1});
    Append(expected, {1, 0, 0, 0, 0, 0, 0, 0});  // empty text, empty location, flag 0
    EXPECT_EQ(Bytes(s), expected);

    for (const SavedSearch& search : {s, Sample()}) {
        const std::vector<std::uint8_t> bytes = Bytes(search);
        const LoadedSearch loaded = Read(bytes, search.identifier);
        EXPECT_TRUE(loaded.error.empty()) << loaded.error;
        EXPECT_TRUE(loaded.pageRead);
        EXPECT_FALSE(loaded.otherPresentation);
        EXPECT_EQ(loaded.search, search);
        EXPECT_EQ(Bytes(loaded.search), bytes);
    }
}

TEST(SavedSearch, AnotherPresentationsFileLoadsNothing) {
    const SavedSearch s = Sample();
    const LoadedSearch loaded = Read(Bytes(s), Id(0x11));
    EXPECT_TRUE(loaded.otherPresentation);
    EXPECT_FALSE(loaded.pageRead);
    EXPECT_TRUE(loaded.search.caption.empty());
    EXPECT_TRUE(loaded.search.nodes.empty());
    EXPECT_TRUE(loaded.error.empty());
}

// Cut after every byte: the page is due once its caption and status are
// whole, and exactly the nodes that are whole are kept.
TEST(SavedSearch, CutFileKeepsWhatWasRead) {
    const SavedSearch s = Sample();
    const std::vector<std::uint8_t> bytes = Bytes(s);
    const std::size_t header = 16 + (2 + s.caption.size() + 1) + (2 + s.status.size() + 1);
    std::vector<std::size_t> nodeEnds;
    std::size_t end = header + 4;
    for (const auto& node : s.nodes) {
        end += 2 + node.text.size() + 1 + 4 + node.location.location.size() + 1;
        nodeEnds.push_back(end);
    }
    ASSERT_EQ(end, bytes.size());
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const LoadedSearch loaded = Read({bytes.begin(), bytes.begin() + cut}, s.identifier);
        EXPECT_FALSE(loaded.error.empty()) << cut;
        EXPECT_EQ(loaded.pageRead, cut >= header) << cut;
        const auto whole = static_cast<std::size_t>(std::count_if(nodeEnds.begin(), nodeEnds.end(),
                                                                  [&](std::size_t e) { return e <= cut; }));
        ASSERT_EQ(loaded.search.nodes.size(), whole) << cut;
        EXPECT_TRUE(std::equal(loaded.search.nodes.begin(), loaded.search.nodes.end(), s.nodes.begin())) << cut;
        if (loaded.pageRead) {
            EXPECT_EQ(loaded.search.caption, s.caption);
            EXPECT_EQ(loaded.search.status, s.status);
        }
    }
}

TEST(SavedSearch, CraftedCountsAndLengthsAreCheckedAgainstTheFile) {
    const PresentationId id = Id(1);
    const auto head = [&](std::initializer_list<int> count) {
        std::vector<std::uint8_t> b(id.begin(), id.end());
        Append(b, {2, 0, 'c', 0, 2, 0, 's', 0});
        Append(b, count);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t nodes;
        bool error;
        std::string firstLocation;
    };
    std::vector<Case> cases;
    {
        auto b = head({0xE8, 0x03, 0, 0});  // 1000 nodes (the most allowed here), one present
        Append(b, {2, 0, 'n', 0, 2, 0, 0, 0, 'l', 'o', 1});
        cases.push_back({"a count past the end keeps the nodes present", b, 1, true, "lo"});
    }
    cases.push_back({"a negative count reads no node", head({0xFF, 0xFF, 0xFF, 0xFF}), 0, false, ""});
    {
        auto b = head({1, 0, 0, 0});
        Append(b, {2, 0, 'n', 0, 0xFE, 0xFF, 0xFF, 0xFF, 0});  // location length -2
        cases.push_back({"a negative location length reads as empty", b, 1, false, ""});
    }
    {
        auto b = head({1, 0, 0, 0});
        Append(b, {2, 0, 'n', 0, 0xFF, 0xFF, 0xFF, 0x7F, 'x', 0});
        cases.push_back({"a location longer than the file", b, 0, true, ""});
    }
    {
        auto b = head({1, 0, 0, 0});
        Append(b, {0xFF, 0xFF, 'n', 0});
        cases.push_back({"a title longer than the file", b, 0, true, ""});
    }
    {
        auto b = head({1, 0, 0, 0});
        Append(b, {0, 0, 3, 0, 0, 0, 'a', 0, 'b', 7});  // zero length title; a zero inside the location is kept
        cases.push_back({"a title of length zero reads as empty", b, 1, false, std::string("a\0b", 3)});
    }
    for (const Case& c : cases) {
        const LoadedSearch loaded = Read(c.bytes, id);
        EXPECT_TRUE(loaded.pageRead) << c.what;
        EXPECT_EQ(loaded.search.nodes.size(), c.nodes) << c.what;
        EXPECT_EQ(!loaded.error.empty(), c.error) << c.what << ": " << loaded.error;
        if (!loaded.search.nodes.empty()) {
            EXPECT_EQ(loaded.search.nodes[0].location.location, c.firstLocation) << c.what;
        }
    }
    // Any non-zero flag byte opens at the top level and is kept as it was.
    auto b = head({1, 0, 0, 0});
    Append(b, {1, 0, 0, 0, 0, 0, 0, 7});
    const LoadedSearch loaded = Read(b, id);
    ASSERT_EQ(loaded.search.nodes.size(), 1u);
    EXPECT_TRUE(loaded.search.nodes[0].location.opensAtTopLevel());
    EXPECT_EQ(Bytes(loaded.search), b);
}

TEST(SavedSearch, FilesAreReplacedWholeOrNotAtAll) {
    TempDir dir;
    const std::string path = dir.file("results.qls");
    const SavedSearch s = Sample();
    SaveSavedSearch(path, s);
    EXPECT_EQ(readFile(path), Bytes(s));
    LoadedSearch loaded = LoadSavedSearch(path, s.identifier, kRoomy);
    EXPECT_EQ(loaded.search, s);
    EXPECT_TRUE(loaded.error.empty());

    // A text too long for its 16-bit length: refused, the earlier file stays.
    SavedSearch tooLong = s;
    tooLong.nodes[1].text.assign(65535, 'x');
    EXPECT_THROW(SaveSavedSearch(path, tooLong), StreamError);
    EXPECT_EQ(readFile(path), Bytes(s));
    tooLong.nodes[1].text.resize(65534);
    SaveSavedSearch(path, tooLong);
    EXPECT_EQ(LoadSavedSearch(path, s.identifier, kRoomy).search, tooLong);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary left";

    EXPECT_THROW(SaveSavedSearch(dir.file("missing/results.qls"), s), StreamError);
    loaded = LoadSavedSearch(dir.file("missing.qls"), s.identifier, kRoomy);
    EXPECT_FALSE(loaded.pageRead);
    EXPECT_NE(loaded.error.find("missing.qls"), std::string::npos) << loaded.error;

    const std::vector<std::uint8_t> whole = Bytes(s);
    writeFile(path, std::vector<std::uint8_t>(whole.begin(), whole.begin() + 60));
    loaded = LoadSavedSearch(path, s.identifier, kRoomy);
    EXPECT_TRUE(loaded.pageRead);
    EXPECT_NE(loaded.error.find(path), std::string::npos) << loaded.error;
}

// A search finds each entry of the directory at most once: a file with more
// results was not made by one and is refused whole, with the message of a
// damaged file, before any result is read. Up to the cap the results are read
// one after the other, however many there are.
TEST(SavedSearch, ResultsAreCappedAtWhatASearchCanFind) {
    const PresentationId id = Id(3);
    const auto file = [&](std::size_t results) {
        SavedSearch s;
        s.identifier = id;
        s.caption = "tea";
        s.status = "搜索: tea";
        for (std::size_t i = 0; i < results; ++i) s.nodes.push_back({"t", {"/site/p" + std::to_string(i) + ".htm", 0}});
        return s;
    };
    Directory directory;
    for (int i = 0; i < 5; ++i) directory.emplace_back("/site/p" + std::to_string(i) + ".htm", TCompDef{});
    ASSERT_EQ(MostSearchResults(directory), 5u);

    struct Case {
        std::size_t results;
        std::size_t cap;
        bool refused;
    };
    const std::vector<Case> cases = {
        {0, 0, false},          {5, 5, false},     {6, 5, true},
        {1, 0, true},           {3, 5, false},     {50000, 50000, false},
        {50001, 50000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.results) + " results, cap " + std::to_string(c.cap));
        const SavedSearch s = file(c.results);
        const LoadedSearch loaded = Read(Bytes(s), id, c.cap);
        if (c.refused) {
            EXPECT_FALSE(loaded.pageRead);
            EXPECT_TRUE(loaded.search.nodes.empty());
            EXPECT_NE(loaded.error.find("holds " + std::to_string(c.results) + " results"), std::string::npos)
                << loaded.error;
            EXPECT_NE(loaded.error.find("at most " + std::to_string(c.cap)), std::string::npos) << loaded.error;
        } else {
            EXPECT_TRUE(loaded.pageRead);
            EXPECT_TRUE(loaded.error.empty()) << loaded.error;
            EXPECT_EQ(loaded.search, s);
        }
    }

    // A count no search makes (2^31 - 1) is refused before any node is read.
    std::vector<std::uint8_t> huge = Bytes(file(1));
    const std::size_t countAt = huge.size() - 4 - (2 + 1 + 1) - (4 + 12 + 1);  // before its one node
    ASSERT_EQ(huge[countAt], 1);
    huge[countAt] = 0xFF, huge[countAt + 1] = 0xFF, huge[countAt + 2] = 0xFF, huge[countAt + 3] = 0x7F;
    const LoadedSearch refused = Read(huge, id, kRoomy);
    EXPECT_FALSE(refused.pageRead);
    EXPECT_TRUE(refused.search.nodes.empty());
    EXPECT_NE(refused.error.find("holds 2147483647 results"), std::string::npos) << refused.error;

    // From a file, the refusal names the file as any damage does.
    TempDir dir;
    const std::string path = dir.file("big.qls");
    SaveSavedSearch(path, file(6));
    const LoadedSearch loaded = LoadSavedSearch(path, id, MostSearchResults(directory));
    EXPECT_FALSE(loaded.pageRead);
    EXPECT_EQ(loaded.error.rfind(path + ": The file holds 6 results", 0), 0u) << loaded.error;
    EXPECT_EQ(LoadSavedSearch(path, id, 6).search, file(6));
}
