// Why the window could not open, from the loader's own messages: which
// library, and advice that fits (installing WebKitGTK helps only when a
// library is missing).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "viewer/window_failure.h"

using namespace quillora;

namespace {

const char kModule[] = "/proc/self/fd/5";

}  // namespace

TEST(WindowFailure, LoaderMessagesNameTheLibraryAndTheKind) {
    struct Case {
        const char* message;
        WindowFailureKind kind;
        const char* library;
    };
    const Case cases[] = {
        {"libwebkit2gtk-4.1.so.0: cannot open shared object file: No such file or directory",
         WindowFailureKind::MissingLibrary, "libwebkit2gtk-4.1.so.0"},
        // Found through the loader's cache, but empty (hidden) or damaged.
        {"/lib/x86_64-linux-gnu/libgtkmm-3.0.so.1: file too short", WindowFailureKind::MissingLibrary,
         "libgtkmm-3.0.so.1"},
        {"/usr/lib/libsoup-3.0.so.0: invalid ELF header", WindowFailureKind::MissingLibrary, "libsoup-3.0.so.0"},
        {"/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0: version `WEBKIT2GTK_4.1_2.44' not found (required by "
         "/proc/self/fd/5)",
         WindowFailureKind::OldLibrary, "libwebkit2gtk-4.1.so.0"},
        // The module itself cannot be mapped to run, or its memory file not opened.
        {"/proc/self/fd/5: failed to map segment from shared object", WindowFailureKind::MemoryNotExecutable, ""},
        {"/proc/self/fd/5: cannot open shared object file: No such file or directory",
         WindowFailureKind::MemoryNotExecutable, ""},
        {"/proc/self/fd/5: undefined symbol: webkit_web_view_new", WindowFailureKind::Other, ""},
        {"", WindowFailureKind::Other, ""},
    };
    for (const Case& c : cases) {
        const WindowFailure failure = DiagnoseModuleLoad(c.message, kModule);
        EXPECT_EQ(failure.kind, c.kind) << c.message;
        EXPECT_EQ(failure.library, c.library) << c.message;
        // The memory file's name tells a user nothing.
        EXPECT_EQ(FailureReason(failure).find(kModule), std::string::npos) << FailureReason(failure);
    }
}

TEST(WindowFailure, AdviceFitsTheCause) {
    const WindowFailure gtkmm =
        DiagnoseModuleLoad("libgtkmm-3.0.so.1: cannot open shared object file: No such file or directory", kModule);
    EXPECT_NE(FailureReason(gtkmm).find("libgtkmm-3.0.so.1"), std::string::npos);
    EXPECT_NE(FailureAdvice(gtkmm).find("libgtkmm-3.0-1v5 (Debian, Ubuntu)"), std::string::npos) << FailureAdvice(gtkmm);

    // The loader stops at the first missing library; the others are found
    // too, so that one install command brings everything.
    WindowFailure kde = gtkmm;
    FindOtherMissingLibraries(kde, [](const std::string& library) {
        return library.find("mm-") == std::string::npos && library.find("webkit") == std::string::npos &&
               library.find("javascriptcore") == std::string::npos;
    });
    EXPECT_NE(FailureReason(kde).find("the libraries libgtkmm-3.0.so.1, "), std::string::npos) << FailureReason(kde);
    EXPECT_NE(FailureReason(kde).find(" and "), std::string::npos);
    EXPECT_NE(FailureAdvice(kde).find("install libgtkmm-3.0-1v5 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 "
                                      "libatkmm-1.6-1v5 libpangomm-1.4-1v5 libcairomm-1.0-1v5 libglibmm-2.4-1v5 "
                                      "(Debian, Ubuntu), gtkmm3.0 webkit2gtk4.1 atkmm pangomm cairomm glibmm24 (Fedora)"),
              std::string::npos)
        << FailureAdvice(kde);

    // A library only WebKitGTK asks for is named, with the packages of the window.
    const WindowFailure deep = DiagnoseModuleLoad("/lib/libicuuc.so.72: file too short", kModule);
    EXPECT_NE(FailureReason(deep).find("libicuuc.so.72"), std::string::npos);
    EXPECT_NE(FailureAdvice(deep).find("libwebkit2gtk-4.1-0"), std::string::npos);

    // No display, and a refused memory file: installing anything would not help.
    const WindowFailure wayland = NoDisplay("x11", nullptr, "wayland-0");
    const WindowFailure memory = MemoryFileRefused("memfd_create", EPERM);
    for (const WindowFailure* failure : {&wayland, &memory}) {
        EXPECT_EQ(FailureAdvice(*failure).find("install"), std::string::npos) << FailureAdvice(*failure);
    }
    EXPECT_EQ(FailureReason(wayland),
              "no display: GDK_BACKEND=x11 finds no display (DISPLAY is not set, WAYLAND_DISPLAY=wayland-0)");
    EXPECT_NE(FailureReason(NoDisplay(nullptr, nullptr, nullptr)).find("no display"), std::string::npos);
    EXPECT_NE(FailureReason(memory).find("memfd_create: Operation not permitted"), std::string::npos);
}

// The README's table of what a presentation needs lists the window's
// libraries; each must have its packages here, so that a missing one is
// told with the package that brings it.
TEST(WindowFailure, EveryWindowLibraryOfTheReadmeHasItsPackages) {
    std::ifstream readme(std::string(QUILLORA_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    std::string windowRow;
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| window |", 0) == 0) windowRow = line;
    }
    ASSERT_FALSE(windowRow.empty()) << "README.md has no window row in its table of what a presentation needs";
    std::set<std::string> readmeLibraries;
    const std::regex library("`(lib[^`]*\\.so\\.[0-9]+)`");
    for (std::sregex_iterator it(windowRow.begin(), windowRow.end(), library), end; it != end; ++it) {
        readmeLibraries.insert((*it)[1]);
    }
    ASSERT_FALSE(readmeLibraries.empty());
    for (const std::string& name : readmeLibraries) EXPECT_FALSE(PackagesOf(name).empty()) << name;
    std::istringstream known{std::string(WindowLibraryNames())};
    for (std::string name; std::getline(known, name);) EXPECT_TRUE(readmeLibraries.count(name)) << name;
}
