// The SMTP sender against a real SMTP server on 127.0.0.1 (aiosmtpd, run
// by tests/tools/smtp_sink.py as a child of the test), and against a small
// server in the test that gets stuck in the middle of a mail.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <curl/curl.h>

#include "feedback/mail_text.h"
#include "feedback/smtp_sender.h"
#include "support/test_support.h"

extern char** environ;

namespace quillora {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) { return test::readText(path.string()); }

// The sink server as a child process; killed when the fixture goes.
class SmtpSink {
public:
    explicit SmtpSink(const fs::path& folder, std::vector<std::string> extra = {}) : folder_(folder) {
        const std::string script = std::string(QUILLORA_SOURCE_DIR) + "/tests/tools/smtp_sink.py";
        std::vector<std::string> args = {"/usr/bin/python3", script, folder.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        // Polled with a limit: the server writes its port once it listens.
        for (int i = 0; i < 300 && pid_ > 0 && !fs::exists(folder / "port"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        port_ = fs::exists(folder / "port") ? std::stoi(ReadText(folder / "port")) : 0;
    }
    ~SmtpSink() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // The folders of the messages received so far, in arrival order.
    std::vector<fs::path> messages() const {
        std::vector<fs::path> found;
        for (int n = 1; fs::exists(folder_ / ("msg-" + std::to_string(n))); ++n)
            found.push_back(folder_ / ("msg-" + std::to_string(n)));
        return found;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
};

class SmtpSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_.path() / "sink");
        sink_ = std::make_unique<SmtpSink>(temp_.path() / "sink");
        ASSERT_NE(sink_->port(), 0) << "the test SMTP server (python3-aiosmtpd) did not start";
    }

    SmtpSendRequest Request(const std::string& fileName, const std::string& content) {
        const std::string path = temp_.file(fileName);
        test::writeFile(path, content);
        SmtpSendRequest request;
        request.dataFilePath = path;
        request.recipient = "orders@example.com";
        request.from = "shop@example.com";
        request.windowCaption = "Quillora - C:\\site\\order.htm";
        request.server = sink_->server();
        return request;
    }

    SmtpSendResult Send(const SmtpSendRequest& request) {
        TSmtpSender sender([this](const std::string& line) { log_.push_back(line); });
        return sender.Send(request);
    }

    test::TempDir temp_;
    std::unique_ptr<SmtpSink> sink_;
    std::vector<std::string> log_;
};

const std::string kData = "a=1\r\nb=x y\r\n名字=张三\r\nPresentationFileName=demo\r\n";
const std::vector<std::string> kSuccessLog = {"连接到 127.0.0.1", "连接到 127.0.0.1 - OK", "发送数据",
                                              "发送数据 - OK",    "连接对话",               "连接对话 - OK"};

TEST_F(SmtpSenderTest, AttachmentModeSendsTheDataFileAsAttachment) {
    auto request = Request("12345678.qld", kData);
    const auto result = Send(request);
    ASSERT_EQ(result.outcome, SmtpOutcome::Sent) << result.error;
    EXPECT_EQ(log_, kSuccessLog);
    const auto messages = sink_->messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& m = messages[0];
    EXPECT_EQ(ReadText(m / "helo"), "Quillora");
    EXPECT_EQ(ReadText(m / "mail_from"), "shop@example.com");
    EXPECT_EQ(ReadText(m / "rcpt_tos"), "orders@example.com");
    EXPECT_EQ(ReadText(m / "to"), "orders@example.com");
    EXPECT_EQ(ReadText(m / "from"), "shop@example.com");
    EXPECT_EQ(ReadText(m / "subject"), "order.htm 来自 Quillora");
    const std::string names = ReadText(m / "header_names");
    EXPECT_NE(names.find("Date"), std::string::npos) << names;
    EXPECT_EQ(ReadText(m / "body"), "Quillora 的数据\r\n");
    EXPECT_EQ(ReadText(m / "attachments" / "12345678.qld"), kData);
    EXPECT_NE(ReadText(m / "raw.eml").find("Content-Transfer-Encoding: base64"), std::string::npos);
}

TEST_F(SmtpSenderTest, InlineModeSendsTheDataLinesAsBodyWithoutAttachment) {
    auto request = Request("87654321.qld", kData);
    request.attachmentMode = false;
    const auto result = Send(request);
    ASSERT_EQ(result.outcome, SmtpOutcome::Sent) << result.error;
    EXPECT_EQ(log_, kSuccessLog);
    ASSERT_EQ(sink_->messages().size(), 1u);
    const auto m = sink_->messages()[0];
    EXPECT_EQ(ReadText(m / "body"), kData);
    EXPECT_TRUE(fs::is_empty(m / "attachments"));
}

// An enciphered data file has arbitrary bytes: inline, the body still
// carries each of them, so the recipient can decipher it.
TEST_F(SmtpSenderTest, InlineModeKeepsEveryByteOfABinaryFile) {
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    binary += "\r\n.\r\n..\n\r";
    auto request = Request("11111111.qle", binary);
    request.attachmentMode = false;
    ASSERT_EQ(Send(request).outcome, SmtpOutcome::Sent);
    ASSERT_EQ(sink_->messages().size(), 1u);
    EXPECT_EQ(ReadText(sink_->messages()[0] / "body"), binary);
}

TEST_F(SmtpSenderTest, TwoSendsReachOnlyTheirOwnRecipientWithTheirOwnFile) {
    auto first = Request("11111111.qld", "first=1\r\n");
    first.recipient = "one@example.com";
    auto second = Request("22222222.qld", "second=2\r\n");
    second.recipient = "two@example.com";
    ASSERT_EQ(Send(first).outcome, SmtpOutcome::Sent);
    ASSERT_EQ(Send(second).outcome, SmtpOutcome::Sent);
    const auto messages = sink_->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(ReadText(messages[0] / "rcpt_tos"), "one@example.com");
    EXPECT_EQ(ReadText(messages[1] / "rcpt_tos"), "two@example.com");
    EXPECT_EQ(ReadText(messages[1] / "attachments" / "22222222.qld"), "second=2\r\n");
    EXPECT_FALSE(fs::exists(messages[1] / "attachments" / "11111111.qld"));
}

TEST_F(SmtpSenderTest, RefusedRecipientIsAFailureWithTheFailingStep) {
    auto request = Request("12345678.qld", kData);
    request.recipient = "refuse@example.com";
    const auto result = Send(request);
    EXPECT_EQ(result.outcome, SmtpOutcome::Failed);
    EXPECT_EQ(result.error.rfind("发送数据 - 错误，代码 550", 0), 0u) << result.error;
    EXPECT_NE(result.error.find("mailbox unavailable"), std::string::npos) << result.error;
    const std::vector<std::string> expected = {"连接到 127.0.0.1", "连接到 127.0.0.1 - OK", "发送数据",
                                               "发送数据 - 错误，代码 550", "连接对话", "连接对话 - OK"};
    EXPECT_EQ(log_, expected);
    EXPECT_TRUE(sink_->messages().empty());
}

TEST_F(SmtpSenderTest, ServerClosingTheConnectionIsAFailureOfTheSendStep) {
    auto request = Request("12345678.qld", kData);
    request.recipient = "drop@example.com";
    const auto result = Send(request);
    EXPECT_EQ(result.outcome, SmtpOutcome::Failed);
    ASSERT_GE(log_.size(), 4u);
    EXPECT_EQ(log_[1], "连接到 127.0.0.1 - OK");
    EXPECT_EQ(log_[3].rfind("发送数据 - 错误，代码 ", 0), 0u) << log_[3];
    EXPECT_EQ(result.error.rfind(log_[3], 0), 0u) << result.error;
    EXPECT_TRUE(sink_->messages().empty());
}

// A port where nobody listens: the connect step fails and nothing else runs.
TEST_F(SmtpSenderTest, ClosedPortIsAFailureOfTheConnectStep) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);  // the port is free again, and nobody listens on it
    auto request = Request("12345678.qld", kData);
    request.server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const auto result = Send(request);
    EXPECT_EQ(result.outcome, SmtpOutcome::Failed);
    const std::string failed = "连接到 127.0.0.1 - 错误，代码 " + std::to_string(CURLE_COULDNT_CONNECT);
    EXPECT_EQ(log_, (std::vector<std::string>{"连接到 127.0.0.1", failed}));
    EXPECT_EQ(result.error.rfind(failed, 0), 0u) << result.error;
}

