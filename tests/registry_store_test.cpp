#include "model/registry_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/test_support.h"

using namespace quillora;
using quillora::test::TempDir;

namespace {

class RegistryStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    RegistryStore store{dir.file("reg.db")};
};

TEST_F(RegistryStoreTest, TypedValuesRoundTripAcrossReopen) {
    const std::string key = "Software\\Darnwick\\Qv98\\Test";
    const std::string text("zh \xE7\xBC\x96\xE8\xAF\x91 with\0nul", 17);
    const std::vector<std::uint8_t> bytes{0, 1, 0xFF, 0x80, 0};
    store.writeText(key, "T", text);
    store.writeText(key, "Empty", "");
    store.writeInteger(key, "I", -2147483647 - 1);
    store.writeBytes(key, "B", bytes);
    store.writeBytes(key, "NoBytes", {});
    store.close();

    RegistryStore again(dir.file("reg.db"));
    EXPECT_EQ(again.readText(key, "T"), text);
    EXPECT_EQ(again.readText(key, "Empty"), std::string());
    EXPECT_EQ(again.readInteger(key, "I"), -2147483647 - 1);
    EXPECT_EQ(again.readBytes(key, "B"), bytes);
    EXPECT_EQ(again.readBytes(key, "NoBytes"), std::vector<std::uint8_t>());
    // A value of another type, a missing value and a missing key read as nothing.
    EXPECT_FALSE(again.readText(key, "I"));
    EXPECT_FALSE(again.readInteger(key, "T"));
    EXPECT_FALSE(again.readText(key, "Missing"));
    EXPECT_FALSE(again.readText(key + "\\Nope", "T"));
    EXPECT_FALSE(again.keyExists(key + "\\Nope"));
}

TEST_F(RegistryStoreTest, NamesIgnoreAsciiCaseOnly) {
    store.writeText("Software\\Darnwick\\Qv98\\CompileOptions\\OpenFile", "Name", "/a.htm");
    EXPECT_EQ(store.readText("\\SOFTWARE\\darnwick\\\\QV98\\compileoptions\\openfile\\", "NAME"), "/a.htm");

    // Rewriting in other capitals replaces the value, keeping its first name.
    store.writeText("software\\DARNWICK\\qv98\\CompileOptions\\OPENFILE", "nAmE", "/b.htm");
    EXPECT_EQ(store.valueNames("Software\\Darnwick\\Qv98\\CompileOptions\\OpenFile"),
              std::vector<std::string>{"Name"});
    EXPECT_EQ(store.subKeyNames("Software\\Darnwick\\Qv98"), std::vector<std::string>{"CompileOptions"});

    // Only A-Z fold: letters beyond ASCII stay distinct.
    store.writeText("K", "\xC3\x84", "upper");  // Ä
    store.writeText("K", "\xC3\xA4", "lower");  // ä
    EXPECT_EQ(store.readText("K", "\xC3\x84"), "upper");
    EXPECT_EQ(store.readText("K", "\xC3\xA4"), "lower");
}

TEST_F(RegistryStoreTest, EnumerationKeepsFirstWrittenOrder) {
    for (const char* name : {"zeta", "Alpha", "mid", "beta"}) store.writeText("K", name, name);
    store.writeInteger("K", "ALPHA", 7);  // a rewrite keeps the place
    ASSERT_TRUE(store.deleteValue("K", "MID"));
    EXPECT_FALSE(store.deleteValue("K", "mid"));
    store.writeText("K", "mid", "again");  // re-made after deletion: at the end
    EXPECT_EQ(store.valueNames("K"), (std::vector<std::string>{"zeta", "Alpha", "beta", "mid"}));
    EXPECT_EQ(store.readInteger("K", "alpha"), 7);

    for (const char* sub : {"Z", "b", "A"}) store.createKey(JoinKeyPath("K", sub));
    store.createKey("K\\b\\deeper");
    EXPECT_EQ(store.subKeyNames("K"), (std::vector<std::string>{"Z", "b", "A"}));
}

