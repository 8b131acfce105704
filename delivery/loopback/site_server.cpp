#include "delivery/loopback/site_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "delivery/loopback/mhd_body.h"
#include "delivery/loopback/peer_owner.h"
#include "delivery/loopback/site_answer.h"

namespace quillora {

using namespace loopback;

namespace {

// Enough threads that a slow answer (a large file to a slow client) never
// holds up the others; the sockets themselves are polled with epoll.
constexpr unsigned kThreads = 4;
constexpr unsigned kMaxConnections = 4000;
// One host on the network may not take every connection.
constexpr unsigned kConnectionsPerHost = 256;
// A connection that sends nothing for this long is closed.
constexpr unsigned kIdleSeconds = 30;
// A request must be read whole within this time: a client that sends a
// byte a second would otherwise keep its connection for ever.
constexpr auto kRequestTime = std::chrono::seconds(30);
// Request line and headers together: more is answered 414 or 431.
constexpr std::size_t kConnectionMemory = 32 * 1024;
// A request body (a form posted to the viewer's stand-in) is read and
// thrown away; a longer one closes the connection.
constexpr std::size_t kMaxPostBytes = 4u << 20;

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// What the server keeps of a request from its first line to its end.
struct RequestState {
    std::string target;  // as sent
    std::string method;
    std::string version;
    bool started = false;
    std::uint64_t posted = 0;
    int status = 0;
    std::uint64_t bytes = 0;
};

// A connection while it is open: whether a request of it is being
// answered, and since when it is waiting for the next one.
struct ConnectionWatch {
    int fd = -1;
    bool answering = false;
    std::chrono::steady_clock::time_point waitingSince;
};

std::string ClientHost(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr) return "-";
    char text[INET6_ADDRSTRLEN] = "-";
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

// The request line as logged: bytes that would break the line or its
// quotes are written as escapes.
std::string LogText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

std::string LogTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%s/%04d:%02d:%02d:%02d +0000", tm.tm_mday, kMonths[tm.tm_mon % 12],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The status of an answer the library gave itself (a request line too
// long, headers too large, a bad Content-Length ...), taken from its error
// message on the thread that handles the connection: the request, if it got
// as far as a target, is logged with it when it ends.
thread_local int refusedStatus = 0;

int RefusedStatus(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    const char* at = std::strstr(text, "HTTP response code is ");
    if (!at) return 0;
    const int status = std::atoi(at + std::strlen("HTTP response code is "));
    return status >= 100 && status <= 599 ? status : 0;
}

std::string Header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value ? value : "";
}

// A listening socket on the address, or an error that says why not.
int Listen(const std::string& address, int port, std::string& hostShown, bool& loopbackOnly) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV | AI_NUMERICHOST;
    addrinfo* found = nullptr;
    const auto service = std::to_string(port);
    int status = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    // A host name ("localhost") is looked up; a mistyped number ("300.1.2.3")
    // is refused at once rather than sent to a name server.
    const bool named = std::any_of(address.begin(), address.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }) && address.find(':') == std::string::npos;
    if (status == EAI_NONAME && named) {
        hints.ai_flags &= ~AI_NUMERICHOST;
        status = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    }
    if (status != 0)
        throw std::runtime_error("cannot listen on " + address + ": " + ::gai_strerror(status));
    std::string error = "no address";
    int fd = -1;
    for (const addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 1024) != 0) {
            error = std::strerror(errno);
            ::close(fd);
            fd = -1;
            continue;
        }
        char text[INET6_ADDRSTRLEN] = "";
        if (a->ai_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            hostShown = std::string("[") + text + "]";
            loopbackOnly = IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
        } else {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            hostShown = text;
            loopbackOnly = (ntohl(in->sin_addr.s_addr) >> 24) == 127;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) throw std::runtime_error("cannot listen on " + address + " port " + service + ": " + error);
    return fd;
}

// Room for the connections: the soft limit on open files raised as far as
// the system lets a user raise it.
unsigned ConnectionLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
    const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, kMaxConnections + 256);
    if (limit.rlim_cur < wanted) {
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // Files the program itself keeps open, and the presentations.
    const rlim_t spare = 128;
    if (limit.rlim_cur <= spare + 16) return 16;
    return static_cast<unsigned>(std::min<rlim_t>(kMaxConnections, limit.rlim_cur - spare));
}

}  // namespace

struct TSiteServer::Impl {
    SiteServerOptions options;
    std::unique_ptr<SiteCatalog> catalog;
    std::string base;
    int port = 0;
    MHD_Daemon* daemon = nullptr;
    sockaddr_storage listenAddress{};
    std::atomic<std::chrono::steady_clock::rep> lastRequest{0};

    // Connections that take too long to send a request are shut down from
    // the watch's thread; the server then closes them as any other.
    std::mutex watchMutex;
    std::unordered_set<ConnectionWatch*> watched;
    std::condition_variable watchWake;
    bool stopping = false;
    std::thread watch;

