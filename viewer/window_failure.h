// Why the window could not open, in words a visitor can act on. The window
// (GTK 3, WebKitGTK 4.1 and the code over them) is a module the program
// loads when it opens a window; when that fails, the dynamic loader's
// message says which library is missing, which is too old, or that the
// system refused to run the module at all, and GTK says when no display
// opens. Each wants other advice: installing WebKitGTK helps with none but
// the first.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

enum class WindowFailureKind {
    MissingLibrary,       // the loader could not find or read a library
    OldLibrary,           // a library is there but lacks a version the window asks for
    MemoryNotExecutable,  // the system refuses to run code from an anonymous memory file
    NoDisplay,            // no display opens for the chosen backend
    Other                 // anything else the loader said
};

struct WindowFailure {
    WindowFailureKind kind = WindowFailureKind::Other;
    std::string library;  // the library concerned ("libgtkmm-3.0.so.1"), when one is
    std::string detail;   // the system's own words, on one line
    // Other libraries of the window that are missing too: the loader stops
    // at the first, and a user should learn everything to install at once.
    std::vector<std::string> alsoMissing;
};

// The loader's message (dlerror) after loading the module at `modulePath`
// failed: "LIBRARY: cannot open shared object file: ...", "MODULE: failed
// to map segment from shared object", "LIBRARY: version `V' not found
// (required by MODULE)", ...
WindowFailure DiagnoseModuleLoad(std::string_view loaderMessage, std::string_view modulePath);
// The anonymous memory file could not be made or written (`what` failed
// with errno `error`).
WindowFailure MemoryFileRefused(std::string_view what, int error);
// No display opened: the variables that choose one, as the environment
// has them (null when unset).
WindowFailure NoDisplay(const char* gdkBackend, const char* display, const char* waylandDisplay);

// With a missing library: asks `loads` about every other library the window
// asks for by name, and notes those that do not load.
void FindOtherMissingLibraries(WindowFailure& failure, const std::function<bool(const std::string&)>& loads);

// The packages that bring a library the window asks for by name:
// "libgtkmm-3.0-1v5 (Debian, Ubuntu), gtkmm3.0 (Fedora) or gtkmm3 (Arch)";
// empty for a library the window does not ask for itself.
std::string PackagesOf(std::string_view library);
// Every library the window module asks for by name has its packages here;
// the names, for a check that the list is complete.
std::string_view WindowLibraryNames();

// Why the window cannot open, one line.
std::string FailureReason(const WindowFailure& failure);
// What the user can do about it, one line.
std::string FailureAdvice(const WindowFailure& failure);

}  // namespace quillora
