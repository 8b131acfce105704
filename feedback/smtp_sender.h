// Sends one feedback mail through an SMTP server with libcurl. The exchange
// is blocking and meant for a worker thread; it reports its progress as the
// log lines the sending dialog shows, and can be cancelled from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "feedback/mail_requests.h"

namespace quillora {

inline constexpr const char* kSmtpSignOn = "Quillora";
inline constexpr const char* kNoMailServerMessage = "没有在编译选项指定邮件服务器";
// The one body line of a mail that carries the data file as an attachment.
inline constexpr const char* kAttachmentModeBody = "Quillora 的数据";

enum class SmtpOutcome {
    Sent,       // the server accepted the mail
    NoServer,   // the presentation names no server; nothing was tried
    Failed,     // a step failed; `error` says which and why
    Cancelled,  // stopped by Cancel()
};

struct SmtpSendResult {
    SmtpOutcome outcome = SmtpOutcome::Failed;
    std::string error;  // for NoServer and Failed: the text to show the visitor
    // Cancelled after the whole message had gone out, while the server's
    // answer was awaited: the server has the mail and may still deliver it.
    bool mayBeDelivered = false;
};

// Server text "host", "host:port", "[v6]" or "[v6]:port"; port 25 unless given.
struct SmtpServerAddress {
    std::string host;  // as written, brackets of an IPv6 literal kept
    unsigned port = 25;
};
// False when the text is empty or holds anything that is not part of a
// host name or address (so nothing of it can change the URL given to curl).
bool ParseSmtpServer(const std::string& text, SmtpServerAddress& out);

// How long a server may keep the dialog waiting when nobody presses Cancel.
struct SmtpTimeLimits {
    long connectSeconds = 30;   // to open the connection
    long responseSeconds = 60;  // for each answer, the one to the message's final dot among them
    // While the message goes out: a server that has taken less than one byte
    // a second for this long has stopped reading. Any link a mail could go
    // over moves far more; a busy server that reads at all keeps it going.
    long stalledUploadSeconds = 30;
};

class TSmtpSender {
public:
    using LogSink = std::function<void(const std::string& line)>;

    // The sink is called on the sending thread, once per finished log line.
    explicit TSmtpSender(LogSink sink, SmtpTimeLimits limits = {});
    TSmtpSender(const TSmtpSender&) = delete;
    TSmtpSender& operator=(const TSmtpSender&) = delete;

    // Connects, sends and quits. Blocks until done, failed or cancelled.
    // After a failure that is not the server's refusal (a time limit passed,
    // the connection broke) the connection is cut without QUIT: a server
    // that did not answer before would only keep the dialog waiting again.
    // STARTTLS is used when the server offers it. When the server's
    // certificate does not verify, a second connection goes on encrypted
    // without verification and the connect step's line says so.
    SmtpSendResult Send(const SmtpSendRequest& request);

    // Stops a running Send at once (thread-safe; also before Send starts):
    // the connection is cut, so no further byte reaches the server, and
    // Send returns Cancelled without waiting for any answer.
    void Cancel();

    // What Cancel reaches of a running exchange; curl's callbacks keep it
    // up to date from the sending thread.
    struct Connection {
        std::mutex mutex;
        void* multi = nullptr;  // the running CURLM, for Cancel's wake-up
        int socket = -1;        // the open connection, for Cancel's cut
        std::atomic<bool> cancelled{false};
    };

private:
    void Log(const std::string& line) { sink_(line); }
    struct Attempt;
    // One connection's exchange. `report` runs once it has ended, before
    // the connection is let go (for a sent mail, letting go says QUIT).
    void Exchange(const SmtpSendRequest& request, const SmtpServerAddress& address, const std::string& data,
                  Attempt& attempt, const std::function<void(const Attempt&)>& report);

    // Shuts the open connection down, so that nothing more is sent or awaited on it.
    void CutConnection();

    LogSink sink_;
    SmtpTimeLimits limits_;
    Connection connection_;
};

}  // namespace quillora
