/*
 * Turns a failed load of the window module, a refused memory file or a missing display into a
 * WindowFailure, then into a reason and advice for the user. DiagnoseModuleLoad classifies a
 * loader message; FindOtherMissingLibraries can then probe the rest of kWindowLibraries through
 * the caller's loads callback. FailureReason and FailureAdvice read the finished failure, the
 * latter mapping its libraries to package names through the same table. WindowLibraryNames lists
 * that table's library files.
 */
#include "viewer/window_failure.h"

#include <algorithm>
#include <cstring>

namespace quillora {

namespace {

// One row per library file: the package that provides it in each of three distribution families,
// which PackagesOf joins column by column.
struct LibraryPackages {
    const char* library;
    const char* debian;  // also Ubuntu's name
    const char* fedora;
    const char* arch;
};

// The libraries the window module asks for by name, and who brings them.
// A library deeper down (one that WebKitGTK needs) is not listed: it came
// with its own package, and the loader names it.
constexpr LibraryPackages kWindowLibraries[] = {
    {"libwebkit2gtk-4.1.so.0", "libwebkit2gtk-4.1-0", "webkit2gtk4.1", "webkit2gtk-4.1"},
    {"libjavascriptcoregtk-4.1.so.0", "libjavascriptcoregtk-4.1-0", "webkit2gtk4.1", "webkit2gtk-4.1"},
    {"libsoup-3.0.so.0", "libsoup-3.0-0", "libsoup3", "libsoup3"},
    {"libgtkmm-3.0.so.1", "libgtkmm-3.0-1v5", "gtkmm3.0", "gtkmm3"},
    {"libgdkmm-3.0.so.1", "libgtkmm-3.0-1v5", "gtkmm3.0", "gtkmm3"},
    {"libatkmm-1.6.so.1", "libatkmm-1.6-1v5", "atkmm", "atkmm"},
    {"libpangomm-1.4.so.1", "libpangomm-1.4-1v5", "pangomm", "pangomm"},
    {"libcairomm-1.0.so.1", "libcairomm-1.0-1v5", "cairomm", "cairomm"},
    {"libgiomm-2.4.so.1", "libglibmm-2.4-1v5", "glibmm24", "glibmm"},
    {"libglibmm-2.4.so.1", "libglibmm-2.4-1v5", "glibmm24", "glibmm"},
    {"libsigc-2.0.so.0", "libsigc++-2.0-0v5", "libsigc++20", "libsigc++"},
    {"libgtk-3.so.0", "libgtk-3-0", "gtk3", "gtk3"},
    {"libgdk-3.so.0", "libgtk-3-0", "gtk3", "gtk3"},
    {"libpango-1.0.so.0", "libpango-1.0-0", "pango", "pango"},
    {"libcairo.so.2", "libcairo2", "cairo", "cairo"},
    {"libatk-1.0.so.0", "libatk1.0-0", "atk", "at-spi2-core"},
    {"libgio-2.0.so.0", "libglib2.0-0", "glib2", "glib2"},
    {"libgobject-2.0.so.0", "libglib2.0-0", "glib2", "glib2"},
    {"libglib-2.0.so.0", "libglib2.0-0", "glib2", "glib2"},
    {"libcurl.so.4", "libcurl4", "libcurl", "curl"},
};

// Advice used when no named library maps to a row of the table.
constexpr const char kFullViewerPackages[] =
    "libwebkit2gtk-4.1-0 and libgtkmm-3.0-1v5 (Debian, Ubuntu), webkit2gtk4.1 and gtkmm3.0 (Fedora) "
    "or webkit2gtk-4.1 and gtkmm3 (Arch)";

// Text after the last "/", or the whole text when there is none.
std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Control bytes out, and at most one line of reasonable length.
std::string OneLine(std::string_view text) {
    // Example: 400 bytes keep the first 297 and gain "...", 300 in all. Bytes below 0x20, newlines
    // and tabs included, become spaces.
    std::string line(text.substr(0, 300));
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    if (text.size() > 300) line.replace(297, 3, "...");
    return line;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string Describe(const char* name, const char* value) {
    // A null or empty value reads as not set, so "DISPLAY is not set" and "DISPLAY=:0" are the two
    // forms.
    return std::string(name) + (value && *value ? "=" + std::string(value) : " is not set");
}

}  // namespace

WindowFailure DiagnoseModuleLoad(std::string_view message, std::string_view modulePath) {
    WindowFailure failure;
    // The loader's messages read "OBJECT: WHAT"; OBJECT is the file it was
    // working on (the module, or a library it needs).
    const std::size_t colon = message.find(": ");
    const std::string_view object = colon == std::string_view::npos ? std::string_view() : message.substr(0, colon);
    const std::string_view what = colon == std::string_view::npos ? message : message.substr(colon + 2);
    // Only an exact match with a non-empty modulePath marks the message as about the module
    // itself.
    const bool aboutModule = !modulePath.empty() && object == modulePath;
    // The module's memory file ("/proc/self/fd/5") means nothing to a user.
    std::string detail(aboutModule ? what : message);
    // Every occurrence is replaced; an empty modulePath skips the loop, since find of an empty
    // string would match at once.
    for (std::size_t at; !modulePath.empty() && (at = detail.find(modulePath)) != std::string::npos;) {
        detail.replace(at, modulePath.size(), "the window module");
    }
    failure.detail = OneLine(detail);

    // Checked first, so a version error is OldLibrary even when it concerns the module; library is
    // then the object's base name.
    if (Contains(what, "version `") && Contains(what, "not found")) {
        failure.kind = WindowFailureKind::OldLibrary;
        failure.library = std::string(BaseName(object));
    } else if (aboutModule) {
        // The module itself: its memory file could not be opened or mapped
        // for running (no /proc, a policy against running such memory).
        const bool refused = Contains(what, "failed to map segment") || Contains(what, "cannot open shared object") ||
                             Contains(what, "Operation not permitted") || Contains(what, "Permission denied");
        failure.kind = refused ? WindowFailureKind::MemoryNotExecutable : WindowFailureKind::Other;
    } else if (!object.empty() && (Contains(what, "cannot open shared object file") || Contains(what, "file too short") ||
                                   Contains(what, "invalid ELF header") || Contains(what, "wrong ELF class"))) {
        // Reached only with a named object: a message without ": " is never a missing library and
        // keeps the kind WindowFailure starts with.
        failure.kind = WindowFailureKind::MissingLibrary;
        failure.library = std::string(BaseName(object));
    }
    return failure;
}

WindowFailure MemoryFileRefused(std::string_view what, int error) {
    WindowFailure failure;
    failure.kind = WindowFailureKind::MemoryNotExecutable;
    failure.detail = OneLine(std::string(what) + ": " + std::strerror(error));
    return failure;
}

WindowFailure NoDisplay(const char* gdkBackend, const char* display, const char* waylandDisplay) {
    WindowFailure failure;
    failure.kind = WindowFailureKind::NoDisplay;
    // Three cases: GDK_BACKEND set, a display variable set but unusable, or neither variable set;
    // the first two describe both variables.
    if (gdkBackend && *gdkBackend) {
        failure.detail = OneLine("GDK_BACKEND=" + std::string(gdkBackend) + " finds no display (" +
                                 Describe("DISPLAY", display) + ", " + Describe("WAYLAND_DISPLAY", waylandDisplay) + ")");
    } else if ((display && *display) || (waylandDisplay && *waylandDisplay)) {
        failure.detail = OneLine("the display does not open (" + Describe("DISPLAY", display) + ", " +
                                 Describe("WAYLAND_DISPLAY", waylandDisplay) + ")");
    } else {
        failure.detail = "neither DISPLAY nor WAYLAND_DISPLAY names a display";
    }
    return failure;
}

void FindOtherMissingLibraries(WindowFailure& failure, const std::function<bool(const std::string&)>& loads) {
    // Only for a missing library; the one already named is not probed again, and the others are
    // added in table order when loads returns false.
    if (failure.kind != WindowFailureKind::MissingLibrary) return;
    for (const LibraryPackages& entry : kWindowLibraries) {
        if (entry.library != failure.library && !loads(entry.library)) failure.alsoMissing.push_back(entry.library);
    }
}

namespace {

const LibraryPackages* EntryOf(std::string_view library) {
    for (const LibraryPackages& entry : kWindowLibraries) {
        // Exact, case-sensitive match; a library outside the table gives nullptr.
        if (library == entry.library) return &entry;
    }
    return nullptr;
}

// Each distribution's package names for the libraries, each name once,
// joined as one install command takes them.
std::string PackagesOf(const std::vector<std::string>& libraries) {
    std::vector<const LibraryPackages*> entries;
    for (const std::string& library : libraries) {
        if (const LibraryPackages* entry = EntryOf(library)) entries.push_back(entry);
    }
    // No listed library gives empty text, which FailureAdvice replaces with its own wording.
    if (entries.empty()) return {};
    // Each call walks one column through the pointer to member. Example: libgtkmm-3.0.so.1 and
    // libgdkmm-3.0.so.1 share libgtkmm-3.0-1v5, which appears once.
    auto names = [&](const char* LibraryPackages::*field) {
        std::vector<std::string> seen;
        std::string joined;
        for (const LibraryPackages* entry : entries) {
            const std::string name = entry->*field;
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
            seen.push_back(name);
            joined += (joined.empty() ? "" : " ") + name;
        }
        return joined;
    };
    return names(&LibraryPackages::debian) + " (Debian, Ubuntu), " + names(&LibraryPackages::fedora) +
           " (Fedora) or " + names(&LibraryPackages::arch) + " (Arch)";
}

std::vector<std::string> MissingLibraries(const WindowFailure& failure) {
    // The named library always comes first, even when it is empty, before those
    // FindOtherMissingLibraries added.
    std::vector<std::string> all{failure.library};
    all.insert(all.end(), failure.alsoMissing.begin(), failure.alsoMissing.end());
    return all;
}

}  // namespace

std::string PackagesOf(std::string_view library) { return PackagesOf(std::vector<std::string>{std::string(library)}); }

std::string_view WindowLibraryNames() {
    // Built once on the first call; each name ends with a newline, the last one included.
    static const std::string names = [] {
        std::string all;
        for (const LibraryPackages& entry : kWindowLibraries) all += std::string(entry.library) + "\n";
        return all;
    }();
    return names;
}

std::string FailureReason(const WindowFailure& failure) {
    switch (failure.kind) {
    case WindowFailureKind::MissingLibrary: {
        if (failure.alsoMissing.empty()) return "the library " + failure.library + " is missing (" + failure.detail + ")";
        std::string names;
        const std::vector<std::string> all = MissingLibraries(failure);
        for (std::size_t i = 0; i < all.size(); ++i) {
            // For three names, i=0 adds no separator, i=1 adds ", " and i=2, the last, adds " and
            // ".
            names += (i == 0 ? "" : i + 1 == all.size() ? " and " : ", ") + all[i];
        }
        return "the libraries " + names + " are missing (" + failure.detail + ")";
    }
    case WindowFailureKind::OldLibrary:
        return "the library " + failure.library + " is too old (" + failure.detail + ")";
    case WindowFailureKind::MemoryNotExecutable:
        return "this system does not let the program run its window from memory (" + failure.detail + ")";
    case WindowFailureKind::NoDisplay:
        return "no display: " + failure.detail;
    // Other falls out of the switch and reports the loader's detail as it is.
    case WindowFailureKind::Other:
        break;
    }
    return failure.detail;
}

std::string FailureAdvice(const WindowFailure& failure) {
    // Computed for every kind but used only for missing and old libraries; an OldLibrary whose
    // file is not in the table falls back to kFullViewerPackages.
    std::string packages = PackagesOf(MissingLibraries(failure));
    switch (failure.kind) {
    case WindowFailureKind::MissingLibrary:
        // A missing library outside the table is treated as one that GTK or WebKitGTK pulls in.
        if (!packages.empty()) return "install " + packages;
        return "it is one that GTK 3 or WebKitGTK 4.1 needs: install its package, or reinstall " +
               std::string(kFullViewerPackages);
    case WindowFailureKind::OldLibrary:
        if (packages.empty()) packages = kFullViewerPackages;
        return "update " + packages;
    case WindowFailureKind::MemoryNotExecutable:
        return "the window is carried inside the program and loaded from an anonymous memory file, which a "
               "security policy here forbids (SELinux, a sandbox or a system call filter)";
    case WindowFailureKind::NoDisplay:
        return "the window needs a graphical desktop session; start it from one (GDK_BACKEND, when set, must "
               "name a backend the session has)";
    case WindowFailureKind::Other:
        break;
    }
    // Other, and any kind the switch leaves, gets the general advice.
    return "the full viewer needs GTK 3 and WebKitGTK 4.1 on a desktop; install " + std::string(kFullViewerPackages);
}

}  // namespace quillora
