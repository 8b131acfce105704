// Another user of the machine at the loopback servers: a child process that
// has dropped to an unprivileged user (nobody). Only root can become
// another user; the tests skip where the suite does not run as root.
#pragma once

#include <sys/types.h>

#include <string>

namespace quillora::test {

inline constexpr uid_t kOtherUser = 65534;

bool CanBecomeOtherUser();

// What the other user reads after sending `request` to 127.0.0.1:`port`
// until the server closes (at most 64 KiB); "" when it closed at once.
std::string AskAsOtherUser(int port, const std::string& request);

// The other user connects `count` times to 127.0.0.1:`port` and holds the
// connections until this is destroyed.
class OtherUserConnections {
public:
    OtherUserConnections(int port, int count);
    ~OtherUserConnections();
    OtherUserConnections(const OtherUserConnections&) = delete;
    OtherUserConnections& operator=(const OtherUserConnections&) = delete;
    // How many connections were made (when the constructor returned).
    int made() const { return made_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    int made_ = 0;
};

}  // namespace quillora::test
