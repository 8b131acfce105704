#include "feedback/smtp_sender.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "feedback/mail_text.h"

namespace quillora {

namespace {

constexpr const char* kConnectStep = "连接到 ";
constexpr const char* kSendStep = "发送数据";
constexpr const char* kQuitStep = "连接对话";
// A server that stops answering must not hold the dialog for ever; abort
// ends the wait at once, these bound it when nobody presses the button.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kResponseTimeoutSeconds = 60;

void InitCurlOnce() {
    // curl_global_init is not safe to race with other threads' first use.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string ResultSuffix(long code) {
    return code == 0 ? std::string(" - OK") : " - 错误，代码 " + std::to_string(code);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string TrimLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Addresses are refused, not repaired, when they hold a control character
// (CR and LF above all) or an angle bracket: they go into the RCPT TO and
// MAIL FROM commands and the To and From headers, where such a character
// would end the command or header and let the rest add its own. A repaired
// address would be a different address, so the data could reach someone
// else without anybody noticing; a refusal tells the visitor instead.
bool IsSafeAddress(std::string_view address) {
    for (const unsigned char c : address)
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>') return false;
    return true;
}

// The attachment's name goes into a quoted header parameter. Our data files
// have plain generated names, so anything unusual is refused.
bool IsSafeFileName(std::string_view name) {
    if (name.empty()) return false;
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') return false;
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Watches the protocol through curl's trace: the first MAIL FROM shows
// that the connect request (greeting, EHLO, STARTTLS) has succeeded.
struct Trace {
    std::function<void()> onMailStart;
    bool mailStarted = false;
    std::string lastRefusal;  // the last reply with a 4xx or 5xx code
};

int TraceCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* trace = static_cast<Trace*>(user);
    const std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT && !trace->mailStarted && StartsWithNoCase(text, "MAIL FROM")) {
        trace->mailStarted = true;
        trace->onMailStart();
    } else if (type == CURLINFO_HEADER_IN && !text.empty() && (text[0] == '4' || text[0] == '5')) {
        trace->lastRefusal = TrimLineEnd(std::string(text));
    }
    return 0;
}

// The connection's socket, so that an abort can cut it: curl would
// otherwise say QUIT on it and wait for a server that may never answer.
int RecordSocket(void* user, curl_socket_t fd, curlsocktype) {
    *static_cast<curl_socket_t*>(user) = fd;
    return CURL_SOCKOPT_OK;
}

int ForgetSocket(void* user, curl_socket_t fd) {
    auto* recorded = static_cast<curl_socket_t*>(user);
    if (*recorded == fd) *recorded = CURL_SOCKET_BAD;
    return close(fd);
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

bool ParseSmtpServer(const std::string& text, SmtpServerAddress& out) {
    std::string host = text;
    std::string port;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos) return false;
        const std::string rest = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
        for (const char c : host.substr(1, host.size() - 2))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        if (host.size() < 3) return false;
    } else {
        const auto colon = host.find(':');
        if (colon != std::string::npos) {
            port = host.substr(colon + 1);
            host = host.substr(0, colon);
        }
        if (host.empty()) return false;
        for (const char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return false;
    }
    unsigned number = 25;
    if (!port.empty() || text.back() == ':') {
        if (port.empty() || port.size() > 5) return false;
        number = 0;
        for (const char c : port) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number == 0 || number > 65535) return false;
    }
    out.host = host;
    out.port = number;
    return true;
}

TSmtpSender::TSmtpSender(LogSink sink) : sink_(std::move(sink)) { InitCurlOnce(); }

void TSmtpSender::Cancel() {
    cancelled_ = true;
    std::lock_guard lock(multiMutex_);
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

SmtpSendResult TSmtpSender::Send(const SmtpSendRequest& request) {
    auto fail = [](std::string error) { return SmtpSendResult{SmtpOutcome::Failed, std::move(error)}; };
    if (request.server.empty()) return {SmtpOutcome::NoServer, kNoMailServerMessage};
    SmtpServerAddress address;
    if (!ParseSmtpServer(request.server, address)) return fail("邮件服务器名称无效: " + StripLineBreaks(request.server));
    if (request.recipient.empty() || !IsSafeAddress(request.recipient))
        return fail("收件人地址无效: " + StripLineBreaks(request.recipient));
    if (!IsSafeAddress(request.from)) return fail("发件人地址无效: " + StripLineBreaks(request.from));
    const std::string fileName = FileNameOf(request.dataFilePath);
    if (request.attachmentMode && !IsSafeFileName(fileName)) return fail("数据文件名无效");
    std::string data;
    if (!ReadWholeFile(request.dataFilePath, data)) return fail("无法读取数据文件 " + request.dataFilePath);
    if (cancelled_) return {SmtpOutcome::Cancelled, {}};

    // What curl's callbacks reach lives longer than the handle.
    const std::string connectLine = kConnectStep + address.host;
    Trace trace;
    curl_socket_t socketFd = CURL_SOCKET_BAD;
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail("libcurl 初始化失败");
    CURL* e = easy.get();

    // The URL's path is the name curl sends with EHLO (and HELO).
    const std::string url = "smtp://" + address.host + ":" + std::to_string(address.port) + "/" + kSmtpSignOn;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, request.from.c_str());

    std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, request.recipient.c_str()));
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, recipients.get());

    // The caption is the window's own title: line breaks are stripped rather
    // than refused, since the subject stays meaningful without them.
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto addHeader = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            headers.release();
            headers.reset(grown);
        }
    };
    addHeader("Date: " + MailDate(std::time(nullptr)));
    if (!request.from.empty()) addHeader("From: " + request.from);
    addHeader("To: " + request.recipient);
    addHeader("Subject: " + EncodeHeaderText(SmtpSubjectFromCaption(request.windowCaption)));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    // Texts here are UTF-8, so the body declares that. Quoted-printable
    // keeps every byte of the data file, also of an enciphered one.
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(e));
    curl_mimepart* text = curl_mime_addpart(mime.get());
    if (request.attachmentMode) {
        curl_mime_data(text, (std::string(kAttachmentModeBody) + "\r\n").c_str(), CURL_ZERO_TERMINATED);
    } else {
        curl_mime_data(text, data.data(), data.size());
    }
    curl_mime_type(text, "text/plain; charset=utf-8");
    curl_mime_encoder(text, "quoted-printable");
    if (request.attachmentMode) {
        curl_mimepart* file = curl_mime_addpart(mime.get());
        curl_mime_data(file, data.data(), data.size());
        curl_mime_filename(file, fileName.c_str());
        curl_mime_type(file, "application/octet-stream");
        curl_mime_encoder(file, "base64");
    }
    curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());

    trace.onMailStart = [this, &connectLine] {
        Log(connectLine + ResultSuffix(0));
        Log(kSendStep);
    };
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, TraceCallback);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &trace);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, RecordSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &socketFd);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, ForgetSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &socketFd);

    Log(connectLine);
    CURLM* multi = curl_multi_init();
    if (!multi) return fail("libcurl 初始化失败");
    {
        std::lock_guard lock(multiMutex_);
        multi_ = multi;
    }
    curl_multi_add_handle(multi, e);
    CURLcode code = CURLE_OK;
    bool done = false;
    while (!cancelled_) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            done = true;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    const bool cancelled = cancelled_ && !done;
    if (cancelled && socketFd != CURL_SOCKET_BAD) shutdown(socketFd, SHUT_RDWR);
    long reply = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply);
    // Removing a transfer that has not finished closes its connection
    // without QUIT; a finished one stays in the multi handle's cache, and
    // cleaning that up sends QUIT.
    curl_multi_remove_handle(multi, e);
    auto finish = [&] {
        {
            std::lock_guard lock(multiMutex_);
            multi_ = nullptr;
        }
        curl_multi_cleanup(multi);
    };
    if (cancelled) {
        finish();
        return {SmtpOutcome::Cancelled, {}};
    }
    if (code == CURLE_OK) {
        Log(std::string(kSendStep) + ResultSuffix(0));
        Log(kQuitStep);
        finish();
        Log(std::string(kQuitStep) + ResultSuffix(0));
        return {SmtpOutcome::Sent, {}};
    }
    // A refusal by the server is told by its reply code, anything else by
    // curl's own error number.
    const bool serverRefused = reply >= 400;
    const long shownCode = serverRefused ? reply : static_cast<long>(code);
    const std::string detail =
        serverRefused && !trace.lastRefusal.empty() ? trace.lastRefusal
                                                  : (errorText[0] ? std::string(errorText) : curl_easy_strerror(code));
    const std::string failedLine = (trace.mailStarted ? std::string(kSendStep) : connectLine) + ResultSuffix(shownCode);
    Log(failedLine);
    if (trace.mailStarted) {
        Log(kQuitStep);
        finish();
        Log(std::string(kQuitStep) + ResultSuffix(0));
    } else {
        finish();
    }
    return fail(failedLine + " (" + TrimLineEnd(detail) + ")");
}

}  // namespace quillora
