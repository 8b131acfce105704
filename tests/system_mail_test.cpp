// The system mail senders with fake `xdg-email` and `sendmail` programs on a
// private PATH; the fakes record their arguments and their input.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "feedback/system_mail.h"
#include "support/test_support.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) { return test::readText(path.string()); }

// Each test gets its own temporary folder with bin and out subfolders. PATH is pointed at bin
// alone, so SendSystemMail can only find the fakes that Fake writes there, and any program not
// faked in this test counts as missing.
class SystemMailTest : public ::testing::Test {
protected:
    void SetUp() override {
        // PATH is saved only when it is set; if it was unset, TearDown puts it back as an empty
        // string.
        if (const char* path = std::getenv("PATH")) savedPath_ = path;
        fs::create_directories(bin());
        fs::create_directories(temp_.path() / "out");
        // The overwrite flag 1 replaces the runner's PATH, so bin is the only folder searched
        // until TearDown.
        setenv("PATH", bin().c_str(), 1);
    }
    void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

    fs::path bin() const { return temp_.path() / "bin"; }
    fs::path out() const { return temp_.path() / "out"; }

    // A fake program that writes its arguments (NUL-separated) and its input
    // to the out folder and exits with `status`.
    void Fake(const std::string& name, int status = 0) {
        const fs::path script = bin() / name;
        // The script puts out() inside single quotes, so the temporary path must contain no quote.
        // printf '%s\0' ends each argument with a NUL, so arguments holding spaces or line breaks
        // stay apart. cat then copies all of the fake's input into name.stdin. Each run truncates
        // both files, so they hold only the latest run.
        test::writeFile(script.string(), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + out().string() + "/" + name +
                                             ".argv'\n/bin/cat > '" + out().string() + "/" + name + ".stdin'\nexit " +
                                             std::to_string(status) + "\n");
        // The fake must be executable, or the search along PATH would not run it.
        chmod(script.c_str(), 0755);
    }
    std::vector<std::string> Argv(const std::string& name) const {
        // ReadText keeps the NUL bytes because they are held in a std::string.
        const std::string raw = ReadText(out() / (name + ".argv"));
        std::vector<std::string> args;
        std::size_t start = 0;
        // Every argument ends with a NUL, so the text after the last NUL is empty and is not
        // pushed. For example, "a\0b\0" gives {"a", "b"}, and an empty file gives no arguments.
        for (std::size_t end; (end = raw.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(raw.substr(start, end - start));
        return args;
    }
    // The redirect creates the argv file as the fake starts, even with no arguments, so its
    // presence means the fake ran at least once in this test.
    bool Ran(const std::string& name) const { return fs::exists(out() / (name + ".argv")); }

    std::string DataFile(const std::string& content) {
        // The sendmail test expects this file name, 12345678.qld, as the attachment's filename in
        // the message.
        const std::string path = temp_.file("12345678.qld");
        test::writeFile(path, content);
        return path;
    }

    test::TempDir temp_;
    std::string savedPath_;
};

TEST_F(SystemMailTest, ComposeWindowGetsSubjectBodyAttachmentAndRecipientAsArguments) {
    Fake("xdg-email");
    const std::string data = DataFile("a=1\r\n");
    SystemMailRequest request{true, "响应自Tea shop", "orders@example.com", "数据附加", {data}};
    EXPECT_EQ(SendSystemMail(request), kMailSuccess);
    // The compose window gets its values as separate arguments in a fixed order: --utf8, subject,
    // body, attachment, then recipient.
    EXPECT_EQ(Argv("xdg-email"), (std::vector<std::string>{"--utf8", "--subject", "响应自Tea shop", "--body", "数据附加",
                                                           "--attach", data, "--to", "orders@example.com"}));
}

TEST_F(SystemMailTest, InlineBodyKeepsItsLinesInOneArgument) {
    Fake("xdg-email");
    SystemMailRequest request{true, "S", "orders@example.com", "a=1\r\nb=2\r\n", {}};
    EXPECT_EQ(SendSystemMail(request), kMailSuccess);
    // The CR LF line ends of the body stay inside the single --body argument.
    EXPECT_EQ(Argv("xdg-email"),
              (std::vector<std::string>{"--utf8", "--subject", "S", "--body", "a=1\r\nb=2\r\n", "--to", "orders@example.com"}));
}

// Whatever the recipient looks like, it stays the value of --to: no option,
// no mailto: address of its own with extra fields.
TEST_F(SystemMailTest, RecipientIsNeverReadAsOptionOrAddressUri) {
    // Each value would act as an option or as a mailto URI if passed on its own. The expected argv
    // shows that each reaches xdg-email only as the value after --to. An empty subject and an
    // empty body add no options.
    for (const std::string recipient : {"--attach=/etc/passwd", "mailto:x@example.com?attach=/etc/passwd"}) {
        Fake("xdg-email");
        SystemMailRequest request{true, "", recipient, "", {}};
        EXPECT_EQ(SendSystemMail(request), kMailSuccess);
        EXPECT_EQ(Argv("xdg-email"), (std::vector<std::string>{"--utf8", "--to", recipient}));
    }
}

TEST_F(SystemMailTest, WithoutWindowSendmailReadsACompleteMessage) {
    Fake("sendmail");
    const std::string data = DataFile("a=1\r\n名字=张三\r\n");
    SystemMailRequest request{false, "响应自Tea shop", "orders@example.com", "数据附加", {data}};
    EXPECT_EQ(SendSystemMail(request), kMailSuccess);
    // Both flags are standard for sendmail: -t takes the recipients from the message headers, and
    // -i keeps a line holding a single dot from ending the input.
    EXPECT_EQ(Argv("sendmail"), (std::vector<std::string>{"-t", "-i"}));
    // An independent reader of the message: Python's email package.
    const std::string script =
        "import email,email.header,sys\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
        "print(m['To'])\n"
        "print(str(email.header.make_header(email.header.decode_header(m['Subject']))))\n"
        "parts=[p for p in m.walk() if not p.is_multipart()]\n"
        "print(parts[0].get_payload(decode=True).decode())\n"
        "print(parts[1].get_filename())\n"
        "sys.stdout.flush(); sys.stdout.buffer.write(parts[1].get_payload(decode=True))\n";
    test::writeFile(temp_.file("read.py"), script);
    // The script prints, one per line, the To header, the decoded subject, the body part, the
    // attachment's file name, and then the attachment's raw bytes.
    const auto parsed = test::runCommand("/usr/bin/python3 " + temp_.file("read.py") + " " +
                                         (out() / "sendmail.stdin").string());
    ASSERT_EQ(parsed.status, 0) << parsed.output;
    // The attachment is compared byte for byte, CR LF included. The flush in the script keeps the
    // text lines ahead of the binary write.
    EXPECT_EQ(parsed.output, "orders@example.com\n响应自Tea shop\n数据附加\n12345678.qld\na=1\r\n名字=张三\r\n");
}

TEST_F(SystemMailTest, LineBreaksAddNoHeaderAndReachNoArgument) {
    Fake("sendmail");
    Fake("xdg-email");
    const std::string subject = "Shop\r\nBcc: evil@example.com";
    SystemMailRequest quiet{false, subject, "orders@example.com", "body", {}};
    EXPECT_EQ(SendSystemMail(quiet), kMailSuccess);
    const std::string message = ReadText(out() / "sendmail.stdin");
    // Headers end at the first blank line. The leading "\n" lets find("\nBcc") also match a Bcc
    // header on the very first line.
    const std::string headers = "\n" + message.substr(0, message.find("\n\n"));
    EXPECT_EQ(headers.find("\nBcc"), std::string::npos) << headers;
    // No CR may stay in the headers, which end their lines with a bare LF.
    EXPECT_EQ(headers.find('\r'), std::string::npos) << headers;

    SystemMailRequest compose{true, subject, "orders@example.com", "", {}};
    EXPECT_EQ(SendSystemMail(compose), kMailSuccess);
    // For the compose window, CR and LF each became a space, which is why two spaces stand between
    // Shop and Bcc.
    EXPECT_EQ(Argv("xdg-email"), (std::vector<std::string>{"--utf8", "--subject", "Shop  Bcc: evil@example.com", "--to",
                                                           "orders@example.com"}));
}

// A recipient that cannot be an address is left out, and without any
// recipient the compose window opens so that the visitor can add one.
TEST_F(SystemMailTest, UnusableRecipientOpensTheComposeWindowWithoutIt) {
    Fake("sendmail");
    Fake("xdg-email");
    // Both an empty recipient and one with a line break are unusable. The quiet request then falls
    // back to the compose window with no --to. Because the argv file is rewritten on each run,
    // Argv checks this iteration, while Ran("sendmail") stays false across both.
    for (const std::string recipient : {"", "orders@example.com\r\nBcc: evil@example.com"}) {
        SystemMailRequest request{false, "S", recipient, "", {}};
        EXPECT_EQ(SendSystemMail(request), kMailSuccess);
        EXPECT_EQ(Argv("xdg-email"), (std::vector<std::string>{"--utf8", "--subject", "S"}));
        EXPECT_FALSE(Ran("sendmail"));
    }
}

// An address written in square brackets is used as written: the first "]"
// and the first "[" go, for the compose window and without it.
TEST_F(SystemMailTest, AddressInSquareBracketsIsUsedAsWritten) {
    const std::pair<std::string, std::string> entries[] = {
        {"[joe@example.org]", "joe@example.org"},
        {"joe@example.org", "joe@example.org"},
        {"[[joe@example.org]]", "[joe@example.org]"},
        {"]joe@example.org[", "joe@example.org"},
        {"[joe@example.org", "[joe@example.org"},
        {"joe@example.org]", "joe@example.org]"},
    };
    for (const auto& [entry, address] : entries) EXPECT_EQ(RecipientAddress(entry), address) << entry;

    Fake("sendmail");
    Fake("xdg-email");
    SystemMailRequest quiet{false, "S", "[joe@example.org]", "b", {}};
    EXPECT_EQ(SendSystemMail(quiet), kMailSuccess);
    // The quiet path writes the unbracketed address into the To header that sendmail reads.
    EXPECT_NE(ReadText(out() / "sendmail.stdin").find("To: joe@example.org\n"), std::string::npos)
        << ReadText(out() / "sendmail.stdin");
    // rfind with position 0 only matches at the start, so this checks that the built message
    // begins with its To line.
    EXPECT_EQ(BuildSystemMailMessage(quiet).rfind("To: joe@example.org\n", 0), 0u);

    SystemMailRequest compose{true, "", "[joe@example.org]", "", {}};
    EXPECT_EQ(SendSystemMail(compose), kMailSuccess);
    EXPECT_EQ(Argv("xdg-email"), (std::vector<std::string>{"--utf8", "--to", "joe@example.org"}));
}

TEST_F(SystemMailTest, MissingProgramRaisesTheUnavailableMessage) {
    for (const bool compose : {true, false}) {
        // Only the other program exists.
        fs::remove_all(bin());
        fs::create_directories(bin());
        Fake(compose ? "sendmail" : "xdg-email");
        SystemMailRequest request{compose, "S", "orders@example.com", "b", {}};
        try {
            SendSystemMail(request);
            ADD_FAILURE() << "no error for compose=" << compose;
        } catch (const EMailUnavailable& e) {
            // Both modes report the same fixed text through EMailUnavailable.
            EXPECT_STREQ(e.what(), "MAPI 服务器在本系统不可用");
        }
    }
}

TEST_F(SystemMailTest, ResultNumbers) {
    // A nonzero exit status from the fake turns into kMailFailure rather than an exception.
    Fake("sendmail", 75);
    SystemMailRequest failing{false, "S", "orders@example.com", "b", {}};
    EXPECT_EQ(SendSystemMail(failing), kMailFailure);

    Fake("xdg-email");
    SystemMailRequest missing{true, "S", "orders@example.com", "b", {temp_.file("gone.qld")}};
    // The attachment was never written, so the result is kMailAttachmentNotFound. The compose
    // window is not started, because the attachment is checked before the program is launched.
    EXPECT_EQ(SendSystemMail(missing), kMailAttachmentNotFound);
    EXPECT_FALSE(Ran("xdg-email"));
}

}  // namespace
}  // namespace quillora
