// Which user a connection on the loopback interface comes from. Every local
// user reaches 127.0.0.0/8, and the path secret alone does not stop another
// user from holding a server's connections open: a server that is private
// to the user refuses other users' connections before they count.
#pragma once

#include <microhttpd.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string_view>

namespace quillora::loopback {

// The owner of the socket in a /proc/net/tcp or /proc/net/tcp6 table
// (`table`, the whole text) whose own end is `local` and whose other end is
// `remote`; IPv4 and IPv4-mapped IPv6 addresses name the same end. Nothing
// when no line matches or a line that would match is malformed.
std::optional<uid_t> SocketOwnerInTable(std::string_view table, const sockaddr* local, const sockaddr* remote);

// The owner of the client socket of a connection from `client` to this
// process's `server` end, looked up in the system's tables; nothing when
// the client is not on this machine's network namespace or already gone.
std::optional<uid_t> ClientOwner(const sockaddr* client, const sockaddr* server);

// MHD_AcceptPolicyCallback that lets in only the connections of the user
// this process runs as. `cls` is the server's listening address, a
// `const sockaddr_storage*` that stays unchanged while the server runs.
MHD_Result AcceptOwnUserOnly(void* cls, const sockaddr* client, socklen_t length);

}  // namespace quillora::loopback