// A server that accepts the connection and never says a word: Cancel ends
// the exchange at once.
TEST_F(SmtpSenderTest, CancelStopsAnExchangeWithASilentServer) {
    const int silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t length = sizeof address;
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);

    auto request = Request("12345678.qld", kData);
    request.server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    TSmtpSender sender([&](const std::string&) {
        std::lock_guard lock(mutex);
        started = true;
        changed.notify_all();
    });
    SmtpSendResult result;
    std::thread worker([&] { result = sender.Send(request); });
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return started; });
    }
    sender.Cancel();
    worker.join();
    close(silent);
    EXPECT_EQ(result.outcome, SmtpOutcome::Cancelled);
}

// Abort while the server holds back its answer, before DATA or after the
// whole message: the connection is cut at once (the server sees it close
// while it still stalls, long before any time limit of the client), no
// mail arrives, and the log says which step was given up, and after the
// whole message that the server may still deliver it.
TEST_F(SmtpSenderTest, AbortCutsTheConnectionWhileTheServerStalls) {
    struct Case {
        const char* recipient;
        const char* stalled;
        const char* closed;
        std::string lastLine;
        bool mayBeDelivered;
    } cases[] = {
        {"stall@example.com", "stalled-rcpt", "closed-rcpt", "发送数据 - 已放弃", false},
        {"slow@example.com", "stalled-data", "closed-data", "发送数据 - 已放弃 (邮件已全部发出，服务器仍可能投递)", true},
    };
    const fs::path folder = temp_.path() / "sink";
    // Polled with a limit far below the client's own time limits.
    const auto appears = [](const fs::path& path) {
        for (int i = 0; i < 400 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(path);
    };
    for (const auto& c : cases) {
        auto request = Request("12345678.qld", kData);
        request.recipient = c.recipient;
        std::mutex mutex;
        std::vector<std::string> log;
        TSmtpSender sender([&](const std::string& line) {
            std::lock_guard lock(mutex);
            log.push_back(line);
        });
        SmtpSendResult result;
        std::thread worker([&] { result = sender.Send(request); });
        const bool stalled = appears(folder / c.stalled);
        sender.Cancel();
        const bool closed = appears(folder / c.closed);
        worker.join();
        ASSERT_TRUE(stalled) << c.recipient;
        EXPECT_TRUE(closed) << c.recipient;
        EXPECT_EQ(result.outcome, SmtpOutcome::Cancelled) << c.recipient;
        EXPECT_EQ(result.mayBeDelivered, c.mayBeDelivered) << c.recipient;
        EXPECT_EQ(log, (std::vector<std::string>{"连接到 127.0.0.1", "连接到 127.0.0.1 - OK", "发送数据", c.lastLine}));
    }
    EXPECT_TRUE(sink_->messages().empty());
}

TEST_F(SmtpSenderTest, LineBreaksInCaptionAddNoHeader) {
    auto request = Request("12345678.qld", kData);
    request.windowCaption = "Shop\r\nBcc: evil@example.com\r\nX-Injected: 1";
    ASSERT_EQ(Send(request).outcome, SmtpOutcome::Sent);
    ASSERT_EQ(sink_->messages().size(), 1u);
    const auto m = sink_->messages()[0];
    const std::string names = ReadText(m / "header_names");
    EXPECT_EQ(names.find("Bcc"), std::string::npos) << names;
    EXPECT_EQ(names.find("X-Injected"), std::string::npos) << names;
    EXPECT_EQ(ReadText(m / "rcpt_tos"), "orders@example.com");
    EXPECT_EQ(ReadText(m / "subject"), " 1 来自 Quillora");
}

TEST_F(SmtpSenderTest, AddressesWithLineBreaksAreRefusedAndNothingIsSent) {
    struct Case {
        std::string recipient, from;
    } cases[] = {
        {"orders@example.com\r\nRCPT TO:<evil@example.com>", "shop@example.com"},
        {"orders@example.com\nBcc: evil@example.com", "shop@example.com"},
        {"orders@example.com", "shop@example.com\r\nBcc: evil@example.com"},
        {"orders@example.com> NOTIFY=NEVER", "shop@example.com"},
        {"", "shop@example.com"},
    };
    for (const auto& c : cases) {
        auto request = Request("12345678.qld", kData);
        request.recipient = c.recipient;
        request.from = c.from;
        log_.clear();
        const auto result = Send(request);
        EXPECT_EQ(result.outcome, SmtpOutcome::Failed) << c.recipient << " / " << c.from;
        EXPECT_EQ(result.error.find_first_of("\r\n"), std::string::npos);
        EXPECT_TRUE(log_.empty());
    }
    EXPECT_TRUE(sink_->messages().empty());
}

// An SMTP server on 127.0.0.1 that goes along until DATA and then gets
// stuck: after its 354 it reads nothing more, or it reads the whole message
// and never answers the final dot. It keeps every byte it was sent, to tell
// whether a QUIT came after the message.
class StuckServer {
public:
    enum class Stuck { StopsReadingAfter354, NeverAnswersTheDot };

    explicit StuckServer(Stuck how) : how_(how) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        // A small receive buffer, inherited by the connection, so that a
        // server that stops reading stops the client soon.
        const int small = 4096;
        setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 1);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~StuckServer() {
        ClientGone();
        thread_.join();
        close(listener_);
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // The client has given up: a server that stopped reading takes the rest.
    void ClientGone() {
        std::lock_guard lock(mutex_);
        gone_ = true;
        changed_.notify_all();
    }
    // Waits for the connection's end; what came after DATA's 354.
    std::string AfterData() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return ended_; });
        return ended_ ? afterData_ : "(the connection did not end)";
    }

