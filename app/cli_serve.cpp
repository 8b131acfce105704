// --serve: presentations served read-only over HTTP to the browsers of an
// office (or to a web server in front), until SIGINT or SIGTERM. SIGHUP
// opens the log file again, as logrotate expects.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_registry.h"
#include "delivery/loopback/request_log.h"
#include "delivery/loopback/site_server.h"

namespace quillora::app {
namespace {

constexpr const char* kUsage = "usage: quillora --serve PRESENTATION... [--bind ADDRESS] [--port N] [--log FILE]\n";

bool ParsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

int serve(const std::vector<std::string>& args) {
    std::vector<std::string> presentations;
    std::string logPath;
    SiteServerOptions options;
    // A port people can be told; 0 lets the system pick a free one.
    options.port = 8080;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (arg == "--bind" || arg == "--port" || arg == "--log") {
            if (i + 1 == args.size()) {
                std::fprintf(stderr, "%s needs a value\n%s", arg.c_str(), kUsage);
                return 2;
            }
            const auto& value = args[++i];
            if (arg == "--bind") {
                options.bindAddress = value;
            } else if (arg == "--log") {
                logPath = value;
            } else if (!ParsePort(value, options.port)) {
                std::fprintf(stderr, "not a port number: %s\n", value.c_str());
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "unknown option %s\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            presentations.push_back(arg);
        }
    }
    if (presentations.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // The server's threads inherit the mask: the signals reach only the
    // wait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // A client gone in the middle of an answer must not end the server.
    ::signal(SIGPIPE, SIG_IGN);

    // Declared before the server so that the lines of the requests it
    // finishes while stopping are still written.
    std::unique_ptr<loopback::RequestLog> log;
    try {
        log = logPath.empty() ? std::make_unique<loopback::RequestLog>(stdout)
                              : std::make_unique<loopback::RequestLog>(logPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillora --serve: %s\n", e.what());
        return 1;
    }
    options.log = [&log](const std::string& line) { log->Line(line); };
    TSiteServer server(presentations, options);
    {
        // One piece, whatever the log writes meanwhile.
        ::flockfile(stdout);
        std::printf("Serving %zu presentation%s at %s/\n", presentations.size(),
                    presentations.size() == 1 ? "" : "s", server.base().c_str());
        for (std::size_t i = 0; i < presentations.size(); ++i)
            std::printf("  %s\n", server.HomeAddress(i).c_str());
        std::fflush(stdout);
        ::funlockfile(stdout);
    }
    for (;;) {
        int received = 0;
        if (sigwait(&stop, &received) != 0) continue;
        if (received == SIGHUP) {
            std::string why;
            if (!log->Reopen(&why)) std::fprintf(stderr, "quillora --serve: %s; the log goes on in the old file\n", why.c_str());
            continue;
        }
        std::fprintf(stderr, "stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
        return 0;
    }
}

const CommandRegistrar serveCommand({"--serve", "PRESENTATION... [--bind ADDRESS] [--port N] [--log FILE]",
                                     "serve presentations read-only over HTTP (127.0.0.1:8080 unless told; --port 0 "
                                     "picks a free port); requests are logged to standard output or FILE, which "
                                     "SIGHUP opens again", serve});

}  // namespace
}  // namespace quillora::app
