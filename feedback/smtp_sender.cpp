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
constexpr const char* kAbortedSuffix = " - 已放弃";
// Abort after the message's last byte: the server may already hold it.
constexpr const char* kMayBeDeliveredNote = " (邮件已全部发出，服务器仍可能投递)";
// A server certificate that does not verify: the mail still goes encrypted,
// as mail relays do, rather than in clear text or not at all.
constexpr const char* kUnverifiedNote = " (服务器证书未能验证，已加密传送但未验证服务器身份: ";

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

// What curl's callbacks learn of one exchange, on the sending thread.
struct Transfer {
    TSmtpSender::Connection* connection = nullptr;
    std::function<void()> onMailStart;
    bool mailStarted = false;   // MAIL FROM went out: the connect request has succeeded
    bool messageSent = false;   // every byte of the message went out
    std::string lastRefusal;    // the last reply with a 4xx or 5xx code
    // The message's own end: curl's MIME message closes with its boundary
    // line, found in the message's headers; `sentTail` holds its last bytes.
    std::string sentHead;
    std::string closingLine;
    std::string sentTail;
};

// Follows the message's bytes as they go out, to learn when the last one
// has gone: from then on only the final dot and the server's answer are
// left, and an abort may come after the server already has the mail.
void WatchMessageBytes(Transfer& transfer, std::string_view bytes) {
    if (transfer.closingLine.empty()) {
        constexpr std::size_t kHeadLimit = 16384;  // the boundary is in the first headers
        if (transfer.sentHead.size() < kHeadLimit) transfer.sentHead.append(bytes.substr(0, kHeadLimit));
        const auto at = transfer.sentHead.find("boundary=");
        if (at == std::string::npos) return;
        std::size_t start = at + 9;
        if (start < transfer.sentHead.size() && transfer.sentHead[start] == '"') ++start;
        const auto end = transfer.sentHead.find_first_of("\"\r\n; ", start);
        if (end == std::string::npos) return;  // the rest comes with the next bytes
        transfer.closingLine = "\r\n--" + transfer.sentHead.substr(start, end - start) + "--\r\n";
        transfer.sentHead.clear();
    }
    transfer.sentTail.append(bytes);
    if (transfer.sentTail.size() > transfer.closingLine.size())
        transfer.sentTail.erase(0, transfer.sentTail.size() - transfer.closingLine.size());
    transfer.messageSent = transfer.sentTail == transfer.closingLine;
}

// Watches the protocol through curl's trace: the first MAIL FROM shows
// that the connect request (greeting, EHLO, STARTTLS) has succeeded.
int TraceCallback(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view text(data, size);
    if (type == CURLINFO_HEADER_OUT && !transfer->mailStarted && StartsWithNoCase(text, "MAIL FROM")) {
        transfer->mailStarted = true;
        transfer->onMailStart();
    } else if (type == CURLINFO_HEADER_IN && !text.empty() && (text[0] == '4' || text[0] == '5')) {
        transfer->lastRefusal = TrimLineEnd(std::string(text));
    } else if (type == CURLINFO_DATA_OUT) {
        WatchMessageBytes(*transfer, text);
    }
    return 0;
}

// Called by curl all through the exchange, also while it waits for a
// reply: a non-zero answer ends the transfer with the connection closed,
// where letting it go would end the message and wait for the server.
int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->connection->cancelled ? 1 : 0;
}

// The connection's socket, so that an abort can cut it from the window's
// thread: curl would otherwise say QUIT on it and wait for a server that
// may never answer.
int RecordSocket(void* user, curl_socket_t fd, curlsocktype) {
    auto* connection = static_cast<Transfer*>(user)->connection;
    std::lock_guard lock(connection->mutex);
    if (connection->cancelled) return CURL_SOCKOPT_ERROR;
    connection->socket = fd;
    return CURL_SOCKOPT_OK;
}