private:
    // Reads what the client sends, for at most `seconds` of silence; false
    // at its end.
    bool Receive(int fd, std::string& into, int seconds) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, seconds * 1000) <= 0) return false;
        char buffer[65536];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    void Serve() {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) return End({});
        const int fd = accept(listener_, nullptr, nullptr);
        const auto say = [fd](const char* line) { send(fd, line, std::strlen(line), MSG_NOSIGNAL); };
        say("220 stuck.example ESMTP\r\n");
        std::string input;
        for (bool data = false; !data;) {
            const auto eol = input.find("\r\n");
            if (eol == std::string::npos) {
                if (!Receive(fd, input, 30)) return End(fd, {});
                continue;
            }
            const std::string command = input.substr(0, 4);
            input.erase(0, eol + 2);
            if (command == "DATA") {
                say("354 go ahead\r\n");
                data = true;
            } else {
                say("250 OK\r\n");
            }
        }
        if (how_ == Stuck::StopsReadingAfter354) {
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::seconds(60), [&] { return gone_; });
        }
        // A client that waits for an answer after the dot gets none; one
        // that gives up closes the connection, and reading ends.
        while (Receive(fd, input, 60)) {}
        End(fd, input);
    }
    void End(int fd, std::string afterData) {
        if (fd >= 0) close(fd);
        std::lock_guard lock(mutex_);
        afterData_ = std::move(afterData);
        ended_ = true;
        changed_.notify_all();
    }
    void End(std::string afterData) { End(-1, std::move(afterData)); }

    Stuck how_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool gone_ = false;
    bool ended_ = false;
    std::string afterData_;
};