TEST_F(RegistryStoreTest, DeleteKeyTreeRemovesOnlyThatTree) {
    const std::string base = "Software\\Darnwick\\Qv98\\Presentation";
    const std::string doomed = base + "\\{A}";
    store.writeText(doomed + "\\Favorites", "Page", "/x.htm");
    store.writeInteger(doomed + "\\Interface", "StatusBar", 0);
    store.writeText(doomed + "\\Interface\\Deep\\Deeper", "v", "1");
    store.writeText(doomed, "own", "1");
    store.writeText(base + "\\{A}x\\Favorites", "Page", "kept");  // a name sharing the prefix
    store.writeText(base + "\\{B}\\Favorites", "Page", "kept");
    store.writeText(base, "sibling value", "kept");

    // The schema refuses to delete a key that still has sub-keys or values,
    // so success here also shows the tree went deepest first.
    store.DeleteKeyTree(doomed + "\\");
    EXPECT_FALSE(store.keyExists(doomed));
    EXPECT_FALSE(store.keyExists(doomed + "\\Interface\\Deep"));
    EXPECT_EQ(store.subKeyNames(base), (std::vector<std::string>{"{A}x", "{B}"}));
    EXPECT_EQ(store.readText(base + "\\{A}x\\Favorites", "Page"), "kept");
    EXPECT_EQ(store.readText(base, "sibling value"), "kept");

    store.DeleteKeyTree(doomed);  // already gone: no error
    EXPECT_THROW(store.DeleteKeyTree("\\"), StoreError);
    // Re-making the key after deletion starts empty.
    store.createKey(doomed);
    EXPECT_TRUE(store.subKeyNames(doomed).empty());
}

TEST_F(RegistryStoreTest, FailedTransactionKeepsNothing) {
    store.writeText("K", "before", "1");
    EXPECT_THROW(store.transaction([&] {
        store.writeText("K", "inside", "1");
        store.writeText("K\\New", "inside", "1");
        throw StoreError("stop");
    }),
                 StoreError);
    EXPECT_EQ(store.valueNames("K"), std::vector<std::string>{"before"});
    EXPECT_FALSE(store.keyExists("K\\New"));
    store.writeText("K", "after", "1");  // the handle is still usable
    EXPECT_EQ(store.valueNames("K"), (std::vector<std::string>{"before", "after"}));
}

