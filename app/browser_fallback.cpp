#include "app/browser_fallback.h"

// The window, and so this stand-in for it, comes with the GUI build.
#ifdef QUILLORA_GUI

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/access.h"
#include "archive/presentation.h"
#include "delivery/loopback/media_server.h"
#include "delivery/loopback/opening_page.h"
#include "delivery/loopback/presentation_origin.h"
#include "delivery/loopback/site_server.h"
#include "delivery/scheme_handler.h"
#include "model/browser_command.h"

extern char** environ;

namespace quillora::app {

namespace {

using Clock = std::chrono::steady_clock;

// A notifier that ends with an error this soon after its start showed
// nothing (no notification service, no display it may use); one that ends
// later was seen and closed by the user.
constexpr auto kQuickFailure = std::chrono::seconds(5);

// Signals reach the main loop through this pipe, whichever thread the
// server's library has started takes them.
int wakePipe[2] = {-1, -1};

void OnSignal(int signal) {
    const int saved = errno;
    const char c = signal == SIGCHLD ? 'c' : 'e';
    [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &c, 1);
    errno = saved;
}

bool InstallSignals() {
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    }
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    if (::sigaction(SIGCHLD, &action, nullptr) != 0) return false;
    // A window module that failed may have left them blocked on this thread.
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return true;
}

// Starts a program with an argument vector, never through a shell; -1 when
// it cannot be started (not installed). A graphical browser gets a session
// of its own, so that Ctrl+C in this terminal leaves it open.
pid_t Spawn(const std::vector<std::string>& argv, bool ownSession) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    if (::posix_spawnattr_init(&attr) != 0) return -1;
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) sigaddset(&defaults, signal);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownSession) flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(&attr, flags);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    ::posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool HasDisplay() { return !Variable("DISPLAY").empty() || !Variable("WAYLAND_DISPLAY").empty(); }

Clock::duration IdleLimit() {
    const std::string text = Variable("QUILLORA_FALLBACK_IDLE_SECONDS");
    if (!text.empty() && text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }) && std::stol(text) > 0) {
        return std::chrono::seconds(std::stol(text));
    }
    return std::chrono::minutes(30);
}

