// The navigation dispatcher's decision for each kind of URL, the hash
// commands and the status text.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>

#include "feedback/texts/form_keywords.h"
#include "feedback/texts/message_texts.h"
#include "model/url_utils.h"
#include "support/test_support.h"
#include "viewer/beside_executable.h"
#include "viewer/hash_commands.h"
#include "viewer/navigation.h"
#include "viewer/status_text.h"

using namespace quillora;
using namespace quillora::test;
using Kind = NavigationDecision::Kind;

namespace {

ArchiveAccess MakeArchive() {
    Presentation p;
    p.executablePath = "/nonexistent/viewer";
    for (const char* key : {"/site/index.htm", "/site/docs/manual.pdf", "/site/photo.jpeg", "/site/readme",
                            "/site/help/guide.hlp", "/site/my file.pdf", "/site/search.html", "/site/why?.pdf"})
        p.directory.emplace_back(key, TCompDef{});
    p.values.homePage = "index.htm";
    p.values.siteRoot = "/site";
    return ArchiveAccess(std::move(p));
}

NavigationContext ViewerContext(const ArchiveAccess& access) {
    NavigationContext c;
    c.access = &access;
    c.viewerMode = true;
    c.homePagePath = "/site/index.htm";
    c.executableDir = "/opt/show";
    return c;
}

}  // namespace