// Two handles act like two running copies of the program: separate
// connections, each waiting for the other's write lock.
TEST_F(RegistryStoreTest, TwoHandlesShareOneFile) {
    RegistryStore other(dir.file("reg.db"));
    store.writeText("Shared", "from first", "1");
    EXPECT_EQ(other.readText("shared", "FROM FIRST"), "1");
    other.DeleteKeyTree("Shared");
    EXPECT_FALSE(store.keyExists("Shared"));

    constexpr int kWrites = 150;
    auto writer = [&](int who) {
        RegistryStore own(dir.file("reg.db"));
        for (int i = 0; i < kWrites; ++i) {
            own.writeInteger("Busy\\" + std::to_string(who), "v" + std::to_string(i), i);
            own.writeInteger("Busy", "last" + std::to_string(who), i);
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    for (int who : {1, 2}) {
        EXPECT_EQ(store.valueNames("Busy\\" + std::to_string(who)).size(), static_cast<std::size_t>(kWrites));
        EXPECT_EQ(store.readInteger("Busy", "last" + std::to_string(who)), kWrites - 1);
    }
}

TEST(RegistryStoreFile, MadePrivateInMissingFolders) {
    TempDir dir;
    const std::string path = dir.file("a/b/registry.db");
    RegistryStore store(path);
    store.writeText("K", "v", "secret");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.file("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    quillora::test::writeFile(dir.file("junk.db"), std::string(4096, 'x'));
    try {
        RegistryStore junk(dir.file("junk.db"));
        ADD_FAILURE() << "a file that is no database opened";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find(dir.file("junk.db")), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("move the file away"), std::string::npos) << e.what();
    }
    EXPECT_EQ(quillora::test::readFile(dir.file("junk.db")), std::vector<std::uint8_t>(4096, 'x'));
}

// Another program in the middle of a write (its transaction holds the write
// lock) must not keep a reader from opening the store and reading it; the
// reader sees what was committed before.
TEST_F(RegistryStoreTest, OpeningAndReadingTakeNoWriteLock) {
    store.writeText("K", "v", "committed");
    RegistryStore writer(dir.file("reg.db"));
    writer.transaction([&] {
        writer.writeText("K", "v", "not yet");
        RegistryStore reader(dir.file("reg.db"));
        EXPECT_EQ(reader.readText("K", "v"), "committed");
        EXPECT_EQ(reader.valueNames("K"), std::vector<std::string>{"v"});
        EXPECT_TRUE(reader.damage().empty());
    });
    EXPECT_EQ(store.readText("K", "v"), "not yet");

    // A fresh file still gets its tables.
    RegistryStore fresh(dir.file("fresh.db"));
    fresh.writeText("K", "v", "1");
    EXPECT_EQ(RegistryStore(dir.file("fresh.db")).readText("K", "v"), "1");
}

// The page size and the root page of a table, read with SQLite itself.
std::pair<int, int> PageOfTable(const std::string& file, const char* table) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    int pageSize = 0, root = 0;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr);
    if (sqlite3_step(s) == SQLITE_ROW) pageSize = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, table, -1, SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW) root = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return {pageSize, root};
}

// A store whose table of values is damaged (its header page is sound, so
// SQLite opens it) is found out when opened: reads go on as far as they
// can, writes are refused with a message that names the file and says how
// to start afresh, and the file stays exactly as it was.
TEST(RegistryStoreFile, DamagedFileIsKeptAndNotWritten) {
    TempDir dir;
    const std::string path = dir.file("reg.db");
    {
        RegistryStore store(path);
        for (int i = 0; i < 40; ++i) store.writeText("Software\\K", "value" + std::to_string(i), std::string(30, 'v'));
    }
    ASSERT_FALSE(std::filesystem::exists(path + "-wal") && std::filesystem::file_size(path + "-wal") > 0);
    const auto [pageSize, root] = PageOfTable(path, "reg_values");
    ASSERT_GT(pageSize, 0);
    ASSERT_GT(root, 1);
    auto bytes = quillora::test::readFile(path);
    ASSERT_GE(bytes.size(), static_cast<std::size_t>(root) * pageSize);
    // The cell pointers of the table's root page: 50 bytes after its header
    // now point outside the page.
    const std::size_t page = static_cast<std::size_t>(root - 1) * pageSize;
    const std::size_t pointers = page + (bytes[page] == 0x0D ? 8 : 12);
    for (std::size_t i = 0; i < 50; ++i) bytes[pointers + i] ^= 0xFF;
    quillora::test::writeFile(path, bytes);

    RegistryStore store(path);
    EXPECT_FALSE(store.damage().empty());
    try {
        (void)store.readText("Software\\K", "value1");  // may fail; must not crash
    } catch (const StoreError&) {
    }
    auto refused = [&](const char* what, const std::function<void()>& write) {
        try {
            write();
            ADD_FAILURE() << what << ": written into a damaged store";
        } catch (const StoreError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path), std::string::npos) << what << ": " << message;
            EXPECT_NE(message.find("damaged"), std::string::npos) << what << ": " << message;
            EXPECT_NE(message.find("move the file away"), std::string::npos) << what << ": " << message;
        }
    };
    // A new key touches only the sound table of keys: without the check it
    // would simply be written.
    refused("new key", [&] { store.createKey("Software\\Other"); });
    refused("value", [&] { store.writeInteger("Software\\Other", "n", 1); });
    refused("delete", [&] { store.DeleteKeyTree("Software\\K"); });
    store.close();
    EXPECT_EQ(quillora::test::readFile(path), bytes);
}

