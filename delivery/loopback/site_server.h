// A read-only web server for whole presentations: the files of one or
// several presentations answered over HTTP as a good static web server
// answers them, for `--serve` (a whole office reads a manual with its
// browsers) and for the viewer that cannot open its window (the user's
// browser shows the pages instead).
//
// Each presentation is served below "/NAME/" with the paths of its files
// below the folder that holds them all (archive/site_layout.h), so every
// relative link of the site works; "/" lists the presentations. Only
// archived files are served, never a file on disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillora {

struct SiteServerOptions {
    // The address to listen on; the loopback interface unless told.
    std::string bindAddress = "127.0.0.1";
    // 0: the system picks a free port.
    int port = 0;
    // Answer only below this path ("/" and random letters), and 404 for
    // anything else; "" serves from "/".
    std::string prefix;
    // The viewer's stand-in: links to the viewer's own commands and form
    // actions answer with a short page saying they need the full viewer.
    bool viewerNotice = false;
    // Only the user this process runs as is served (the viewer's stand-in):
    // on the loopback interface, other users' connections are refused
    // before they count towards any limit.
    bool ownUserOnly = false;
    // One line per request in the common log format, without the newline;
    // nothing is logged when unset. Called from the server's threads.
    std::function<void(const std::string& line)> log;
};

class TSiteServer {
public:
    // Opens every presentation (throws with a message naming the file that
    // cannot be read) and starts listening (throws when it cannot).
    TSiteServer(const std::vector<std::string>& presentationPaths, SiteServerOptions options);
    // Stops listening and waits for the answers in progress.
    ~TSiteServer();
    TSiteServer(const TSiteServer&) = delete;
    TSiteServer& operator=(const TSiteServer&) = delete;

    // "http://ADDRESS:PORT" followed by the prefix.
    const std::string& base() const;
    int port() const;
    // The full address of a presentation's home page (by the order given).
    std::string HomeAddress(std::size_t presentation) const;
    // The full address of its bar: the site in a frame below a search box.
    std::string ShellAddress(std::size_t presentation) const;
    // When the last request below the prefix arrived (the start when none
    // has): requests for anything else say nothing of the pages' reader.
    std::chrono::steady_clock::time_point lastRequest() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillora
