// Favorites in a real store file: one value per title under the
// presentation's key, the menu built from them, and two viewers adding at
// the same time.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "support/test_support.h"
#include "viewer/favorites.h"

using namespace quillora;
using namespace quillora::test;

namespace {

PresentationKeys Keys(std::uint8_t first) {
    PresentationId id{};
    id[0] = first;
    return FormPresentationKeys(id);
}

}  // namespace

TEST(Favorites, OneValuePerTitleHoldingTheArchivePath) {
    TempDir dir;
    RegistryStore store(dir.file("store.db"));
    Favorites favorites(store, Keys(1));
    EXPECT_TRUE(favorites.Titles().empty());
    EXPECT_FALSE(store.keyExists(Keys(1).favorites)) << "reading makes no key";

    favorites.Add("Tea", "qv32pp:/site/tea.htm");
    favorites.Add("Harbour", "qv32pp:/site/harbour%20lane.htm");
    favorites.Add("Tea", "qv32pp:/site/other-tea.htm");  // two pages, one title: the last one wins
    EXPECT_EQ(favorites.Titles(), (std::vector<std::string>{"Tea", "Harbour"}));
    EXPECT_EQ(favorites.PathOf("Tea"), "/site/other-tea.htm");
    EXPECT_EQ(favorites.PathOf("harbour"), "/site/harbour lane.htm") << "kept decoded: NavigateTo encodes it";
    EXPECT_EQ(store.readText(Keys(1).favorites, "Harbour"), "/site/harbour lane.htm");
    EXPECT_FALSE(favorites.PathOf("Missing"));

    // Another presentation has favorites of its own.
    Favorites other(store, Keys(2));
    EXPECT_TRUE(other.Titles().empty());
    other.Add("Tea", "qv32pp:/elsewhere.htm");
    EXPECT_EQ(favorites.PathOf("Tea"), "/site/other-tea.htm");

    EXPECT_TRUE(favorites.Remove("Tea"));
    EXPECT_FALSE(favorites.Remove("Tea"));
    EXPECT_EQ(favorites.Titles(), std::vector<std::string>{"Harbour"});
    favorites.DeleteAll();
    EXPECT_FALSE(store.keyExists(Keys(1).favorites));
    EXPECT_FALSE(favorites.Remove("Harbour"));
    EXPECT_FALSE(store.keyExists(Keys(1).favorites)) << "removing from no favorites makes no key";
    EXPECT_EQ(other.Titles(), std::vector<std::string>{"Tea"});
}

TEST(Favorites, MenuFollowsTheStore) {
    TempDir dir;
    RegistryStore store(dir.file("store.db"));
    Favorites favorites(store, Keys(1));
    FavoritesMenu menu = favorites.Menu("Page 3");
    EXPECT_TRUE(menu.titles.empty());
    EXPECT_FALSE(menu.deleteAllEnabled);
    EXPECT_FALSE(menu.removeEnabled);

    std::vector<std::string> titles;
    for (int i = 0; i < 10; ++i) {
        titles.push_back("Page " + std::to_string(i));
        favorites.Add(titles.back(), "qv32pp:/site/" + std::to_string(i) + ".htm");
    }
    menu = favorites.Menu("Page 3");
    EXPECT_EQ(menu.titles, titles);
    EXPECT_TRUE(menu.deleteAllEnabled);
    EXPECT_TRUE(menu.removeEnabled);
    EXPECT_FALSE(favorites.Menu("Not kept").removeEnabled);

    favorites.DeleteAll();
    menu = favorites.Menu("Page 3");
    EXPECT_TRUE(menu.titles.empty());
    EXPECT_FALSE(menu.deleteAllEnabled);
    EXPECT_FALSE(menu.removeEnabled);
}

// The browser reports the page's URL encoded; the favorite keeps the path
// that opens it again, also for a site whose folder is named "我的 站". Pages
// outside the archive and pages without a name are not kept.
TEST(Favorites, KeepTheDecodedPathOfThePage) {
    TempDir dir;
    RegistryStore store(dir.file("store.db"));
    Favorites favorites(store, Keys(1));
    const std::string folder = "/home/ann/\xE6\x88\x91\xE7\x9A\x84 \xE7\xAB\x99";
    struct Case {
        std::string title, url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"Home", "qv32pp:/home/ann/%E6%88%91%E7%9A%84%20%E7%AB%99/index.htm", folder + "/index.htm"},
        {"Part", "qv32pp:/home/ann/%e6%88%91%e7%9a%84%20%e7%ab%99/sub/../a%2520b.htm#part", folder + "/a%20b.htm"},
        {"Blank", "about:blank", std::nullopt},
        {"", "qv32pp:/site/untitled.htm", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        favorites.Add(c.title, c.url);
        EXPECT_EQ(favorites.PathOf(c.title), c.path);
    }
    EXPECT_EQ(favorites.Titles(), (std::vector<std::string>{"Home", "Part"}));
}

