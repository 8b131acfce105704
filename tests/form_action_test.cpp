/*
 * Tests the feedback form path from a posted body to the window. DecodeFormText and ParseFormData
 * turn a URL-encoded body into "name=value" lines, CheckCardNumber and the keyword matcher
 * classify a post, and TFormActions routes each post by its keyword to a FakeHost that records
 * every request as one text event. The Actions fixture joins one TFormActions to that host and to
 * a temporary folder, and gives the host a pointer back so it can read FormDataList while a
 * template loads. After each post the tests compare the recorded events, the submission stack's
 * lines and the temporary folder's contents.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "delivery/page_template.h"
#include "feedback/files/data_file.h"
#include "feedback/form_actions.h"
#include "feedback/form_data.h"
#include "feedback/texts/form_keywords.h"
#include "support/test_support.h"

using namespace quillora;
using Lines = std::vector<std::string>;

// Each case pairs raw text with the bytes expected after decoding; a "%" with fewer than two
// digits after it takes only what is there, so "x%" gives a zero byte and "x%4" gives byte 4.
TEST(FormData, DecodeFormText) {
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"%41", "A"},
        {"%25", "%"},
        {"%2541", "%41"},  // a decoded "%" starts no escape
        {"a+b", "a b"},
        {"%2B", "+"},
        {"x%", std::string("x\0", 2)},     // "%" at the very end: code 0
        {"x%4", "x\x04"},                  // one digit left
        {"%e4%B8%AD", "\xE4\xB8\xAD"},     // either letter case
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeFormText(c.in), c.out) << c.in;
    // Each of these has a non-hex character where a hex digit is expected, "+" and "-" included;
    // decoding must throw EFormDataError with exactly this message instead of returning text.
    for (const char* bad : {"%zz", "%g0", "a%4-", "%+1"}) {
        try {
            DecodeFormText(bad);
            ADD_FAILURE() << bad;
        } catch (const EFormDataError& e) {
            EXPECT_STREQ(e.what(), "Illegal character in hex string") << bad;
        }
    }
    // An empty hex string gives 0, and the mixed case in "fF" shows both letter cases read as 15,
    // so 15 * 16 + 15 = 255.
    EXPECT_EQ(HexToInt(""), 0u);
    EXPECT_EQ(HexToInt("fF"), 255u);
}

// An empty body still yields one empty line. In the second call "%3D" and "%26" are decoded only
// after the split on "&", so they add no fields.
TEST(FormData, ParseAndDropEmpty) {
    EXPECT_EQ(ParseFormData(""), Lines{""});
    EXPECT_EQ(ParseFormData("a=1&b=x+y&c%3Dd=%26"), (Lines{"a=1", "b=x y", "c=d=&"}));
    // The explicit length of 18 keeps the final zero byte in the string. DropEmptyFields removes
    // "b=", "=" and "e=" followed by only a zero byte, but keeps "c", which has no "=" at all.
    Lines lines = ParseFormData(std::string("a=1&b=&c&=&d=2&e=\0", 18));
    DropEmptyFields(lines);
    EXPECT_EQ(lines, (Lines{"a=1", "c", "d=2"}));
    // A line holding only a zero byte counts as empty and goes like "".
    Lines zero{std::string(1, '\0'), "", "k=v"};
    DropEmptyFields(zero);
    EXPECT_EQ(zero, Lines{"k=v"});
}

TEST(FormData, BadBodiesAreRefusedWithAMessage) {
    // The loop runs kMaxFormFields + 1 times, so the body has one field more than the limit.
    const std::string tooManyFields = [] {
        std::string s;
        for (std::size_t i = 0; i <= kMaxFormFields; ++i) s += "f=1&";
        return s;
    }();
    // Every case but the last must be refused; the last has a short escape, which decoding
    // accepts.
    const std::string cases[] = {
        std::string("a=1\x01&b=2"),             // a raw control byte
        std::string("a=\n1"),                    // a raw line break
        "a=" + std::string(kMaxFieldBytes + 1, 'x'),
        std::string(kMaxPostedBytes + 1, 'x'),
        tooManyFields,
        "a=%4",  // fine
    };
    // The condition i + 1 < size stops before the last case, which is checked on its own as
    // accepted.
    for (std::size_t i = 0; i + 1 < std::size(cases); ++i) {
        EXPECT_THROW(ParseFormData(cases[i]), EFormDataError) << i;
    }
    EXPECT_NO_THROW(ParseFormData(cases[std::size(cases) - 1]));
    // A single zero byte after the body is accepted instead of being refused as a raw control
    // byte.
    EXPECT_NO_THROW(ParseFormData(std::string("a=1\0", 4)));  // the body's terminating zero
}

// The expected results show spaces and dashes are skipped, fewer than 13 digits fail even when the
// Luhn sum passes, 15 digits are checked after one padding zero, and only the first sixteen digits
// count.
TEST(FormData, CardNumbers) {
    struct Case {
        const char* number;
        bool ok;
    };
    const Case cases[] = {
        {"4111 1111 1111 1111", true},
        {"378282246310005", true},       // 15 digits, padded with one zero
        {"4111 1111 1111 1112", false},
        {"1234-5678-90", false},         // 12 digits
        {"79927398713", false},          // 11 digits that pass the plain Luhn rule
        {"4222222222222", true},         // 13 digits
        {"4111111111111111999", true},   // digits after the sixteenth do not count
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckCardNumber(c.number), c.ok) << c.number;
}

TEST(FormData, RecognitionSplitAndKeywords) {
    // The result is the keyword's position counted from 1: "qv32pp:/site/" is 13 characters, so
    // the keyword starts at 14. A URL without a keyword gives a false value.
    EXPECT_EQ(IsFormActionUrl("qv32pp:/site/SMAPI?joe"), 14u);  // the S, 1-based
    EXPECT_EQ(IsFormActionUrl("qv32pp:/site/print?t.htm"), 14u);
    EXPECT_EQ(IsFormActionUrl("qv32pp:/site/generatec?t.htm"), 14u);
    EXPECT_FALSE(IsFormActionUrl("qv32pp:/site/index.htm"));

    // The split starts after the last slash or backslash and cuts at the first "+": the part
    // before it is the action, and all the rest, later "+" included, is the response page with an
    // optional frame in parentheses.
    auto split = SplitActionUrl("/site\\sub/PRINT?t.htm+r.htm(main)");
    EXPECT_EQ(split.actionText, "PRINT?t.htm");
    EXPECT_EQ(split.response, "r.htm(main)");
    split = SplitActionUrl("/site/STACK?a+b+c");
    EXPECT_EQ(split.actionText, "STACK?a");
    EXPECT_EQ(split.response, "b+c");
    // With no "+" the response is empty.
    EXPECT_EQ(SplitActionUrl("/site/FILE?x").response, "");

    struct Case {
        const char* action;
        const char* keyword;
        const char* parameter;
    };
    // Actions in any letter case map to the keyword's upper-case text ending in "?", and the
    // parameter is everything after that "?", which may be empty.
    const Case cases[] = {
        {"print?order.htm", "PRINT?", "order.htm"},  {"PRINTC?t.htm", "PRINTC?", "t.htm"},
        {"generate?g.htm", "GENERATE?", "g.htm"},    {"GENERATEC?g.htm", "GENERATEC?", "g.htm"},
        {"FILE?Save it", "FILE?", "Save it"},        {"filec?", "FILEC?", ""},
        {"MAPI?joe", "MAPI?", "joe"},                {"MAPIC?joe", "MAPIC?", "joe"},
        {"SMAPI?joe", "SMAPI?", "joe"},              {"SMAPIC?joe", "SMAPIC?", "joe"},
        {"STACK?step1", "STACK?", "step1"},          {"STACKF?step1", "STACKF?", "step1"},
        {"SMTP?a@b", "SMTP?", "a@b"},                {"SMTPC?a@b", "SMTPC?", "a@b"},
    };
    for (const auto& c : cases) {
        const auto match = MatchFormKeyword(c.action);
        ASSERT_TRUE(match) << c.action;
        EXPECT_STREQ(match->keyword->text, c.keyword);
        EXPECT_EQ(match->parameter, c.parameter);
    }
    // Without its "?" the keyword does not match. The parameter of a longer action is cut to 255
    // bytes.
    EXPECT_FALSE(MatchFormKeyword("GENERATE"));
    EXPECT_EQ(MatchFormKeyword("STACK?" + std::string(300, 'k'))->parameter.size(), 255u);
}

namespace {

// Records what the actions ask of the window.
struct FakeHost : FormActionHost {
    // Each host call appends one line here in call order, and the tests compare the whole list.
    std::vector<std::string> events;
    std::vector<Lines> dataSeen;  // the template data while a page loads
    std::optional<std::string> saveName;
    SaveDialogSpec lastSpec;
    // Defaults to success with no text; tests set a failure with an error text, or a failure with
    // empty text for a send the visitor aborted.
    SmtpResult smtpResult{true, {}};
    SmtpSendRequest lastSmtp;
    SystemMailRequest lastMail;
    int mailCode = 0;
    bool mailThrows = false;
    std::string tempFolder;
    std::vector<std::uint8_t> sentFile;
    const TFormActions* actions = nullptr;

    // Runs inside PrintTemplate, so a test can post again while an action is still running.
    std::function<void()> duringLoad;
    void PrintTemplate(const std::string& path) override {
        Load("print " + path);
        if (duringLoad) duringLoad();
    }
    bool templateFails = false;
    void GenerateTemplate(const std::string& path) override {
        Load("generate " + path);
        // The throw comes after the load event is recorded, so the events show that the template
        // was opened before it failed.
        if (templateFails) throw ETemplateError("Unbalanced repeat markers");
    }
    void Load(const std::string& event) {
        events.push_back(event);
        dataSeen.push_back(actions && actions->FormDataList() ? *actions->FormDataList() : Lines{"<none>"});
    }
    std::optional<std::string> AskSaveFileName(const SaveDialogSpec& spec) override {
        lastSpec = spec;
        events.push_back("save dialog");
        return saveName;
    }
    SmtpResult SendSmtp(const SmtpSendRequest& request) override {
        lastSmtp = request;
        // The file is read and its permission bits are taken during the send, because tests expect
        // it gone afterwards; the bits are printed in decimal, so 0600 shows as 384.
        sentFile = test::readFile(request.dataFilePath);
        struct stat st {};
        ::stat(request.dataFilePath.c_str(), &st);
        events.push_back("smtp mode " + std::to_string(st.st_mode & 0777));
        return smtpResult;
    }
    int SendSystemMail(const SystemMailRequest& request) override {
        lastMail = request;
        events.push_back("mail");
        // Throwing lets tests check that a failing system mail call becomes an error box and
        // leaves the stack in place.
        if (mailThrows) throw std::runtime_error("MAPI 服务器在本系统不可用");
        return mailCode;
    }
    void ShowMessage(const std::string& text) override { events.push_back("message " + text); }
    void ShowError(const std::string& text) override { events.push_back("error " + text); }
    void Navigate(const std::string& path, const std::string& frame) override {
        events.push_back("navigate " + path + (frame.empty() ? "" : " in " + frame));
    }
    // The caption holds a CR LF pair so tests can see line breaks removed from the mail subject
    // and from the SMTP request.
    std::string WindowCaption() override { return "Tea\r\nShop: Order"; }
    std::string TempFolder() override { return tempFolder; }
};

struct Actions {
    test::TempDir dir;
    FakeHost host;
    TFormActions actions;
    // The settings give the program file name that ends every data list, the SMTP server (empty
    // means none), the compiler options and, last, the stack's bound in bytes.
    explicit Actions(TCompilerOptions options = {}, std::string smtp = "mail.example:2525",
                     std::size_t stackLimit = kMaxStackBytes)
        : actions(host, {"demo.run", std::move(smtp), MessageTexts{}, options, {}, stackLimit}) {
        // Data files are written to the TempDir, so TempFolderEmpty can show whether sent files
        // were removed.
        host.tempFolder = dir.path().string();
        host.actions = &actions;
    }
    void Post(const std::string& action, const std::string& body) {
        actions.HandlePost("qv32pp:/site/" + action, body);
    }
    // "<no stack>" separates a stack emptied by a "C" keyword from a stack that still holds lines.
    Lines Stacked() const { return actions.stack() ? actions.stack()->AllLines() : Lines{"<no stack>"}; }
    bool TempFolderEmpty() const { return std::filesystem::is_empty(dir.path()); }
};

}  // namespace

// Stack keys compare without regard to letter case, and a post whose fields are all empty removes
// its key's entry. Only the first post names a response page, so there is one navigation.
// CollectFormData adds the program name after the stacked lines.
TEST(FormActions, StackingReplacesKeysAndDropsEmptyForms) {
    Actions a;
    // "b=" is dropped before stacking, so this entry holds only "a=1".
    a.Post("STACK?one+next.htm", "a=1&b=");
    a.Post("STACK?two", "c=3");
    a.Post("stack?ONE", "a=9");  // same key, another letter case: replaced, moved to the end
    EXPECT_EQ(a.Stacked(), (Lines{"c=3", "a=9"}));
    a.Post("STACK?two", "c=&d=");  // all empty: the entry goes, none is added
    EXPECT_EQ(a.Stacked(), Lines{"a=9"});
    EXPECT_EQ(a.host.events, Lines{"navigate /site/next.htm"});
    EXPECT_EQ(a.actions.CollectFormData(), (Lines{"a=9", "PresentationFileName=demo.run"}));
}

// StackEntryBytes gives the bytes an entry is charged, key included, so the bounds below can be
// exact.
TEST(SubmissionStack, BoundedInBytes) {
    const Lines big{"a=" + std::string(100, 'x')};
    const std::size_t one = StackEntryBytes("k1", big);
    struct Step {
        const char* key;
        Lines lines;
        bool taken;
        Lines after;
    };
    const Step steps[] = {
        {"k1", big, true, big},
        {"k2", big, true, {big[0], big[0]}},
        {"k3", big, false, {big[0], big[0]}},        // would pass the bound: nothing changes
        {"K1", {"a=1"}, true, {big[0], "a=1"}},      // a smaller replacement fits and moves to the end
        {"k3", big, true, {big[0], "a=1", big[0]}},  // in the room the smaller one left
        {"k4", {"b=2"}, false, {big[0], "a=1", big[0]}},
        {"k2", {}, true, {"a=1", big[0]}},            // removing an entry frees its room
        {"k4", {"b=2"}, true, {"a=1", big[0], "b=2"}},
    };
    // The bound is two big entries plus one "a=1" entry. The third big one fails; once K1 shrinks
    // to "a=1", k3 fills the bound exactly, k4 fails, and removing k2 frees a big entry's room for
    // k4.
    SubmissionStack stack(2 * one + StackEntryBytes("k1", {"a=1"}));
    for (const auto& step : steps) {
        const auto before = stack.bytes();
        EXPECT_EQ(stack.Put(step.key, step.lines), step.taken) << step.key;
        EXPECT_EQ(stack.AllLines(), step.after) << step.key;
        // A refused Put must leave the byte count as it was.
        if (!step.taken) {
            EXPECT_EQ(stack.bytes(), before) << step.key;
        }
        EXPECT_LE(stack.bytes(), stack.limit()) << step.key;
    }
    EXPECT_FALSE(SubmissionStack(one - 1).Put("k1", big));  // larger than the bound on its own
    EXPECT_TRUE(SubmissionStack(one).Put("k1", big));       // exactly the bound

    // The real bound: the largest posts stack fifteen times over, not more.
    SubmissionStack real;
    // Default bound with entries of the largest allowed post: exactly fifteen are taken, and the
    // cap of 100 ends the loop if none is refused.
    const Lines largest{std::string(kMaxPostedBytes, 'v')};
    int taken = 0;
    while (taken < 100 && real.Put("k" + std::to_string(taken), largest)) ++taken;
    EXPECT_EQ(taken, 15);
}

TEST(FormActions, AFullStackRefusesThePostWithAMessage) {
    const std::string big = "a=" + std::string(1000, 'x');
    // The bound holds two entries of this 1002-byte body plus 100 bytes, so a third cannot be
    // stacked.
    Actions a({}, "mail.example:2525", 2 * StackEntryBytes("k", {big}) + 100);
    a.Post("STACK?one", big);
    a.Post("STACK?two", big);
    // The expected error text is built from the same bound, and the next check fixes only its
    // start.
    const std::string refused = "error " + StackFullMessage(2 * StackEntryBytes("k", {big}) + 100);
    EXPECT_EQ(refused.rfind("error 表单数据太多", 0), 0u);
    struct Case {
        const char* action;
        Lines events;
    };
    // Each refused post shows only the error, with no template, mail or response page.
    const Case cases[] = {
        {"STACK?three+next.htm", {refused}},        // no response page
        {"GENERATEC?t.htm+r.htm", {refused}},       // no template, and the stack stays for all the "C"
        {"SMTPC?ann@example.org", {refused}},
    };
    for (const auto& c : cases) {
        a.host.events.clear();
        a.Post(c.action, big);
        EXPECT_EQ(a.host.events, c.events) << c.action;
        EXPECT_EQ(a.Stacked(), (Lines{big, big})) << c.action;
    }
    // Removing an entry makes room; sending with a "C" keyword empties the stack.
    a.host.events.clear();
    // "a=" has only empty fields, so it removes entry "two"; that makes room for the GENERATEC
    // post, which then empties the stack.
    a.Post("STACK?two", "a=");
    a.Post("GENERATEC?t.htm", big);
    EXPECT_EQ(a.host.events, Lines{"generate /site/t.htm"});
    EXPECT_EQ(a.Stacked(), Lines{"<no stack>"});
    a.Post("STACK?one", big);
    a.Post("STACK?two", big);
    EXPECT_EQ(a.Stacked(), (Lines{big, big}));
}

// STACKF shows a message instead of opening a page: "Ok" when nothing follows "+", otherwise the
// decoded text after it.
TEST(FormActions, StackWithMessage) {
    Actions a;
    a.Post("STACKF?step1", "a=1");
    a.Post("STACKF?step2+Thank%20you", "b=2");
    EXPECT_EQ(a.host.events, (Lines{"message Ok", "message Thank you"}));  // and no page opens
    EXPECT_EQ(a.Stacked(), (Lines{"a=1", "b=2"}));
}

// A failed card check shows the number with "+" decoded to spaces and stops the action: no print
// and no response page.
TEST(FormActions, CardNumberRefusal) {
    Actions a;
    a.Post("STACK?s", "x=1");
    a.Post("PRINTC?t.htm+r.htm", "VALIDCREDITCARD=4111+1111+1111+1112&n=1");
    EXPECT_EQ(a.host.events, Lines{"message Credit Card number 4111 1111 1111 1112 is invalid"});
    EXPECT_EQ(a.Stacked(), Lines{"<no stack>"});  // a "C" keyword empties the stack all the same
    a.host.events.clear();
    a.Post("STACK?card+ok.htm", "validcreditcard=4111-1111-1111-1111");
    // The field name matches in any letter case and dashes are accepted; a post with an empty card
    // field is stacked without a check.
    a.Post("STACK?nocard", "VALIDCREDITCARD=&m=2");  // empty: not tested
    EXPECT_EQ(a.host.events, (Lines{"navigate /site/ok.htm"}));
    EXPECT_EQ(a.Stacked(), (Lines{"validcreditcard=4111-1111-1111-1111", "m=2"}));
}

// Undecodable, control-byte and oversized bodies are refused before any print, dialog or
// navigation.
TEST(FormActions, BadPostsDoNothing) {
    Actions a;
    a.Post("STACK?keep", "k=1");
    const std::string bad[] = {"a=%zz", std::string("a=\x02"), "a=" + std::string(kMaxFieldBytes + 1, 'x')};
    for (const auto& body : bad) {
        a.host.events.clear();
        a.Post("PRINTC?t.htm+r.htm", body);
        ASSERT_EQ(a.host.events.size(), 1u);
        EXPECT_EQ(a.host.events[0].rfind("error ", 0), 0u) << a.host.events[0];  // no print, no response page
        EXPECT_EQ(a.Stacked(), Lines{"k=1"});  // the error leaves the stack, "C" or not
    }
}

// A template sees the stacked lines, then the post's own lines, then the program name. The list
// exists only during the load, so FormDataList is null again afterwards.
TEST(FormActions, PrintAndGenerateFillTemplatesOnlyWhileTheyRun) {
    Actions a;
    a.Post("STACK?s1", "name=Ann");
    // PRINT without "C" leaves its own posted line on the stack, so the later generate sees
    // "city=Leeds" too.
    a.Post("PRINT?t.htm+r.htm(main)", "city=Leeds");
    a.Post("generatec?g.htm", "qty=2");
    EXPECT_EQ(a.host.events, (Lines{"print /site/t.htm", "navigate /site/r.htm in main", "generate /site/g.htm"}));
    ASSERT_EQ(a.host.dataSeen.size(), 2u);
    EXPECT_EQ(a.host.dataSeen[0], (Lines{"name=Ann", "city=Leeds", "PresentationFileName=demo.run"}));
    EXPECT_EQ(a.host.dataSeen[1], (Lines{"name=Ann", "city=Leeds", "qty=2", "PresentationFileName=demo.run"}));
    EXPECT_EQ(a.actions.FormDataList(), nullptr);
    EXPECT_EQ(a.Stacked(), Lines{"<no stack>"});
    // With nothing stacked the data still names the program.
    a.Post("PRINT?t.htm", "");
    EXPECT_EQ(a.host.dataSeen.back(), Lines{"PresentationFileName=demo.run"});
}

// The page that could not be filled says why itself: no error box, and no
// response page over it; like any error, it leaves the stack.
TEST(FormActions, AFailedTemplateStaysOnDisplay) {
    // templateFails makes GenerateTemplate throw after its load event is recorded.
    Actions a;
    a.host.templateFails = true;
    a.Post("GENERATEC?g.htm+r.htm", "x=1");
    EXPECT_EQ(a.host.events, Lines{"generate /site/g.htm"});
    EXPECT_EQ(a.Stacked(), Lines{"x=1"});
    EXPECT_EQ(a.actions.FormDataList(), nullptr);
}

// The dialog title is the decoded parameter, and the file holds one line per field ending in CR
// LF, with the program name last.
TEST(FormActions, SaveFile) {
    Actions a;
    const auto target = a.dir.file("out.qld");
    a.host.saveName = target;
    a.Post("FILE?Save%20your%20order+thanks.htm", "a=1&b=x+y");
    EXPECT_EQ(a.host.lastSpec.title, "Save your order");
    EXPECT_EQ(a.host.lastSpec.filterName, "Quillora 数据");
    EXPECT_EQ(a.host.lastSpec.filterPattern, "*.qld");
    EXPECT_EQ(a.host.events, (Lines{"save dialog", "navigate /site/thanks.htm"}));
    const auto text = test::readFile(target);
    EXPECT_EQ(std::string(text.begin(), text.end()), "a=1\r\nb=x y\r\nPresentationFileName=demo.run\r\n");

    a.host.events.clear();
    a.host.saveName.reset();  // cancelled: no file, no page, and "C" still empties
    a.Post("FILEC?t+thanks.htm", "c=1");
    EXPECT_EQ(a.host.events, Lines{"save dialog"});
    EXPECT_EQ(a.Stacked(), Lines{"<no stack>"});
}

// EncryptFeedback picks the ".qle" pattern; with no key set the save fails with the cipher's
// error, no file is created and the stack stays.
TEST(FormActions, SaveFileWithAnUnusableKeyWritesNothingAndKeepsTheStack) {
    TCompilerOptions options;
    options.EncryptFeedback = true;
    Actions a(options);
    a.host.saveName = a.dir.file("out.qle");
    a.Post("FILEC?t+thanks.htm", "a=1");
    EXPECT_EQ(a.host.lastSpec.filterPattern, "*.qle");
    EXPECT_EQ(a.host.events, (Lines{"save dialog", "error Blowfish: 密钥必须在 1和 56字节长度间"}));
    EXPECT_FALSE(std::filesystem::exists(a.dir.file("out.qle")));
    EXPECT_EQ(a.Stacked(), Lines{"a=1"});
}

// The from address, the decoded recipient and the window caption all carry line breaks here; each
// must reach the request with no CR or LF.
TEST(FormActions, SmtpRequestAndFailureKeepsTheStack) {
    TCompilerOptions options;
    options.EmailFrom = "shop@example.org\r\nBcc: victim@example.org";
    Actions a(options);
    a.Post("SMTPC?orders@example.org%0D%0ABcc:%20x@y+thanks.htm", "a=1");
    // 384 is 0600 in decimal: only the owner may read or write the data file.
    EXPECT_EQ(a.host.events, (Lines{"smtp mode 384", "navigate /site/thanks.htm"}));  // 0600
    const auto& r = a.host.lastSmtp;
    EXPECT_TRUE(r.attachmentMode);
    EXPECT_EQ(r.server, "mail.example:2525");
    for (const auto* text : {&r.recipient, &r.from, &r.windowCaption}) {
        EXPECT_EQ(text->find_first_of("\r\n"), std::string::npos) << *text;
    }
    EXPECT_EQ(std::string(a.host.sentFile.begin(), a.host.sentFile.end()), "a=1\r\nPresentationFileName=demo.run\r\n");
    EXPECT_TRUE(a.TempFolderEmpty());  // the temporary file is gone
    EXPECT_EQ(a.Stacked(), Lines{"<no stack>"});

    // A send that fails: its error shows, no page opens, the data stays.
    a.host.events.clear();
    // A failure with error text shows that text as an error.
    a.host.smtpResult = {false, "连接到 mail.example - 错误，代码 7"};
    a.Post("SMTPC?orders@example.org+thanks.htm", "b=2");
    EXPECT_EQ(a.host.events, (Lines{"smtp mode 384", "error 连接到 mail.example - 错误，代码 7"}));
    EXPECT_EQ(a.Stacked(), Lines{"b=2"});
    EXPECT_TRUE(a.TempFolderEmpty());

    // Aborted by the visitor: no message, no page, the data stays.
    a.host.events.clear();
    // A failure with empty text counts as aborted: nothing shows, and the data is kept.
    a.host.smtpResult = {false, ""};
    a.Post("SMTPC?sales@example.org+thanks.htm", "c=3");
    EXPECT_EQ(a.host.events, Lines{"smtp mode 384"});
    EXPECT_EQ(a.Stacked(), (Lines{"b=2", "c=3"}));
}

// With no server nothing is sent, a message is shown, and the stack keeps the post.
TEST(FormActions, SmtpWithoutServerSendsNothing) {
    Actions a({}, "");
    a.Post("SMTPC?x@y+thanks.htm", "a=1");
    EXPECT_EQ(a.host.events, Lines{"message 没有在编译选项指定邮件服务器"});
    EXPECT_EQ(a.Stacked(), Lines{"a=1"});
}

// InlineEmail puts the data in the mail body with no attachment, and SMTP sends without attachment
// mode. The subject is built from the caption with each CR and LF turned into a space.
TEST(FormActions, InlineAndEncryptedMail) {
    TCompilerOptions options;
    options.InlineEmail = true;
    {
        Actions a(options);
        a.Post("SMAPI?joe@example.org", "a=1");
        EXPECT_FALSE(a.host.lastMail.showComposeWindow);
        EXPECT_EQ(a.host.lastMail.body, "a=1\r\nPresentationFileName=demo.run\r\n");
        EXPECT_TRUE(a.host.lastMail.attachments.empty());
        EXPECT_EQ(a.host.lastMail.subject, "响应自Tea  Shop: Order");
        a.Post("SMTP?joe@example.org", "a=1");
        EXPECT_FALSE(a.host.lastSmtp.attachmentMode);
    }
    // With encryption on, the data is attached even with InlineEmail, and the body is a fixed
    // text.
    options.EncryptFeedback = true;
    options.EncryptionKey = "secret";
    {
        // Enciphered bytes are no text for a body: they always go attached.
        Actions a(options);
        a.Post("SMTP?joe@example.org", "a=1");
        EXPECT_TRUE(a.host.lastSmtp.attachmentMode);
        EXPECT_TRUE(a.TempFolderEmpty());
        a.Post("MAPI?joe@example.org", "a=1");
        EXPECT_TRUE(a.host.lastMail.showComposeWindow);
        ASSERT_EQ(a.host.lastMail.attachments.size(), 1u);
        EXPECT_EQ(std::filesystem::path(a.host.lastMail.attachments[0]).extension(), ".qle");
        EXPECT_EQ(a.host.lastMail.body, "数据附加");
        // The compose window may still read it: kept in the private folder.
        EXPECT_TRUE(std::filesystem::exists(a.host.lastMail.attachments[0]));
    }
}

// A non-zero result code becomes a message naming the code and still counts as sent, so MAPIC
// empties the stack; a thrown error shows as an error box and keeps the data. In neither case does
// a file stay in the temporary folder.
TEST(FormActions, SystemMailResults) {
    Actions a;
    a.host.mailCode = 1;
    a.Post("MAPIC?joe+thanks.htm", "a=1");
    EXPECT_EQ(a.host.events, (Lines{"mail", "message EMail via MAPI failed with MAPI code 1"}));
    EXPECT_EQ(a.Stacked(), Lines{"<no stack>"});
    a.host.events.clear();
    a.host.mailThrows = true;
    a.Post("MAPIC?joe+thanks.htm", "b=1");
    EXPECT_EQ(a.host.events, (Lines{"mail", "error MAPI 服务器在本系统不可用"}));
    EXPECT_EQ(a.Stacked(), Lines{"b=1"});
    EXPECT_TRUE(a.TempFolderEmpty());
}

// The authoringOptions factory is called lazily: options() is null until the first stacking, and
// later posts reuse the same result.
TEST(FormActions, AuthoringOptionsAreMadeOnceAtTheFirstStacking) {
    FakeHost host;
    int made = 0;
    FormActionSettings settings;
    settings.authoringOptions = [&] {
        ++made;
        TCompilerOptions o;
        o.InlineEmail = true;
        return o;
    };
    TFormActions actions(host, settings);
    host.actions = &actions;
    EXPECT_FALSE(actions.options());
    actions.HandlePost("qv32pp:/site/STACK?a", "x=1");
    actions.HandlePost("qv32pp:/site/STACK?b", "y=1");
    EXPECT_EQ(made, 1);
    ASSERT_TRUE(actions.options());
    EXPECT_TRUE(actions.options()->InlineEmail);
}

// actionBase is the decoded folder of the action URL, ending in "/". A recognised action with no
// matching keyword still opens its response page.
TEST(FormActions, ActionBaseAndUnknownKeywords) {
    Actions a;
    a.actions.HandlePost("qv32pp:/my%20site/sub/SMAPI?joe", "a=1");
    EXPECT_EQ(a.actions.actionBase(), "/my site/sub/");
    a.host.events.clear();
    a.actions.HandlePost("qv32pp:/site/GENERATE+r.htm", "a=1");  // recognised, but no keyword matches
    EXPECT_EQ(a.host.events, Lines{"navigate /site/r.htm"});
}

// The post made during PrintTemplate is dropped whole: nothing is stacked and its page is not
// opened. The outer action finishes normally.
TEST(FormActions, APostWhileAnActionRunsIsIgnored) {
    Actions a;
    a.host.duringLoad = [&] { a.Post("STACK?late+late.htm", "late=1"); };
    a.Post("PRINT?t.htm+r.htm", "a=1");
    EXPECT_EQ(a.host.events, (Lines{"print /site/t.htm", "navigate /site/r.htm"}));
    EXPECT_EQ(a.Stacked(), Lines{"a=1"});
    a.host.duringLoad = nullptr;
    a.Post("STACK?next", "b=1");  // and the next one is taken again
    EXPECT_EQ(a.Stacked(), (Lines{"a=1", "b=1"}));
}
