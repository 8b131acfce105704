/*
 * Finds which local user owns the other end of a TCP connection by reading the kernel's
 * /proc/net/tcp and /proc/net/tcp6 tables. Addresses are brought into one 16-byte form (End), with
 * IPv4 written as IPv4-mapped, so that the caller's socket addresses and the tables' hex ends
 * compare with plain equality. AcceptOwnUserOnly passes the client and listening addresses to
 * ClientOwner, which searches both tables and lets a connection in only when its owner is this
 * process's effective user.
 */
#include "delivery/loopback/peer_owner.h"

#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace quillora::loopback {

namespace {

// An end of a connection in one form for both families: an IPv4 address
// as its IPv4-mapped IPv6 address.
struct End {
    std::array<std::uint8_t, 16> address{};
    unsigned port = 0;
    bool operator==(const End&) const = default;
};

std::optional<End> EndOf(const sockaddr* a) {
    // Only AF_INET and AF_INET6 give an End. Ports become plain host numbers, as ParseEnd reads
    // them from the tables.
    if (!a) return std::nullopt;
    End end;
    if (a->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a);
        end.address[10] = end.address[11] = 0xff;
        std::memcpy(end.address.data() + 12, &in->sin_addr, 4);
        end.port = ntohs(in->sin_port);
    } else if (a->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
        std::memcpy(end.address.data(), &in6->sin6_addr, 16);
        end.port = ntohs(in6->sin6_port);
    } else {
        return std::nullopt;
    }
    return end;
}

bool HexWord(std::string_view text, std::uint32_t& value) {
    // Reads hex digits of either case, most significant first. Callers pass 4 or 8 digits, so the
    // value always fits 32 bits.
    value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        value = value << 4 | digit;
    }
    return true;
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6). The kernel
// prints each 32-bit word of the address as the number its bytes make in
// memory, so the words go back to memory unchanged.
std::optional<End> ParseEnd(std::string_view text) {
    // The port must be exactly four hex digits ("0050" is 80). A missing colon, or an address of
    // neither 8 nor 32 digits, makes the end malformed.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view address = text.substr(0, colon), port = text.substr(colon + 1);
    std::uint32_t portValue = 0;
    if (port.size() != 4 || !HexWord(port, portValue)) return std::nullopt;
    End end;
    end.port = portValue;
    std::uint32_t word = 0;
    if (address.size() == 8) {
        if (!HexWord(address, word)) return std::nullopt;
        end.address[10] = end.address[11] = 0xff;
        std::memcpy(end.address.data() + 12, &word, 4);
    } else if (address.size() == 32) {
        for (std::size_t i = 0; i < 4; ++i) {
            if (!HexWord(address.substr(i * 8, 8), word)) return std::nullopt;
            std::memcpy(end.address.data() + i * 4, &word, 4);
        }
    } else {
        return std::nullopt;
    }
    return end;
}

// The blank-separated fields of a line, up to `count`.
std::size_t Fields(std::string_view line, std::string_view* fields, std::size_t count) {
    // Runs of spaces and tabs separate fields, and leading blanks are skipped. The count returned
    // is below `count` when the line ends first.
    std::size_t n = 0;
    std::size_t i = 0;
    while (n < count) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i == line.size()) break;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        fields[n++] = line.substr(start, i - start);
    }
    return n;
}

std::string ReadWhole(const char* path) {
    std::string text;
    // Read until fread yields nothing, not by size. A table that cannot be opened gives empty text
    // and so no match. The "e" flag asks glibc for close-on-exec.
    if (FILE* f = std::fopen(path, "re")) {
        char buffer[16384];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

std::optional<uid_t> SocketOwnerInTable(std::string_view table, const sockaddr* local, const sockaddr* remote) {
    const auto wantedLocal = EndOf(local), wantedRemote = EndOf(remote);
    if (!wantedLocal || !wantedRemote) return std::nullopt;
    // The first line names the columns.
    std::size_t newline = table.find('\n');
    // Each pass first drops the line before it, so the header is never parsed. An empty text after
    // the last newline has no fields and is skipped.
    while (newline != std::string_view::npos) {
        table.remove_prefix(newline + 1);
        newline = table.find('\n');
        const std::string_view line = table.substr(0, newline);
        // sl, local_address, rem_address, st, tx_queue:rx_queue, tr:when,
        // retrnsmt, uid.
        std::string_view fields[8];
        if (Fields(line, fields, 8) != 8) continue;
        const auto localEnd = ParseEnd(fields[1]);
        if (!localEnd || !(*localEnd == *wantedLocal)) continue;
        const auto remoteEnd = ParseEnd(fields[2]);
        if (!remoteEnd || !(*remoteEnd == *wantedRemote)) continue;
        std::uint64_t uid = 0;
        // A uid of at most 10 decimal digits cannot overflow 64 bits. A non-digit, or a value past
        // the largest uid_t, on the matching line gives nothing; later lines are not tried.
        if (fields[7].empty() || fields[7].size() > 10) return std::nullopt;
        for (const char c : fields[7]) {
            if (c < '0' || c > '9') return std::nullopt;
            uid = uid * 10 + static_cast<unsigned>(c - '0');
        }
        if (uid > static_cast<uid_t>(-1)) return std::nullopt;
        return static_cast<uid_t>(uid);
    }
    return std::nullopt;
}

std::optional<uid_t> ClientOwner(const sockaddr* client, const sockaddr* server) {
    // A client socket of either family may reach an IPv4 server (an IPv6
    // socket through the IPv4-mapped address).
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        // A loopback connection shows twice: the server's accepted socket, whose local end is the
        // server, and the client's socket, whose local end is the client. Passing the client as
        // `local` matches only the client's line.
        if (const auto owner = SocketOwnerInTable(ReadWhole(path), client, server)) return owner;
    }
    return std::nullopt;
}

MHD_Result AcceptOwnUserOnly(void* cls, const sockaddr* client, socklen_t length) {
    // The length is checked before family-specific fields are read. Any lookup that finds no owner
    // refuses the connection.
    if (!client || length < sizeof(sockaddr_in) ||
        (client->sa_family == AF_INET6 && length < sizeof(sockaddr_in6)))
        return MHD_NO;
    const auto* server = static_cast<const sockaddr_storage*>(cls);
    const auto owner = ClientOwner(client, reinterpret_cast<const sockaddr*>(server));
    return owner && *owner == ::geteuid() ? MHD_YES : MHD_NO;
}

}  // namespace quillora::loopback
