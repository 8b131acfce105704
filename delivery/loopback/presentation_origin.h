// Where the viewer's stand-in serves a presentation to the user's browser.
// Browsers keep cookies per host and local storage per host and port: each
// presentation gets a loopback address and a port of its own, the same at
// every start, so that what its pages store stays theirs and stays there
// (the path secret, new at every start, still guards the pages).
#pragma once

#include <string>

#include "archive/presentation.h"

namespace quillora {

struct LoopbackOrigin {
    std::string address;  // "127.X.Y.Z", never in 127.0.0.0/16
    int port = 0;         // 10000 to 31999, below the system's ephemeral ports
};

// The origin of the presentation with this identifier.
LoopbackOrigin PresentationOrigin(const PresentationId& identifier);

}  // namespace quillora
