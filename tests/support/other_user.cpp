/*
 * Talks to a loopback server as uid/gid 65534 from a forked child, so the server sees a different
 * user. In AskAsOtherUser, the child drops its user, connects, sends the request and relays the
 * reply through a pipe. The parent reads to end of file and judges success by the child's exit
 * status. In OtherUserConnections, the child opens the connections, reports how many over one
 * pipe, then blocks on a second pipe until the destructor closes its end.
 */
#include "support/other_user.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace quillora::test {

namespace {

// Port and address must be in network byte order for connect.
sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// In the child of a threaded process only system calls are safe.
bool BecomeOtherUser() {
    // The order matters: supplementary groups, then gid, then uid last, because after setuid the
    // process can no longer change its groups.
    const gid_t gid = kOtherUser;
    return ::setgroups(1, &gid) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
}

// Repeats after partial writes, and gives up quietly on an error or a zero-byte write.
void WriteAll(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w <= 0) return;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
}

}  // namespace

// Only an effective root can switch to another user.
bool CanBecomeOtherUser() { return ::geteuid() == 0; }

std::string AskAsOtherUser(int port, const std::string& request) {
    const sockaddr_in address = Loopback(port);
    int out[2];
    // Failures come back as text in the reply string, which the test then compares.
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        // Exit codes 2 and 3 mark a failure to drop the user or to connect. The parent treats any
        // non-zero status the same way.
        if (!BecomeOtherUser()) ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        WriteAll(fd, request.data(), request.size());
        char buffer[4096];
        std::size_t total = 0;
        ssize_t n;
        // Stops reading once at least 65536 bytes have been relayed. _exit then closes the socket.
        while (total < 65536 && (n = ::read(fd, buffer, sizeof buffer)) > 0) {
            WriteAll(out[1], buffer, static_cast<std::size_t>(n));
            total += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    // Reading to end of file works only because the parent has already closed its copy of the
    // write end. The child's copy closes when it exits.
    std::string got;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Any bytes already read are discarded when the child failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the other user could not connect";
    return got;
}

OtherUserConnections::OtherUserConnections(int port, int count) {
    const sockaddr_in address = Loopback(port);
    int ready[2], release[2];
    // On a pipe failure the object keeps pid_ -1 and release_ -1, so made() is 0 and the
    // destructor does nothing.
    if (::pipe(ready) != 0) return;
    if (::pipe(release) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        char made = 0;
        if (BecomeOtherUser()) {
            // made is capped at 127 so it fits in the one char sent back. The sockets are never
            // closed, so they stay open until the child exits.
            for (int i = 0; i < count && made < 127; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) ++made;
            }
        }
        // Reports even when dropping the user failed, in which case made is 0 and the parent does
        // not wait forever.
        WriteAll(ready[1], &made, 1);
        char c;
        // read returns 0 only when the parent closes release_, at destruction.
        while (::read(release[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char made = 0;
    // If the child dies before reporting, made_ stays 0.
    if (::read(ready[0], &made, 1) == 1) made_ = made;
    ::close(ready[0]);
}

// Closing release_ first lets the child leave its read loop. Waiting before that would block
// forever.
OtherUserConnections::~OtherUserConnections() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

}  // namespace quillora::test