TEST(Navigation, DecisionForEachKindOfUrl) {
    const auto archive = MakeArchive();
    const auto context = ViewerContext(archive);
    struct Case {
        const char* url;
        Kind kind;
        const char* detail;  // the URL, path or program of the decision ("" = not checked)
    };
    const Case cases[] = {
        // Hash commands run after the event; letter case counts.
        {"qv32pp:/site/index.htm#QLBACK", Kind::RunCommand, ""},
        {"qv32pp:/site/index.htm#QLEXIT", Kind::RunCommand, ""},
        {"#QLPRINT", Kind::RunCommand, ""},
        {"qv32pp:/site/index.htm#qlback", Kind::Proceed, ""},
        // Anchors, script links, .cgi and .dll addresses pass through.
        {"qv32pp:/site/page.htm#intro", Kind::Proceed, ""},
        {"javascript:void(0)", Kind::Proceed, ""},
        {"JavaScript:history.back()", Kind::Proceed, ""},
        {"qv32pp:/site/cgi/form.CGI", Kind::Proceed, ""},
        // Ordinary pages and pictures of the presentation.
        {"qv32pp:/site/index.htm", Kind::Proceed, ""},
        {"qv32pp:/site/photo.jpeg", Kind::Proceed, ""},
        {"qv32pp:/site/readme", Kind::Proceed, ""},
        {"about:blank", Kind::Proceed, ""},
        {"about:NavigationCanceled", Kind::Cancel, ""},
        // A folder address names its page (named like the home page), which
        // the scheme handler serves, so the navigation goes on where it was.
        {"qv32pp:/site/docs/", Kind::Proceed, "qv32pp:/site/docs/index.htm"},
        // Other schemes go to the system, as written.
        {"mailto:someone@example.com", Kind::OpenExternalUri, "mailto:someone@example.com"},
        {"http://example.com/a%20b/", Kind::OpenExternalUri, "http://example.com/a%20b/"},
        // Archived documents another program shows.
        {"qv32pp:/site/docs/manual.pdf", Kind::OpenOutside, "/site/docs/manual.pdf"},
        {"qv32pp:/site/my%20file.pdf", Kind::OpenOutside, "/site/my file.pdf"},
        // A link that began with a separator ("/docs/manual.pdf") is below
        // the home page's folder, as the scheme handler finds pages.
        {"qv32pp:/docs/manual.pdf", Kind::OpenOutside, "/site/docs/manual.pdf"},
        {"qv32pp:/my%20file.pdf", Kind::OpenOutside, "/site/my file.pdf"},
        // Programs beside the executable: never one outside its folder, nor
        // one that is not there.
        {"qv32pp:/site/%3E../../bin/sh%20-c%20id", Kind::Cancel, ""},
        {"qv32pp:/site/%3Etools/setup.sh%20--quiet", Kind::Cancel, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto d = DecideNavigation({c.url, false}, context);
        EXPECT_EQ(d.kind, c.kind);
        const std::string detail = c.detail;
        if (detail.empty()) continue;
        switch (d.kind) {
            case Kind::Proceed:
            case Kind::OpenExternalUri: EXPECT_EQ(d.url, detail); break;
            case Kind::OpenOutside: EXPECT_EQ(d.path, detail); break;
            default: break;
        }
    }
}

// A query or fragment is the page's own: the file is found without it and
// the browser loads the URL as it is, so the page's scripts see the query.
TEST(Navigation, QueryAndFragmentAreNoPartOfTheFileName) {
    const auto archive = MakeArchive();
    const auto context = ViewerContext(archive);
    struct Case {
        const char* url;
        Kind kind;
        const char* detail;  // the URL or the path of the decision ("" = not checked)
    };
    const Case cases[] = {
        {"qv32pp:/site/search.html?q=term", Kind::Proceed, ""},
        {"qv32pp:/site/search.html?q=term&check_keywords=yes&area=default", Kind::Proceed, ""},
        {"qv32pp:/site/search.html#frag", Kind::Proceed, ""},
        {"qv32pp:/site/search.html?x=1#y", Kind::Proceed, ""},
        {"qv32pp:/site/search.html?q=a.pdf", Kind::Proceed, ""},  // a dot only in the query
        {"qv32pp:/site/readme?x=a.pdf", Kind::Proceed, ""},
        {"qv32pp:/site/cgi/form.cgi?name=ann", Kind::Proceed, ""},
        {"qv32pp:/site/docs/?v=2", Kind::Proceed, "qv32pp:/site/docs/index.htm?v=2"},
        // Documents with a query are still documents, found and extracted by name.
        {"qv32pp:/site/docs/manual.pdf?x=1", Kind::OpenOutside, "/site/docs/manual.pdf"},
        {"qv32pp:/site/my%20file.pdf?page=2", Kind::OpenOutside, "/site/my file.pdf"},
        {"qv32pp:/docs/manual.pdf?x=1", Kind::OpenOutside, "/site/docs/manual.pdf"},
        // An escaped "?" is part of the name.
        {"qv32pp:/site/why%3F.pdf", Kind::OpenOutside, "/site/why?.pdf"},
        {"qv32pp:/site/search.html%3Fq=a.pdf", Kind::OpenOutside, "/site/search.html?q=a.pdf"},
        // "?" and "#" of commands, actions and other schemes keep their meaning.
        {"qv32pp:/site/search.html?q=x#QLBACK", Kind::RunCommand, ""},
        {"qv32pp:/site/FILE?data.qld+thanks.pdf", Kind::Proceed, ""},
        {"mailto:ann@example.com?subject=a.pdf", Kind::OpenExternalUri, "mailto:ann@example.com?subject=a.pdf"},
        {"http://example.com/a.htm?f=b.pdf", Kind::OpenExternalUri, "http://example.com/a.htm?f=b.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto d = DecideNavigation({c.url, false}, context);
        EXPECT_EQ(d.kind, c.kind);
        const std::string detail = c.detail;
        if (detail.empty()) continue;
        EXPECT_EQ(d.kind == Kind::OpenOutside ? d.path : d.url, detail);
    }
    // A form sent by GET to a search page is an ordinary navigation; one
    // posted to an action still goes to the form actions.
    EXPECT_EQ(DecideNavigation({"qv32pp:/site/search.html?q=term", true}, context).kind, Kind::Proceed);
    EXPECT_EQ(DecideNavigation({"qv32pp:/site/FILE?data.qld+thanks.pdf", true}, context).kind, Kind::FormPost);
}

TEST(Navigation, HashCommandsAreRecognisedExactly) {
    const std::pair<const char*, HashCommand> commands[] = {
        {"#QLBACK", HashCommand::Back},         {"#QLFORWARD", HashCommand::Forward},
        {"#QLEXIT", HashCommand::Exit},         {"#QLPRINT", HashCommand::Print},
        {"#QLSEARCH", HashCommand::Search},     {"#QLFAVORITES", HashCommand::Favorites},
        {"#QLADDTOFAVORITES", HashCommand::AddToFavorites},
        {"#QLHISTORY", HashCommand::History},   {"#QLPAGESETUP", HashCommand::PageSetup},
    };
    for (const auto& [text, command] : commands) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseHashCommand(std::string("qv32pp:/site/a.htm") + text), command);
        EXPECT_EQ(HashCommandText(command), text);
    }
    EXPECT_FALSE(ParseHashCommand("qv32pp:/site/a.htm#qlback").has_value());
    EXPECT_FALSE(ParseHashCommand("qv32pp:/site/a.htm#QLBACKX").has_value());
    EXPECT_FALSE(ParseHashCommand("#QLBAC").has_value());
}