// Closed under the lock, so that Cancel never cuts a number the system
// has meanwhile given to another file.
int ForgetSocket(void* user, curl_socket_t fd) {
    auto* connection = static_cast<Transfer*>(user)->connection;
    std::lock_guard lock(connection->mutex);
    if (connection->socket == fd) connection->socket = -1;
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

TSmtpSender::TSmtpSender(LogSink sink, SmtpTimeLimits limits) : sink_(std::move(sink)), limits_(limits) {
    InitCurlOnce();
}

void TSmtpSender::CutConnection() {
    std::lock_guard lock(connection_.mutex);
    if (connection_.socket >= 0) shutdown(connection_.socket, SHUT_RDWR);
}

void TSmtpSender::Cancel() {
    connection_.cancelled = true;
    // Cut first: the sending thread may be inside curl, waiting for a reply.
    CutConnection();
    std::lock_guard lock(connection_.mutex);
    if (connection_.multi) curl_multi_wakeup(static_cast<CURLM*>(connection_.multi));
}

struct TSmtpSender::Attempt {
    bool verifyPeer = true;
    std::string connectedLine;  // the connect step's result line
    CURLcode code = CURLE_OK;
    bool done = false;          // curl finished the transfer (with `code`)
    long reply = 0;             // the server's last reply code
    Transfer transfer;
    std::string errorText;
};

void TSmtpSender::Exchange(const SmtpSendRequest& request, const SmtpServerAddress& address, const std::string& data,
                           Attempt& attempt, const std::function<void(const Attempt&)>& report) {
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        attempt.code = CURLE_FAILED_INIT;
        attempt.done = true;
        report(attempt);
        return;
    }
    CURL* e = easy.get();

    // The URL's path is the name curl sends with EHLO (and HELO).
    const std::string url = "smtp://" + address.host + ":" + std::to_string(address.port) + "/" + kSmtpSignOn;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    if (!attempt.verifyPeer) {
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A server that stops answering must not hold the dialog for ever; abort
    // ends the wait at once, these bound it when nobody presses the button.
    // The response limit covers the commands and the answer to the final dot,
    // the low-speed limit the message itself, which curl sends as a transfer.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, limits_.connectSeconds);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, limits_.responseSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, limits_.stalledUploadSeconds);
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
    const std::string fileName = FileNameOf(request.dataFilePath);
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

    Transfer& transfer = attempt.transfer;
    transfer.connection = &connection_;
    transfer.onMailStart = [this, &attempt] {
        Log(attempt.connectedLine);
        Log(kSendStep);
    };
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, TraceCallback);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, RecordSocket);
    curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, ForgetSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, &transfer);

    CURLM* multi = curl_multi_init();
    if (!multi) {
        attempt.code = CURLE_FAILED_INIT;
        attempt.done = true;
        report(attempt);
        return;
    }
    {
        std::lock_guard lock(connection_.mutex);
        connection_.multi = multi;
    }
    curl_multi_add_handle(multi, e);
    // After Cancel, the next perform lets the progress callback end the
    // transfer; a few rounds more are allowed before the handle is simply
    // taken away (its connection is cut by then).
    int roundsAfterCancel = 0;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            attempt.code = CURLE_FAILED_INIT;
            attempt.done = true;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                attempt.code = message->data.result;
                attempt.done = true;
            }
        }
        if (attempt.done || running == 0) break;
        if (connection_.cancelled && ++roundsAfterCancel > 3) break;
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &attempt.reply);
    attempt.errorText = errorText;
    // A transfer that failed while the server was silent (no answer to the
    // final dot in time) leaves its connection open in the cache, and
    // letting it go would say QUIT and wait the full response time again.
    // Cut, the QUIT fails at once. A server that refused (4xx, 5xx) answers
    // and is told QUIT as usual.
    if (attempt.done && attempt.code != CURLE_OK && attempt.reply < 400) CutConnection();
    // Removing a transfer that has not finished closes its connection
    // without QUIT; a finished one stays in the multi handle's cache, and
    // cleaning that up sends QUIT.
    curl_multi_remove_handle(multi, e);
    report(attempt);
    {
        std::lock_guard lock(connection_.mutex);
        connection_.multi = nullptr;
    }
    curl_multi_cleanup(multi);
}