TEST(RegistryStoreFile, DefaultPathFollowsEnvironment) {
    struct Case {
        const char* store;
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/tmp/own.db", "/cfg", "/home/u", "/tmp/own.db"},
        {nullptr, "/cfg", "/home/u", "/cfg/Darnwick/Qv98/registry.db"},
        {"", "relative/cfg", "/home/u", "/home/u/.config/Darnwick/Qv98/registry.db"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/Darnwick/Qv98/registry.db"},
    };
    auto saved = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto s0 = saved("QUILLORA_STORE"), x0 = saved("XDG_CONFIG_HOME"), h0 = saved("HOME");
    auto set = [](const char* name, const char* v) { v ? ::setenv(name, v, 1) : ::unsetenv(name); };
    for (const auto& c : cases) {
        set("QUILLORA_STORE", c.store);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(DefaultStorePath(), c.expected);
    }
    set("QUILLORA_STORE", s0 ? s0->c_str() : nullptr);
    set("XDG_CONFIG_HOME", x0 ? x0->c_str() : nullptr);
    set("HOME", h0 ? h0->c_str() : nullptr);
}

TEST(ViewerStore, PresentationKeysUseRegistryGuidText) {
    const PresentationId id{0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                            0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const auto keys = FormPresentationKeys(id);
    const std::string presentation = "Software\\Darnwick\\Qv98\\Presentation\\{01234567-89AB-CDEF-0123-456789ABCDEF}";
    EXPECT_EQ(keys.presentation, presentation);
    EXPECT_EQ(keys.favorites, presentation + "\\Favorites");
    EXPECT_EQ(keys.interface, presentation + "\\Interface");
    EXPECT_EQ(GuidText(PresentationId{}), "{00000000-0000-0000-0000-000000000000}");
}

TEST_F(RegistryStoreTest, InterfaceSettingsMissingValuesChangeNothing) {
    const auto keys = FormPresentationKeys(PresentationId{1, 2, 3});
    const auto other = FormPresentationKeys(PresentationId{9});
    EXPECT_EQ(LoadInterfaceSettings(store, keys), InterfaceSettings{});
    EXPECT_FALSE(store.keyExists(keys.interface));

    InterfaceSettings hidden;
    hidden.textLabels = true;
    hidden.texture = false;
    hidden.toolbar = true;
    hidden.statusBar = false;  // no font size chosen this run
    SaveInterfaceSettings(store, keys, hidden);
    EXPECT_EQ(LoadInterfaceSettings(store, keys), hidden);
    EXPECT_FALSE(store.readInteger(keys.interface, "FontSize"));
    EXPECT_EQ(store.readInteger(keys.interface, "StatusBar"), 0);

    InterfaceSettings font;
    font.fontSize = 4;
    SaveInterfaceSettings(store, keys, font);  // leaves the others as they were
    auto expected = hidden;
    expected.fontSize = 4;
    EXPECT_EQ(LoadInterfaceSettings(store, keys), expected);

    // Values of the wrong type or out of range count as missing.
    store.writeText(keys.interface, "Toolbar", "0");
    store.writeInteger(keys.interface, "FontSize", 5);
    store.writeInteger(keys.interface, "TextLabels", 2);
    const auto odd = LoadInterfaceSettings(store, keys);
    EXPECT_FALSE(odd.toolbar);
    EXPECT_FALSE(odd.fontSize);
    EXPECT_FALSE(odd.textLabels);
    EXPECT_EQ(odd.statusBar, false);

    // Another presentation is untouched; deleting this one's key removes its settings only.
    SaveInterfaceSettings(store, other, font);
    store.DeleteKeyTree(keys.presentation);
    EXPECT_EQ(LoadInterfaceSettings(store, keys), InterfaceSettings{});
    EXPECT_EQ(LoadInterfaceSettings(store, other).fontSize, 4);
}

}  // namespace