    void Watch() {
        std::unique_lock lock(watchMutex);
        while (!watchWake.wait_for(lock, std::chrono::seconds(1), [this] { return stopping; })) {
            const auto now = std::chrono::steady_clock::now();
            for (auto* connection : watched) {
                if (connection->answering || now - connection->waitingSince < kRequestTime) continue;
                // Only shut down, never closed here: the descriptor stays the
                // server's until it is done with the connection.
                ::shutdown(connection->fd, SHUT_RDWR);
                connection->waitingSince = std::chrono::steady_clock::time_point::max() - kRequestTime;
            }
        }
    }

    static void Connection(void* cls, MHD_Connection* connection, void** context,
                           MHD_ConnectionNotificationCode code) {
        auto& self = *static_cast<Impl*>(cls);
        std::lock_guard lock(self.watchMutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (!info) return;
            auto* watch = new ConnectionWatch{info->connect_fd, false, std::chrono::steady_clock::now()};
            self.watched.insert(watch);
            *context = watch;
        } else if (auto* watch = static_cast<ConnectionWatch*>(*context)) {
            self.watched.erase(watch);
            delete watch;
            *context = nullptr;
        }
    }

    void SetAnswering(MHD_Connection* connection, bool answering) {
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (!info || !info->socket_context) return;
        std::lock_guard lock(watchMutex);
        auto* watch = static_cast<ConnectionWatch*>(info->socket_context);
        watch->answering = answering;
        watch->waitingSince = std::chrono::steady_clock::now();
    }

    static void* StartRequest(void*, const char* uri, MHD_Connection*) {
        auto* state = new RequestState;
        state->target = uri ? uri : "";
        refusedStatus = 0;
        return state;
    }

    void LogLine(const std::string& host, const RequestState& state, int status, std::uint64_t bytes) {
        if (!options.log) return;
        try {
            options.log(host + " - - [" + LogTime() + "] \"" + LogText(state.method.empty() ? "-" : state.method) +
                        (state.target.empty() ? std::string() : " " + LogText(state.target)) +
                        (state.version.empty() ? std::string() : " " + LogText(state.version)) + "\" " +
                        std::to_string(status) + " " + (bytes ? std::to_string(bytes) : std::string("-")));
        } catch (const std::exception&) {
            // A log line that cannot be written loses only itself.
        }
    }

    // The library's own messages: an answer it gave itself is logged.
    static void ErrorLog(void* cls, const char* format, va_list arguments) {
        auto& self = *static_cast<Impl*>(cls);
        const int status = RefusedStatus(format, arguments);
        if (status == 0) return;
        if (status == 414) {
            // Refused before the target was read: no request of ours ends.
            self.LogLine("-", RequestState{}, status, 0);
            return;
        }
        refusedStatus = status;
    }

    static void EndRequest(void* cls, MHD_Connection* connection, void** request,
                           MHD_RequestTerminationCode termination) {
        auto* state = static_cast<RequestState*>(*request);
        *request = nullptr;
        if (!state) return;
        auto& self = *static_cast<Impl*>(cls);
        self.SetAnswering(connection, false);
        int status = state->status;
        if (status == 0) {
            // Answered by the library itself, or never answered: the client
            // went away or took too long.
            status = refusedStatus != 0                                ? refusedStatus
                     : termination == MHD_REQUEST_TERMINATED_TIMEOUT_REACHED ? 408
                                                                       : 400;
        }
        refusedStatus = 0;
        self.LogLine(ClientHost(connection), *state, status, state->bytes);
        delete state;
    }

    static MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char*, std::size_t* uploadSize, void** request) {
        auto& self = *static_cast<Impl*>(cls);
        auto* state = static_cast<RequestState*>(*request);
        if (!state) {
            state = new RequestState;
            state->target = url;
            *request = state;
        }
        if (!state->started) {
            state->started = true;
            state->method = method;
            state->version = version;
            // A NUL inside the target ends the text the library hands on; the
            // version follows the whole target in the same buffer, so the
            // bytes after the NUL are still known. No file has such a name.
            if (version && *version && version > url && static_cast<std::size_t>(version - url) <= kConnectionMemory &&
                static_cast<std::size_t>(version - url - 1) > state->target.size()) {
                const std::size_t length = static_cast<std::size_t>(version - url - 1);
                if (std::memchr(url, '\0', length) != nullptr) {
                    state->target.assign(url, length);
                    state->status = 400;
                    return QueuePage(connection, 400, "");
                }
            }
            if (self.options.prefix.empty() || SamePrefix(url, self.options.prefix))
                self.lastRequest = std::chrono::steady_clock::now().time_since_epoch().count();
            self.SetAnswering(connection, true);
            // Answered once the request is read whole (a body, too, is read
            // and thrown away): an answer queued earlier closes the
            // connection, and browsers and proxies keep theirs open.
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            state->posted += *uploadSize;
            *uploadSize = 0;
            return state->posted > kMaxPostBytes ? MHD_NO : MHD_YES;
        }
        SiteRequest site;
        site.method = state->method;
        site.target = state->target;
        site.range = Header(connection, MHD_HTTP_HEADER_RANGE);
        site.ifNoneMatch = Header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH);
        site.ifModifiedSince = Header(connection, MHD_HTTP_HEADER_IF_MODIFIED_SINCE);
        site.ifRange = Header(connection, MHD_HTTP_HEADER_IF_RANGE);
        SiteAnswer answer;
        try {
            answer = self.catalog->Answer(site);
        } catch (const std::exception& e) {
            // The reason names the file on disk: it goes to the server's
            // operator, and the visitor gets the page without it.
            std::fprintf(stderr, "%s: %s\n", LogText(state->target).c_str(), e.what());
            state->status = 500;
            return QueuePage(connection, 500, "演示文稿中的这个文件无法读取 / This file of the presentation cannot be read");
        }
        MHD_Response* response = nullptr;
        if (answer.status == 304) {
            response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        } else {
            auto body = std::make_unique<Body>();
            body->bytes = answer.bytes;
            body->stream = answer.stream;
            body->file = answer.file;
            body->first = answer.first;
            body->length = answer.length;
            response = BodyResponse(std::move(body));
        }
        if (!response) return MHD_NO;
        for (const auto& [name, value] : answer.headers)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        state->status = answer.status;
        state->bytes = answer.sendBody ? answer.length : 0;
        return Queue(connection, answer.status, response);
    }
};