SmtpSendResult TSmtpSender::Send(const SmtpSendRequest& request) {
    auto fail = [](std::string error) { return SmtpSendResult{SmtpOutcome::Failed, std::move(error), false}; };
    if (request.server.empty()) return {SmtpOutcome::NoServer, kNoMailServerMessage, false};
    SmtpServerAddress address;
    if (!ParseSmtpServer(request.server, address)) return fail("邮件服务器名称无效: " + StripLineBreaks(request.server));
    if (request.recipient.empty() || !IsSafeAddress(request.recipient))
        return fail("收件人地址无效: " + StripLineBreaks(request.recipient));
    if (!IsSafeAddress(request.from)) return fail("发件人地址无效: " + StripLineBreaks(request.from));
    if (request.attachmentMode && !IsSafeFileName(FileNameOf(request.dataFilePath))) return fail("数据文件名无效");
    std::string data;
    if (!ReadWholeFile(request.dataFilePath, data)) return fail("无法读取数据文件 " + request.dataFilePath);
    if (connection_.cancelled) return {SmtpOutcome::Cancelled, {}, false};

    const std::string connectLine = kConnectStep + address.host;
    SmtpSendResult result;
    // What the attempt ended with decides the log lines and the result;
    // they are written before the connection goes, so that "连接对话"
    // precedes the QUIT that letting it go sends.
    bool quitting = false;
    bool retryUnverified = false;
    auto report = [&](const Attempt& a) {
        const Transfer& t = a.transfer;
        if (a.code == CURLE_OK && a.done) {
            Log(std::string(kSendStep) + ResultSuffix(0));
            Log(kQuitStep);
            quitting = true;
            result = {SmtpOutcome::Sent, {}, false};
            return;
        }
        if (connection_.cancelled) {
            result = {SmtpOutcome::Cancelled, {}, t.messageSent};
            if (t.messageSent) Log(std::string(kSendStep) + kAbortedSuffix + kMayBeDeliveredNote);
            else Log((t.mailStarted ? std::string(kSendStep) : connectLine) + kAbortedSuffix);
            return;
        }
        // Verification failed at STARTTLS, before any command of the mail:
        // the caller tries again without it and nothing is logged yet.
        if (a.verifyPeer && a.code == CURLE_PEER_FAILED_VERIFICATION && !t.mailStarted) {
            retryUnverified = true;
            return;
        }
        // A refusal by the server is told by its reply code, anything else
        // by curl's own error number.
        const bool serverRefused = a.reply >= 400;
        const long shownCode = serverRefused ? a.reply : static_cast<long>(a.code);
        const std::string detail = serverRefused && !t.lastRefusal.empty()
                                       ? t.lastRefusal
                                       : (!a.errorText.empty() ? a.errorText : curl_easy_strerror(a.code));
        const std::string failedLine = (t.mailStarted ? std::string(kSendStep) : connectLine) + ResultSuffix(shownCode);
        Log(failedLine);
        if (t.mailStarted && serverRefused) {
            Log(kQuitStep);
            quitting = true;
        }
        result = fail(failedLine + " (" + TrimLineEnd(detail) + ")");
    };

    Log(connectLine);
    Attempt verified;
    verified.connectedLine = connectLine + ResultSuffix(0);
    Exchange(request, address, data, verified, report);
    if (retryUnverified && connection_.cancelled) {
        Log(connectLine + kAbortedSuffix);
        return {SmtpOutcome::Cancelled, {}, false};
    }
    if (retryUnverified) {
        Attempt unverified;
        unverified.verifyPeer = false;
        unverified.connectedLine = connectLine + ResultSuffix(0) + kUnverifiedNote +
                                   TrimLineEnd(verified.errorText.empty() ? curl_easy_strerror(verified.code)
                                                                          : verified.errorText) +
                                   ")";
        Exchange(request, address, data, unverified, report);
    }
    if (quitting) Log(std::string(kQuitStep) + ResultSuffix(0));
    return result;
}

}  // namespace quillora