std::string DurationText(Clock::duration d) {
    const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + (seconds == 60 ? " minute" : " minutes");
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

std::string EscapeMarkup(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string BaseName(const char* program) {
    const std::string path = program ? program : "quillora";
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Commands tried in turn: the next starts when one cannot be started, or
// when the caller finds that the one that ran showed nothing.
struct Tries {
    std::vector<std::vector<std::string>> commands;
    bool ownSession = true;
    std::size_t next = 0;
    pid_t pid = -1;
    Clock::time_point started;

    // False when none is left.
    bool StartNext() {
        pid = -1;
        while (pid < 0 && next < commands.size()) {
            pid = Spawn(commands[next++], ownSession);
            started = Clock::now();
        }
        return pid > 0;
    }
};

bool Failed(int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }

// The presentation's own origin when it is free; else the same loopback
// address at a port the system picks (the presentation open twice), else
// 127.0.0.1 (a system that answers only that address).
std::unique_ptr<TSiteServer> StartServer(const char* program, const std::string& presentation,
                                         const std::optional<LoopbackOrigin>& origin) {
    SiteServerOptions options;
    options.prefix = "/" + NewMediaToken();
    options.viewerNotice = true;
    options.ownUserOnly = true;
    std::vector<std::pair<std::string, int>> places;
    if (origin) places = {{origin->address, origin->port}, {origin->address, 0}};
    places.emplace_back("127.0.0.1", 0);
    std::string ownAddressError;
    for (std::size_t i = 0;; ++i) {
        options.bindAddress = places[i].first;
        options.port = places[i].second;
        try {
            auto server = std::make_unique<TSiteServer>(std::vector<std::string>{presentation}, options);
            if (!ownAddressError.empty())
                std::fprintf(stderr,
                             "%s: %s: the pages are served at another address, where the cookies and local data "
                             "they stored before are not seen\n",
                             program, ownAddressError.c_str());
            return server;
        } catch (const std::exception& e) {
            if (i == 0) ownAddressError = e.what();
            if (i + 1 == places.size()) throw;
        }
    }
}

}  // namespace

int RunBrowserFallback(const char* program, const std::string& presentation, const WindowFailure& failure) {
    const std::string reason = FailureReason(failure);
    const std::string advice = FailureAdvice(failure);
    if (!InstallSignals()) {
        std::fprintf(stderr, "%s: the window cannot open: %s\n", program, reason.c_str());
        return 1;
    }
    std::unique_ptr<TSiteServer> server;
    try {
        // An unreadable file is reported by the server, which opens it too.
        std::optional<LoopbackOrigin> origin;
        try {
            origin = PresentationOrigin(ReadDirectoryBlock(presentation).values.identifier);
        } catch (const std::exception&) {
        }
        server = StartServer(program, presentation, origin);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: the window cannot open: %s\n%s: nor serve its pages to a web browser: %s\n",
                     program, reason.c_str(), program, e.what());
        return 1;
    }
    // The site below a bar with its title, Home and a search box, as the
    // window has them; the pages themselves go out as stored.
    const std::string address = server->ShellAddress(0);
    const Clock::time_point opened = server->lastRequest();
    const Clock::duration idle = IdleLimit();
    const bool display = HasDisplay();

    std::fprintf(stderr,
                 "%s: the window cannot open: %s\n"
                 "%s: %s\n"
                 "%s: meanwhile its pages are served to your web browser at %s\n"
                 "%s: it ends after %s without a request, or on Ctrl+C\n",
                 program, reason.c_str(), program, advice.c_str(), program, address.c_str(), program,
                 DurationText(idle).c_str());

    bool addressShown = false;
    auto showAddress = [&] {
        if (addressShown) return;
        addressShown = true;
        std::fprintf(stderr, "%s: no web browser could be started: open the address in one\n", program);
        std::printf("%s\n", address.c_str());
        std::fflush(stdout);
    };
    // Every user can read a command line: the browser gets a private page
    // that leads on to the address.
    std::string opening;
    try {
        opening = WriteOpeningPage(PrivateTempDir(), address);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
    }
    // The user's choices first ($BROWSER, each of its list in turn; one may
    // be a terminal browser and then shares this terminal), then the
    // desktop's (xdg-open, which needs a desktop to open it on).
    Tries browser;
    browser.ownSession = display;
    if (!opening.empty()) {
        browser.commands = BrowserCommands(Variable("BROWSER"), opening);
        if (display) browser.commands.push_back({"xdg-open", opening});
    }
    if (!browser.StartNext()) showAddress();

    Tries notice;
    if (display) {
        const std::string title = BaseName(program);
        std::string hint = advice;
        if (!hint.empty()) hint[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(hint[0])));
        const std::string body = "The window cannot open: " + reason +
                                 ". The pages open in your web browser instead. " + hint + ".";
        notice.commands = {{"notify-send", title, EscapeMarkup(body)},
                           {"zenity", "--info", "--no-markup", "--title=" + title, "--text=" + body},
                           {"kdialog", "--title", title, "--passivepopup", body, "15"}};
        notice.StartNext();
    }

    int status = 0;
    bool end = false;
    while (!end) {
        pid_t pid;
        int childStatus = 0;
        while ((pid = ::waitpid(-1, &childStatus, WNOHANG)) > 0) {
            // A notifier that failed at once showed nothing; one that ends
            // later was seen and closed by the user.
            if (pid == notice.pid) {
                notice.pid = -1;
                if (Failed(childStatus) && Clock::now() - notice.started < kQuickFailure) notice.StartNext();
            }
            // A browser that failed before any page was asked for showed nothing.
            if (pid == browser.pid) {
                browser.pid = -1;
                if (Failed(childStatus) && server->lastRequest() == opened && !browser.StartNext()) showAddress();
            }
        }
        const Clock::duration left = idle - (Clock::now() - server->lastRequest());
        if (left <= Clock::duration::zero()) break;
        pollfd wake{wakePipe[0], POLLIN, 0};
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
        const int ready = ::poll(&wake, 1, static_cast<int>(std::min<long long>(ms, 60'000)));
        if (ready < 0 && errno != EINTR) {
            status = 1;
            break;
        }
        char signals[64];
        ssize_t n;
        while ((n = ::read(wakePipe[0], signals, sizeof signals)) > 0) {
            if (std::find(signals, signals + n, 'e') != signals + n) end = true;
        }
    }
    // A dialog about a viewer that has ended would mislead; the browser is
    // the user's and stays.
    if (notice.pid > 0) ::kill(notice.pid, SIGTERM);
    server.reset();
    RemovePrivateTempDir();
    return status;
}

}  // namespace quillora::app
#endif
