// The window is a shared module carried inside the program (its bytes lie in
// the program's read-only data) and loaded only when a window opens. Loading
// GTK and WebKit with the program itself costs some 150 ms of dynamic linking
// at every start (about 170 libraries and their relocations), which every
// command-line operation paid for nothing. The module is handed to the
// dynamic loader through an anonymous memory file, so nothing is written to
// disk and the program stays one file that a presentation copies whole.
#ifdef QUILLORA_GUI
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/browser_fallback.h"
#include "app/command_registry.h"
#include "app/window/window_entry.h"
#include "archive/presentation.h"
#include "delivery/scheme_handler.h"
#include "viewer/window_failure.h"

// Kernels since 6.3 want to be told that a memory file may be run; older
// ones refuse the flag, and the headers of older C libraries lack it.
#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif

// Both symbols come from the generated window_module_data.c.
extern "C" const unsigned char quillora_window_module[];
extern "C" const unsigned char quillora_window_module_end[];

namespace {

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Loads the module and runs its entry; nullopt with `failure` set when the
// window cannot be had.
std::optional<int> RunWindowModule(int argc, char** argv, quillora::WindowFailure& failure) {
    const std::size_t size = static_cast<std::size_t>(quillora_window_module_end - quillora_window_module);
    int fd = ::memfd_create("quillora-window", MFD_CLOEXEC | MFD_EXEC);
    if (fd < 0 && errno == EINVAL) fd = ::memfd_create("quillora-window", MFD_CLOEXEC);
    if (fd < 0) {
        failure = quillora::MemoryFileRefused("memfd_create", errno);
        return std::nullopt;
    }
    if (!WriteAll(fd, quillora_window_module, size)) {
        failure = quillora::MemoryFileRefused("writing the memory file", errno);
        ::close(fd);
        return std::nullopt;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // RTLD_NOW: a missing library or symbol shows here, not in the middle of
    // a window. The module's symbols stay local; it finds the cores in the
    // program, which exports what the module uses.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);  // the loader keeps its own mapping
    if (!module) {
        const char* message = ::dlerror();
        failure = quillora::DiagnoseModuleLoad(message ? message : "", path);
        // Everything else that is missing, so that one install brings it all.
        quillora::FindOtherMissingLibraries(failure, [](const std::string& library) {
            void* handle = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
            if (handle) ::dlclose(handle);
            return handle != nullptr;
        });
        return std::nullopt;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, "quillora_window_main"));
    if (!entry) {
        const char* message = ::dlerror();
        failure = quillora::DiagnoseModuleLoad(message ? message : "", path);
        return std::nullopt;
    }
    // The module stays loaded until the process ends: GTK and WebKit leave
    // threads and handlers behind that still point into it.
    const int status = entry(argc, argv);
    if (status == quillora::app::kWindowNoDisplay) {
        failure = quillora::NoDisplay(std::getenv("GDK_BACKEND"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
        return std::nullopt;
    }
    return status;
}

// A presentation handed to someone whose machine lacks the window's
// libraries (or who runs it without a desktop) still shows its pages, in
// the web browser; the authoring tool has nothing to show without one.
int RunWindowProgram(int argc, char** argv) {
    quillora::WindowFailure failure;
    if (const std::optional<int> status = RunWindowModule(argc, argv, failure)) return *status;
    // The presentation is the program itself, or the file named by --open.
    std::string presentation = quillora::SelfExecutablePath();
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--open") presentation = argv[i + 1];
    if (quillora::IsPresentation(presentation)) {
        return quillora::app::RunBrowserFallback(argv[0], presentation, failure);
    }
    std::fprintf(stderr, "%s: cannot open the window: %s\n%s: %s\n", argv[0], quillora::FailureReason(failure).c_str(),
                 argv[0], quillora::FailureAdvice(failure).c_str());
    return 1;
}

struct Registrar {
    Registrar() { quillora::app::RegisterWindowProgram(RunWindowProgram); }
} registrar;

}  // namespace
#endif