TSiteServer::TSiteServer(const std::vector<std::string>& presentationPaths, SiteServerOptions options)
    : impl_(std::make_unique<Impl>()) {
    auto& self = *impl_;
    self.options = std::move(options);
    self.catalog = std::make_unique<SiteCatalog>(presentationPaths, self.options.prefix, self.options.viewerNotice);
    self.lastRequest = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string host;
    bool loopbackOnly = true;
    const int fd = Listen(self.options.bindAddress, self.options.port, host, loopbackOnly);
    socklen_t listenLength = sizeof self.listenAddress;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&self.listenAddress), &listenLength);
    // Error messages go to ErrorLog, which logs the answers the library gives itself.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
    if (MHD_is_feature_supported(MHD_FEATURE_EPOLL) == MHD_YES) flags |= MHD_USE_EPOLL;
    // On the loopback interface every client has the same address.
    const unsigned perHost = loopbackOnly ? 0 : kConnectionsPerHost;
    const MHD_AcceptPolicyCallback policy = self.options.ownUserOnly ? &AcceptOwnUserOnly : nullptr;
    self.daemon = MHD_start_daemon(flags, 0, policy, &self.listenAddress, &Impl::Answer, &self,
                                   MHD_OPTION_LISTEN_SOCKET, fd,
                                   MHD_OPTION_THREAD_POOL_SIZE, kThreads,
                                   MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr,
                                   MHD_OPTION_URI_LOG_CALLBACK, &Impl::StartRequest, &self,
                                   MHD_OPTION_EXTERNAL_LOGGER, &Impl::ErrorLog, &self,
                                   MHD_OPTION_NOTIFY_COMPLETED, &Impl::EndRequest, &self,
                                   MHD_OPTION_NOTIFY_CONNECTION, &Impl::Connection, &self,
                                   MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit(),
                                   MHD_OPTION_PER_IP_CONNECTION_LIMIT, perHost,
                                   MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                                   MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
                                   MHD_OPTION_END);
    if (!self.daemon) {
        ::close(fd);
        throw std::runtime_error("cannot start the web server on " + self.options.bindAddress);
    }
    const auto* info = MHD_get_daemon_info(self.daemon, MHD_DAEMON_INFO_BIND_PORT);
    if (info && info->port != 0) {
        self.port = info->port;
    } else {
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            self.port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                          : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    }
    self.watch = std::thread([&self] { self.Watch(); });
    self.base = "http://" + host + ":" + std::to_string(self.port) + self.options.prefix;
}

TSiteServer::~TSiteServer() {
    if (!impl_) return;
    {
        std::lock_guard lock(impl_->watchMutex);
        impl_->stopping = true;
    }
    impl_->watchWake.notify_all();
    if (impl_->watch.joinable()) impl_->watch.join();
    if (impl_->daemon) MHD_stop_daemon(impl_->daemon);
}

const std::string& TSiteServer::base() const { return impl_->base; }

int TSiteServer::port() const { return impl_->port; }

std::string TSiteServer::HomeAddress(std::size_t presentation) const {
    const auto path = impl_->catalog->HomePath(presentation);
    return "http://" + impl_->base.substr(7, impl_->base.size() - 7 - impl_->options.prefix.size()) + path;
}

std::string TSiteServer::ShellAddress(std::size_t presentation) const {
    const auto path = impl_->catalog->ShellPath(presentation);
    return "http://" + impl_->base.substr(7, impl_->base.size() - 7 - impl_->options.prefix.size()) + path;
}

std::chrono::steady_clock::time_point TSiteServer::lastRequest() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(impl_->lastRequest.load()));
}

}  // namespace quillora
