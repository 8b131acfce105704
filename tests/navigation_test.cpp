// The navigation dispatcher's decision for each kind of URL, the hash
// commands and the status text.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"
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
                            "/site/help/guide.hlp", "/site/my file.pdf"})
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
        // A folder address gets the home page's file name.
        {"qv32pp:/site/docs/", Kind::Redirect, "qv32pp:/site/docs/index.htm"},
        // Other schemes go to the system, as written.
        {"mailto:someone@example.com", Kind::OpenExternalUri, "mailto:someone@example.com"},
        {"http://example.com/a%20b/", Kind::OpenExternalUri, "http://example.com/a%20b/"},
        // Archived documents another program shows.
        {"qv32pp:/site/docs/manual.pdf", Kind::OpenOutside, "/site/docs/manual.pdf"},
        {"qv32pp:/site/my%20file.pdf", Kind::OpenOutside, "/site/my file.pdf"},
        // Programs beside the executable, in the forms the engine delivers.
        {"qv32pp:/site/%3Etools/setup.sh%20--quiet", Kind::StartProgram, "/opt/show/tools/setup.sh"},
        {"qv32pp:/site/%3etools/setup.sh%20--quiet", Kind::StartProgram, "/opt/show/tools/setup.sh"},
        {"qv32pp:>tools/setup.sh%20--quiet", Kind::StartProgram, "/opt/show/tools/setup.sh"},
        // ... but never one outside the executable's folder.
        {"qv32pp:/site/%3E../../bin/sh%20-c%20id", Kind::Cancel, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto d = DecideNavigation({c.url, false}, context);
        EXPECT_EQ(d.kind, c.kind);
        const std::string detail = c.detail;
        if (detail.empty()) continue;
        switch (d.kind) {
            case Kind::Redirect:
            case Kind::OpenExternalUri: EXPECT_EQ(d.url, detail); break;
            case Kind::OpenOutside: EXPECT_EQ(d.path, detail); break;
            case Kind::StartProgram:
                ASSERT_FALSE(d.argv.empty());
                EXPECT_EQ(d.argv[0], detail);
                EXPECT_EQ(d.argv, (std::vector<std::string>{detail, "--quiet"}));
                EXPECT_EQ(d.workingDir, "/opt/show/tools");
                break;
            default: break;
        }
    }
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

    // In authoring mode the browser shows whatever it can.
    auto authoring = context;
    authoring.viewerMode = false;
    ArchiveAccess none;
    authoring.access = &none;
    EXPECT_EQ(DecideNavigation({"qv32pp:/site/docs/manual.pdf", false}, authoring).kind, Kind::Proceed);
}

TEST(Navigation, FolderAddressOpensInTheDefaultTargetFrame) {
    const auto archive = MakeArchive();
    auto context = ViewerContext(archive);
    context.targetFrame = "main";
    const auto d = DecideNavigation({"qv32pp:/site/my%20docs/", false}, context);
    ASSERT_EQ(d.kind, Kind::Redirect);
    EXPECT_EQ(d.path, "/site/my docs/index.htm");
    EXPECT_EQ(d.frame, "main");
}

TEST(Navigation, DocumentBesideTheExecutableOpensInsteadOfStarting) {
    TempDir dir;
    const auto root = dir.path().string();
    std::filesystem::create_directories(dir.file("tools"));
    writeFile(dir.file("tools/setup.sh"), "#!/bin/sh\n");
    std::filesystem::permissions(dir.file("tools/setup.sh"), std::filesystem::perms::owner_all);
    writeFile(dir.file("readme.txt"), "read me");
    std::filesystem::permissions(dir.file("readme.txt"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto archive = MakeArchive();
    auto context = ViewerContext(archive);
    context.executableDir = root;

    const auto program = DecideNavigation({"qv32pp:/site/%3Etools/setup.sh%20--quiet", false}, context);
    ASSERT_EQ(program.kind, Kind::StartProgram);
    EXPECT_EQ(program.argv, (std::vector<std::string>{root + "/tools/setup.sh", "--quiet"}));

    const auto document = DecideNavigation({"qv32pp:/site/%3Ereadme.txt", false}, context);
    ASSERT_EQ(document.kind, Kind::OpenOutside);
    EXPECT_TRUE(document.fromDisk);
    EXPECT_EQ(document.path, root + "/readme.txt");
    EXPECT_TRUE(document.argv.empty());
}

TEST(Navigation, StatusTextMarksInternalAndExternalLinks) {
    EXPECT_EQ(StatusTextFor("qv32pp:/site/a%20b.htm", true), "Internal:/site/a b.htm");
    EXPECT_EQ(StatusTextFor("qv32pp:/site/%3Esetup.sh", true), "External:>setup.sh");
    EXPECT_EQ(StatusTextFor("mailto:someone@example.com", true), "mailto:someone@example.com");
    EXPECT_EQ(StatusTextFor("qv32pp:/site/a.htm", false), "/site/a.htm");
    EXPECT_EQ(StatusTextFor("", true), "");
}