// The location name of an untitled page: where it is, decoded, below the
// site's folder when it lies there.
TEST(Favorites, AnUntitledPageGoesByItsLocation) {
    const std::string site = "/home/ann/My Site/";
    const std::vector<std::array<std::string, 3>> cases = {
        // title, browser URL, name
        {"Tea", "qv32pp:/home/ann/My%20Site/tea.htm", "Tea"},
        {"", "qv32pp:/home/ann/My%20Site/untitled.htm", "untitled.htm"},
        {"", "qv32pp:/home/ann/My%20Site/%E6%96%87/n%20b.htm#x", "\xE6\x96\x87/n b.htm"},
        {"", "qv32pp:/home/ann/my%20site/sub/a.htm", "sub/a.htm"},  // keys ignore ASCII case
        {"", "qv32pp:/home/ann/Other/a.htm", "/home/ann/Other/a.htm"},
        {"", "qv32pp:/home/ann/My%20Site", "/home/ann/My Site"},
    };
    for (const auto& [title, url, name] : cases) EXPECT_EQ(FavoriteName(title, url, site), name) << url;
    EXPECT_EQ(FavoriteName("", "qv32pp:/site/a.htm", ""), "/site/a.htm");

    TempDir dir;
    RegistryStore store(dir.file("store.db"));
    Favorites favorites(store, Keys(1));
    const std::string url = "qv32pp:/home/ann/My%20Site/untitled.htm";
    favorites.Add(FavoriteName("", url, site), url);
    EXPECT_EQ(favorites.PathOf("untitled.htm"), "/home/ann/My Site/untitled.htm");
    EXPECT_TRUE(favorites.Menu(FavoriteName("", url, site)).removeEnabled);
}

// Favorites that earlier versions kept encoded still open their pages; a
// file whose name really holds an escape keeps its name.
TEST(Favorites, EncodedPathsKeptEarlierStillOpen) {
    const std::set<std::string> files = {"/site/My Site/a.htm", "/site/100%25.htm", "/site/x%20y.htm",
                                         "/site/\xE6\x96\x87.htm"};
    const PathExists exists = [&](const std::string& path) { return files.count(path) > 0; };
    const std::vector<std::array<std::string, 2>> cases = {
        {"/site/My%20Site/a.htm", "/site/My Site/a.htm"},
        {"/site/%E6%96%87.htm", "/site/\xE6\x96\x87.htm"},
        {"/site/My Site/a.htm", "/site/My Site/a.htm"},
        {"/site/100%25.htm", "/site/100%25.htm"},  // there as it is
        {"/site/x%20y.htm", "/site/x%20y.htm"},
        {"/site/gone%20away.htm", "/site/gone%20away.htm"},  // neither is there: as kept
    };
    for (const auto& [kept, opened] : cases) EXPECT_EQ(FavoritePathToOpen(kept, exists), opened) << kept;
    EXPECT_EQ(FavoritePathToOpen("/site/My%20Site/a.htm", nullptr), "/site/My%20Site/a.htm");
}

TEST(Favorites, SurviveTheEndOfTheViewer) {
    TempDir dir;
    {
        RegistryStore store(dir.file("store.db"));
        Favorites(store, Keys(1)).Add("Tea", "qv32pp:/site/tea.htm");
    }
    RegistryStore store(dir.file("store.db"));
    EXPECT_EQ(Favorites(store, Keys(1)).PathOf("Tea"), "/site/tea.htm");
}

// Two viewers of one presentation, each with its own connection, add
// favorites at the same time: none is lost.
TEST(Favorites, TwoViewersAddingAtOnceLoseNone) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    { RegistryStore(path).createKey(kQv98Key); }  // the file exists before both start
    constexpr int kEach = 60;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> children;
    for (int viewer = 0; viewer < 2; ++viewer) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[1]);
            char go;
            const bool started = ::read(ready[0], &go, 1) == 0;  // both wait for the pipe to close
            int status = started ? 0 : 3;
            try {
                RegistryStore store(path);
                Favorites favorites(store, Keys(1));
                for (int i = 0; i < kEach; ++i) {
                    favorites.Add("viewer " + std::to_string(viewer) + " page " + std::to_string(i),
                                  "qv32pp:/site/" + std::to_string(i) + ".htm");
                    favorites.Add("shared", "qv32pp:/site/shared.htm");
                }
            } catch (...) {
                status = 2;
            }
            ::_exit(status);
        }
        children.push_back(pid);
    }
    ::close(ready[0]);
    ::close(ready[1]);  // start both
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    RegistryStore store(path);
    const std::vector<std::string> titles = Favorites(store, Keys(1)).Titles();
    EXPECT_EQ(titles.size(), 2u * kEach + 1);
    for (int viewer = 0; viewer < 2; ++viewer) {
        for (int i = 0; i < kEach; ++i) {
            const std::string title = "viewer " + std::to_string(viewer) + " page " + std::to_string(i);
            EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
        }
    }
}

// Another program holds the store's write lock. The window's writes give up
// after a short wait (not the command line's ten seconds) and a favorite that
// could not be kept says so; the command line still waits for the lock.
TEST(Favorites, AStoreLockedByAnotherProgramFailsQuicklyAndSaysSo) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    { RegistryStore(path).createKey(kQv98Key); }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    RegistryStore window(path, kWindowBusyTimeoutMs);
    Favorites favorites(window, Keys(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(window.writeText("K", "v", "1"), StoreError);
    const auto error = favorites.Add("Tea", "qv32pp:/site/tea.htm");
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("locked"), std::string::npos) << *error;
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_TRUE(favorites.Titles().empty());  // reading does not wait for the lock

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    RegistryStore commandLine(path);
    EXPECT_NO_THROW(commandLine.writeText("K", "v", "1"));
    release.join();
    sqlite3_close(other);
    EXPECT_FALSE(favorites.Add("Tea", "qv32pp:/site/tea.htm").has_value());
    EXPECT_EQ(favorites.PathOf("Tea"), "/site/tea.htm");
}