// A server that stops reading the message, or never answers its final dot,
// ends the send with a failure of the send step once the time limit for
// that passes, and the connection is cut without a QUIT (whose answer would
// be waited for as long again). The limits are 2 s here; a send that has
// not ended after fifteen times that waits on something else (it took over
// a minute without a limit for a stalled upload) and is cancelled.
TEST(SmtpSenderLimits, AStuckServerEndsTheSendWithoutAQuit) {
    struct Case {
        StuckServer::Stuck how;
        const char* what;
        std::size_t dataBytes;  // enough to fill every buffer on the way
    } cases[] = {
        {StuckServer::Stuck::StopsReadingAfter354, "stops reading after 354", 8u << 20},
        {StuckServer::Stuck::NeverAnswersTheDot, "never answers the dot", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir temp;
        const std::string path = temp.file("12345678.qld");
        test::writeFile(path, std::string(c.dataBytes, 'q'));
        StuckServer server(c.how);
        SmtpSendRequest request;
        request.dataFilePath = path;
        request.recipient = "orders@example.com";
        request.from = "shop@example.com";
        request.windowCaption = "Quillora";
        request.server = server.server();

        SmtpTimeLimits limits;
        limits.responseSeconds = 2;
        limits.stalledUploadSeconds = 2;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> log;
        bool finished = false;
        TSmtpSender sender(
            [&](const std::string& line) {
                std::lock_guard lock(mutex);
                log.push_back(line);
            },
            limits);
        SmtpSendResult result;
        std::thread worker([&] {
            result = sender.Send(request);
            std::lock_guard lock(mutex);
            finished = true;
            changed.notify_all();
        });
        bool endedAlone = false;
        {
            std::unique_lock lock(mutex);
            endedAlone = changed.wait_for(lock, std::chrono::seconds(30), [&] { return finished; });
        }
        if (!endedAlone) sender.Cancel();
        worker.join();
        server.ClientGone();
        const std::string afterData = server.AfterData();

        ASSERT_TRUE(endedAlone) << "the send waited on a stuck server";
        EXPECT_EQ(result.outcome, SmtpOutcome::Failed);
        const std::string failed = "发送数据 - 错误，代码 " + std::to_string(CURLE_OPERATION_TIMEDOUT);
        EXPECT_EQ(result.error.rfind(failed + " (", 0), 0u) << result.error;
        EXPECT_EQ(log, (std::vector<std::string>{"连接到 127.0.0.1", "连接到 127.0.0.1 - OK", "发送数据", failed}));
        EXPECT_EQ(afterData.find("QUIT"), std::string::npos) << afterData.substr(0, 200);
        if (c.how == StuckServer::Stuck::NeverAnswersTheDot) {
            EXPECT_NE(afterData.find("\r\n.\r\n"), std::string::npos) << "the whole message went out";
        }
    }
}

// A server that offers STARTTLS gets it. Its certificate is checked; one
// that does not verify (here self-signed) still gets the mail encrypted,
// as mail relays do, and the connect step's line says so. A server that
// offers no STARTTLS gets plain text.
TEST(SmtpSenderTls, StartTlsIsUsedWhenOfferedEvenWhenItsCertificateDoesNotVerify) {
    test::TempDir temp;
    const std::string cert = temp.file("cert.pem"), key = temp.file("key.pem");
    const auto made = test::runCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                                       key + " -out " + cert + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    test::writeFile(temp.file("12345678.qld"), kData);
    for (const bool offered : {true, false}) {
        const fs::path folder = temp.path() / (offered ? "tls" : "plain");
        fs::create_directories(folder);
        SmtpSink sink(folder, offered ? std::vector<std::string>{"--starttls", cert, key} : std::vector<std::string>{});
        ASSERT_NE(sink.port(), 0);
        SmtpSendRequest request;
        request.dataFilePath = temp.file("12345678.qld");
        request.recipient = "orders@example.com";
        request.server = sink.server();
        std::vector<std::string> log;
        TSmtpSender sender([&](const std::string& line) { log.push_back(line); });
        const auto result = sender.Send(request);
        EXPECT_EQ(result.outcome, SmtpOutcome::Sent) << offered << ": " << result.error;
        EXPECT_EQ(fs::exists(folder / "starttls"), offered);
        ASSERT_EQ(sink.messages().size(), 1u) << offered;
        EXPECT_EQ(ReadText(sink.messages()[0] / "attachments" / "12345678.qld"), kData);
        ASSERT_EQ(log.size(), kSuccessLog.size()) << offered;
        for (std::size_t i = 0; i < log.size(); ++i) {
            if (i == 1 && offered) continue;
            EXPECT_EQ(log[i], kSuccessLog[i]) << offered;
        }
        if (offered) {
            EXPECT_EQ(log[1].rfind("连接到 127.0.0.1 - OK (服务器证书未能验证，已加密传送但未验证服务器身份: ", 0), 0u)
                << log[1];
            EXPECT_NE(log[1].find("certificate"), std::string::npos) << log[1];
        }
    }
}

TEST(SmtpSenderChecks, NoServerIsReportedWithoutTrying) {
    std::vector<std::string> log;
    TSmtpSender sender([&](const std::string& line) { log.push_back(line); });
    SmtpSendRequest request;
    request.recipient = "orders@example.com";
    const auto result = sender.Send(request);
    EXPECT_EQ(result.outcome, SmtpOutcome::NoServer);
    EXPECT_EQ(result.error, "没有在编译选项指定邮件服务器");
    EXPECT_TRUE(log.empty());
}

TEST(SmtpSenderChecks, SubjectTakesTheCaptionAfterItsLastColonOrBackslash) {
    const std::pair<std::string, std::string> cases[] = {
        {"Tea shop", "Tea shop 来自 Quillora"},
        {"Quillora - C:\\site\\order.htm", "order.htm 来自 Quillora"},
        {"a\\b:c", "c 来自 Quillora"},
        {"a:b\\c", "c 来自 Quillora"},
        {"Shop: Orders", " Orders 来自 Quillora"},
        {"ends:", " 来自 Quillora"},
        {"", " 来自 Quillora"},
    };
    for (const auto& [caption, subject] : cases) EXPECT_EQ(SmtpSubjectFromCaption(caption), subject) << caption;
}

TEST(SmtpSenderChecks, ServerTextNamesHostAndPort) {
    struct Case {
        std::string text;
        bool ok;
        std::string host;
        unsigned port;
    } cases[] = {
        {"mail.example.com", true, "mail.example.com", 25},
        {"mail.example.com:2525", true, "mail.example.com", 2525},
        {"127.0.0.1:65535", true, "127.0.0.1", 65535},
        {"[::1]", true, "[::1]", 25},
        {"[::1]:26", true, "[::1]", 26},
        {"", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:70000", false, "", 0},
        {"host:25x", false, "", 0},
        {"host:25:26", false, "", 0},
        {"user@host", false, "", 0},
        {"host/path", false, "", 0},
        {"host\r\nQUIT", false, "", 0},
        {"[::1", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const auto& c : cases) {
        SmtpServerAddress address;
        EXPECT_EQ(ParseSmtpServer(c.text, address), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(address.host, c.host) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
        }
    }
}

TEST(SmtpSenderChecks, HeaderTextIsEncodedInShortWordsWithoutLineBreaks) {
    EXPECT_EQ(EncodeHeaderText("plain text"), "plain text");
    EXPECT_EQ(EncodeHeaderText("a\r\nb"), "a  b");
    const std::string chinese = EncodeHeaderText(std::string(40, 'x') + "来自来自来自来自来自来自来自来自\r\nBcc: x");
    EXPECT_EQ(chinese.find_first_of("\r\n"), std::string::npos);
    std::size_t start = 0;
    while (start < chinese.size()) {
        auto end = chinese.find(' ', start);
        if (end == std::string::npos) end = chinese.size();
        EXPECT_LE(end - start, 75u);
        EXPECT_EQ(chinese.compare(start, 10, "=?UTF-8?B?"), 0);
        start = end + 1;
    }
}

}  // namespace
}  // namespace quillora