TEST(Navigation, FormPostsToActionsAreLetThroughToTheHandler) {
    const auto archive = MakeArchive();
    const auto context = ViewerContext(archive);
    const std::string url = "qv32pp:/site/FILE?data.qld+thanks.htm";
    EXPECT_EQ(DecideNavigation({url, true}, context).kind, Kind::FormPost);
    // The same URL reached by a plain link is an ordinary navigation.
    EXPECT_EQ(DecideNavigation({url, false}, context).kind, Kind::Proceed);
    // A form sent to a page that names no action is an ordinary navigation too.
    EXPECT_EQ(DecideNavigation({"qv32pp:/site/index.htm", true}, context).kind, Kind::Proceed);

    EXPECT_EQ(FindFormAction("qv32pp:/site/FILE?data.qld"), 13u);
    EXPECT_EQ(FindFormAction("qv32pp:/site/smapi?joe"), 13u);  // SMAPI before MAPI: the S
    EXPECT_EQ(FindFormAction("qv32pp:/site/generatec?t.htm"), 13u);
    EXPECT_FALSE(FindFormAction("qv32pp:/site/index.htm").has_value());
}

TEST(Navigation, OpenOutsideFollowsTheArchiveAndHelpFiles) {
    const auto archive = MakeArchive();
    const auto context = ViewerContext(archive);
    const auto help = DecideNavigation({"qv32pp:/site/help/guide.hlp", false}, context);
    ASSERT_EQ(help.kind, Kind::OpenOutside);
    EXPECT_EQ(help.path, "/site/help/guide.hlp");
    EXPECT_EQ(help.extraPaths, std::vector<std::string>{"/site/help/guide.cnt"});
    const auto rootRelative = DecideNavigation({"qv32pp:/help/guide.hlp", false}, context);
    ASSERT_EQ(rootRelative.kind, Kind::OpenOutside);
    EXPECT_EQ(rootRelative.path, "/site/help/guide.hlp");
    EXPECT_EQ(rootRelative.extraPaths, std::vector<std::string>{"/site/help/guide.cnt"});

    // In authoring mode the browser shows whatever it can.
    auto authoring = context;
    authoring.viewerMode = false;
    ArchiveAccess none;
    authoring.access = &none;
    EXPECT_EQ(DecideNavigation({"qv32pp:/site/docs/manual.pdf", false}, authoring).kind, Kind::Proceed);
}

TEST(Navigation, FolderAddressGoesOnInItsOwnFrame) {
    // A menu link with a target frame, or a frame's src, naming a folder:
    // cancelling it and opening the folder's page anew would replace the
    // frameset. It goes on, with the folder's page named for the handler.
    const auto archive = MakeArchive();
    const auto context = ViewerContext(archive);
    for (const char* url : {"qv32pp:/site/my%20docs/", "qv32pp:/site/my%20docs\\"}) {
        SCOPED_TRACE(url);
        const auto d = DecideNavigation({url, false}, context);
        EXPECT_EQ(d.kind, Kind::Proceed);
        EXPECT_EQ(d.path, "/site/my docs/index.htm");
    }
}

