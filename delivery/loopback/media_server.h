// The engine's media player (GStreamer) takes only file, http(s), data and
// blob addresses: a <video> or <audio> of the program's own scheme never
// reaches the scheme handler. This server answers those media addresses
// over HTTP on the loopback interface from the same core as the scheme,
// with byte ranges, so that media play and seek. It listens on 127.0.0.1
// at a port the system picks, and answers only below a path prefix made
// of random bytes that only this program's pages are given: no other user
// of the machine, and no page of the user's browser, can read the files.
// Other users' connections are refused before they count, so that they
// cannot hold the server's few connections either.
#pragma once

#include <sys/socket.h>

#include <memory>
#include <string>

#include "delivery/scheme_handler.h"

struct MHD_Daemon;

namespace quillora {

class TMediaServer {
public:
    // Starts the server's own thread. Throws EDeliveryError when it cannot
    // listen. `core` must outlive the server.
    explicit TMediaServer(const SchemeHandlerCore& core);
    // Stops listening and waits for the thread; answers in progress end.
    ~TMediaServer();
    TMediaServer(const TMediaServer&) = delete;
    TMediaServer& operator=(const TMediaServer&) = delete;

    // "http://127.0.0.1:PORT/PREFIX": followed by the path of a "qv32pp:"
    // address (percent-encoded as there), it names the same file.
    const std::string& base() const { return base_; }
    int port() const { return port_; }

private:
    const SchemeHandlerCore& core_;
    std::string prefix_;  // "/" and the random token
    std::string base_;
    int port_ = 0;
    sockaddr_storage listenAddress_{};
    MHD_Daemon* daemon_ = nullptr;

    friend struct MediaServerAccess;
};

// The script, run in every frame before the page's own, that gives media
// elements the server's address (`base`) for files of the scheme.
std::string MediaAddressScript(const std::string& base);

// The random token of a server's path prefix: 32 hexadecimal digits from
// the system's random source.
std::string NewMediaToken();

}  // namespace quillora