namespace {

// A folder beside an executable with one file of each kind a ">" link can name.
struct BesideFolder {
    TempDir dir;
    TempDir outside;
    std::string root = dir.path().string();

    BesideFolder() {
        namespace fs = std::filesystem;
        const auto rwx = fs::perms::owner_all;
        const auto rw = fs::perms::owner_read | fs::perms::owner_write;
        fs::create_directories(dir.file("tools"));
        auto put = [&](const std::string& name, const std::string& content, fs::perms perms) {
            writeFile(dir.file(name), content);
            fs::permissions(dir.file(name), perms);
        };
        put("tools/setup.sh", "#!/bin/sh\necho set up\n", rwx);
        put("tools/app", std::string("\x7f" "ELF\x02\x01\x01", 7), rwx);
        // Removable media show every file as executable: text stays a document.
        put("readme.txt", "touch /tmp/should-never-run\n", rwx);
        put("notes.txt", "notes\n", rw);
        put("tools/app.disabled", std::string("\x7f" "ELF\x02\x01\x01", 7), rw);
        put("empty", "", rwx);
        writeFile(outside.file("secret.txt"), std::string("secret"));
        fs::create_symlink(dir.file("tools/setup.sh"), dir.file("setup-link"));
        fs::create_symlink("/bin/sh", dir.file("shell"));
        fs::create_symlink(outside.file("secret.txt"), dir.file("secret.txt"));
        fs::create_symlink(outside.path(), dir.file("elsewhere"));
    }
};

}  // namespace

TEST(Navigation, ProgramOrDocumentBesideTheExecutable) {
    BesideFolder f;
    using BK = BesideFile::Kind;
    struct Case {
        const char* name;
        BK kind;
        const char* real;  // relative to the folder; "" = not checked
    };
    const Case cases[] = {
        {"tools/setup.sh", BK::Program, "tools/setup.sh"},      // "#!" and executable
        {"tools/app", BK::Program, "tools/app"},                // ELF and executable
        {"readme.txt", BK::Document, "readme.txt"},             // text with the execute bit
        {"notes.txt", BK::Document, "notes.txt"},               // no execute bit
        {"tools/app.disabled", BK::Document, "tools/app.disabled"},  // ELF without the bit
        {"empty", BK::Document, "empty"},
        {"setup-link", BK::Program, "tools/setup.sh"},          // a link that stays inside
        {"shell", BK::Refused, ""},                             // a link to /bin/sh
        {"secret.txt", BK::Refused, ""},                        // a link to a file outside
        {"elsewhere/secret.txt", BK::Refused, ""},              // through a linked folder
        {"missing", BK::Refused, ""},
        {"tools", BK::Refused, ""},                             // a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = ClassifyBesideExecutable(f.dir.file(c.name), f.root);
        EXPECT_EQ(file.kind, c.kind);
        if (*c.real) {
            EXPECT_EQ(file.realPath, f.dir.file(c.real));
        }
        if (c.kind == BK::Refused) {
            EXPECT_FALSE(file.reason.empty());
        }
    }
}

TEST(Navigation, ProgramLinksStartProgramsOnlyAndNothingOutside) {
    BesideFolder f;
    const auto archive = MakeArchive();
    auto context = ViewerContext(archive);
    context.executableDir = f.root;
    const auto script = f.dir.file("tools/setup.sh");

    // The forms the engine delivers a ">" link in; the program runs from
    // its real path, in the folder the link names.
    const std::pair<const char*, std::string> programs[] = {
        {"qv32pp:/site/%3Etools/setup.sh%20--quiet", f.dir.file("tools")},
        {"qv32pp:/site/%3etools/setup.sh%20--quiet", f.dir.file("tools")},
        {"qv32pp:>tools/setup.sh%20--quiet", f.dir.file("tools")},
        {"qv32pp:/site/%3Esetup-link%20--quiet", f.root},
    };
    for (const auto& [url, workingDir] : programs) {
        SCOPED_TRACE(url);
        const auto program = DecideNavigation({url, false}, context);
        ASSERT_EQ(program.kind, Kind::StartProgram);
        EXPECT_EQ(program.argv, (std::vector<std::string>{script, "--quiet"}));
        EXPECT_EQ(program.workingDir, workingDir);
    }

    for (const char* name : {"readme.txt", "notes.txt"}) {
        SCOPED_TRACE(name);
        const auto document = DecideNavigation({std::string("qv32pp:/site/%3E") + name, false}, context);
        ASSERT_EQ(document.kind, Kind::OpenOutside);
        EXPECT_TRUE(document.fromDisk);
        EXPECT_EQ(document.path, f.dir.file(name));
        EXPECT_TRUE(document.argv.empty());
    }

    for (const char* name : {"shell%20-c%20id", "secret.txt", "elsewhere/secret.txt"}) {
        SCOPED_TRACE(name);
        const auto refused = DecideNavigation({std::string("qv32pp:/site/%3E") + name, false}, context);
        EXPECT_EQ(refused.kind, Kind::Cancel);
        EXPECT_FALSE(refused.reason.empty());
    }
}

TEST(Navigation, ProgramsStartWithoutAShell) {
    namespace fs = std::filesystem;
    TempDir dir;
    fs::create_directories(dir.file("tools"));
    const auto marker = dir.file("marker");
    // Text with the execute bit: a shell would run it and leave the marker.
    writeFile(dir.file("readme.txt"), "touch '" + marker + "'\n");
    writeFile(dir.file("tools/where.sh"), "#!/bin/sh\npwd > '" + marker + "'\necho \"$1\" >> '" + marker + "'\n");
    for (const char* name : {"readme.txt", "tools/where.sh"}) fs::permissions(dir.file(name), fs::perms::owner_all);

    pid_t pid = 0;
    EXPECT_EQ(SpawnWithoutShell({dir.file("readme.txt")}, dir.path().string(), pid), ENOEXEC);
    EXPECT_EQ(SpawnWithoutShell({dir.file("missing")}, {}, pid), ENOENT);
    EXPECT_FALSE(fs::exists(marker));

    // A real program starts, with its arguments, in the folder it is given.
    ASSERT_EQ(SpawnWithoutShell({dir.file("tools/where.sh"), "--quiet"}, dir.file("tools"), pid), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto out = quillora::test::readFile(marker);
    EXPECT_EQ(std::string(out.begin(), out.end()), dir.file("tools") + "\n--quiet\n");
}

TEST(Navigation, StatusTextMarksInternalAndExternalLinks) {
    EXPECT_EQ(StatusTextFor("qv32pp:/site/a%20b.htm", true), "Internal:/site/a b.htm");
    EXPECT_EQ(StatusTextFor("qv32pp:/site/%3Esetup.sh", true), "External:>setup.sh");
    EXPECT_EQ(StatusTextFor("mailto:someone@example.com", true), "mailto:someone@example.com");
    EXPECT_EQ(StatusTextFor("qv32pp:/site/a.htm", false), "/site/a.htm");
    EXPECT_EQ(StatusTextFor("", true), "");
}

TEST(Navigation, NotFoundStatusNamesThePathBelowTheSiteRoot) {
    struct Case {
        const char* url;
        const char* root;
        const char* text;
    } cases[] = {
        {"qv32pp:/site/img/a%20b.png", "/site", "未找到: img/a b.png"},
        {"qv32pp:/site/img/a.png?v=2#x", "/site/", "未找到: img/a.png"},
        {"qv32pp:/common/site.css", "/site", "未找到: /common/site.css"},  // outside the site: the whole path
        {"qv32pp:/sitemap/x.htm", "/site", "未找到: /sitemap/x.htm"},
        {"qv32pp:/site/x.htm", "", "未找到: /site/x.htm"},
    };
    for (const auto& c : cases) EXPECT_EQ(NotFoundStatusText(MessageTexts{}.entries[4], c.url, c.root), c.text) << c.url;
    EXPECT_EQ(NotFoundStatusText("Not found: %s %s", "qv32pp:/s/%25s.htm", "/s"), "Not found: %s.htm %s");
}
