#include "model/options_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "archive/io/stored_text.h"

using namespace quillora;
using ::testing::HasSubstr;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes write(const TCompilerOptions& r, NameScrambler scrambler = {}) {
    MemoryStream out;
    r.Write(out, scrambler);
    return out.bytes();
}

TCompilerOptions read(const Bytes& bytes) {
    MemoryStream in(bytes);
    NameScrambler scrambler;
    return TCompilerOptions::Read(in, scrambler);
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

// A record with every field away from its default.
TCompilerOptions everythingSet() {
    TCompilerOptions r = FillFromDialog({});
    r.StandardHelp = r.OptimizeSearching = r.EncryptFeedback = r.ExternalAccess = true;
    r.InlineEmail = r.SortSearch = r.NoScrollBars = true;
    r.WindowNormal = false;
    r.FixedSize = true;
    r.WindowWidth = -5;
    r.WindowHeight = 123456;
    r.TargetFrame = "main";
    r.EncryptionKey = "Zsecret";
    r.HelpFile = "guide.hlp";
    r.EmailFrom = "ann@example.org";
    return r;
}

}  // namespace

TEST(OptionsRecord, InitialDialogStateStoresThe66ByteForm) {
    TCompilerOptions r = FillFromDialog({});
    r.EmailFrom.clear();  // the compiler's record with every text empty
    const Bytes b = write(r);
    ASSERT_EQ(b.size(), 66u);
    EXPECT_EQ(slice(b, 0, 14), (Bytes{1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(slice(b, 14, 8), (Bytes{0x20, 0x03, 0, 0, 0x58, 0x02, 0, 0}));  // 800, 600
    EXPECT_EQ(slice(b, 22, 10), Bytes(10, 0));
    EXPECT_EQ(slice(b, 32, 9), (Bytes{1, 0, 0, 1, 0, 0, 1, 0, 0}));  // three empty C texts
    EXPECT_EQ(slice(b, 41, 12), Bytes(12, 0));                        // three empty counted texts
    EXPECT_EQ(slice(b, 53, 13), (Bytes{0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
}

TEST(OptionsRecord, TextsLandInStoredOrderAndScrambled) {
    TCompilerOptions r;
    r.TargetFrame = "main";
    r.EmailFrom = "a-sender@quillora.example.x";  // 27 characters
    ASSERT_EQ(r.EmailFrom.size(), 27u);
    const Bytes b = write(r);
    ASSERT_EQ(b.size(), 93u + 4u);
    EXPECT_EQ(slice(b, 38, 7), (Bytes{0x05, 0x00, 'm', 'a', 'i', 'n', 0x00}));

    r.TargetFrame.clear();
    const Bytes c = write(r);
    ASSERT_EQ(c.size(), 93u);
    // EncryptionKey and HelpFile (empty) come first, EmailFrom third.
    EXPECT_EQ(slice(c, 41, 8), Bytes(8, 0));
    EXPECT_EQ(slice(c, 49, 4), (Bytes{27, 0, 0, 0}));
    const Bytes stored = slice(c, 53, 27);
    EXPECT_NE(std::string(stored.begin(), stored.end()), r.EmailFrom);
    EXPECT_EQ(read(c), r);
}

TEST(OptionsRecord, RoundTripsWithTheRunningMaskOfItsBlock) {
    const TCompilerOptions r = everythingSet();
    // Texts scrambled before the record move the mask; the reader must follow.
    NameScrambler writer;
    MemoryStream stream;
    writeCountedText(stream, writer.scramble("/home/ann/site/index.htm"));
    r.Write(stream, writer);
    writeCountedText(stream, writer.scramble("after"));

    stream.seek(0);
    NameScrambler reader;
    EXPECT_EQ(reader.scramble(readCountedText(stream, 255, "key")), "/home/ann/site/index.htm");
    EXPECT_EQ(TCompilerOptions::Read(stream, reader), r);
    EXPECT_EQ(reader.scramble(readCountedText(stream, 255, "after")), "after");
    EXPECT_EQ(everythingSet().EncryptionKey, "Zsecret");  // the writer left the caller's texts plain
}

TEST(OptionsRecord, ReservedFieldsAreIgnored) {
    const TCompilerOptions r = everythingSet();
    const Bytes plain = write(r);
    Bytes noisy = slice(plain, 0, 22);
    for (int i = 0; i < 10; ++i) noisy.push_back(static_cast<std::uint8_t>(0xA0 + i));
    for (const char* text : {"reserved one", "two"}) {
        MemoryStream t;
        writeCText(t, text);
        noisy.insert(noisy.end(), t.bytes().begin(), t.bytes().end());
    }
    // Skip the two empty reserved C texts of the plain form (6 bytes at 32).
    noisy.insert(noisy.end(), plain.begin() + 38, plain.end());
    // The two reserved flags in the trailing group, and a flag byte other than 1.
    const std::size_t tail = noisy.size() - 13;
    noisy[tail + 1] = 0x7F;
    noisy[tail + 4] = 0xFF;
    noisy[tail + 12] = 0x80;
    EXPECT_EQ(read(noisy), r);
}

TEST(OptionsRecord, ShortRecordReadsRemainingFieldsEmptyButBadLengthsFail) {
    const Bytes full = write(everythingSet());
    // Cut at the field boundaries of the fixed part: the rest reads empty.
    for (std::size_t cut : {0u, 5u, 14u, 18u, 22u, 32u}) {
        const TCompilerOptions r = read(slice(full, 0, cut));
        EXPECT_FALSE(r.SortSearch) << cut;
        EXPECT_EQ(r.EmailFrom, "") << cut;
        if (cut >= 14) {
            EXPECT_TRUE(r.FixedSize) << cut;
        }
        if (cut < 18) {
            EXPECT_EQ(r.WindowWidth, 0) << cut;
        }
    }
    EXPECT_EQ(read(slice(full, 0, full.size() - 1)).SortSearch, false);

    // A text whose length runs past the end, or is negative or over the
    // limit, is an error, never a silent short text.
    EXPECT_THROW(read(slice(full, 0, full.size() - 20)), StreamError);  // inside EmailFrom
    Bytes negative = write(TCompilerOptions{});
    negative[41] = negative[42] = negative[43] = negative[44] = 0xFF;
    EXPECT_THAT([&] { read(negative); }, ::testing::ThrowsMessage<StreamError>(HasSubstr("encryption key")));
    Bytes over = write(TCompilerOptions{});
    over[46] = 1;  // HelpFile length 256
    EXPECT_THAT([&] { read(over); }, ::testing::ThrowsMessage<StreamError>(HasSubstr("over its limit")));
    Bytes frame = write(TCompilerOptions{});
    frame[38] = 0xFF;  // TargetFrame length 255 with too few bytes after it
    frame.resize(60);
    EXPECT_THROW(read(frame), StreamError);
}

TEST(OptionsRecord, WriterRefusesOverLongTexts) {
    TCompilerOptions r;
    r.HelpFile = std::string(255, 'h');
    EXPECT_NO_THROW(write(r));
    r.HelpFile += 'h';
    EXPECT_THAT([&] { write(r); }, ::testing::ThrowsMessage<StreamError>(HasSubstr("help file")));
}

TEST(OptionsDialog, InitialValuesInSavedTextForms) {
    const auto v = InitialDialogValues();
    EXPECT_EQ(v.at("ebOutputFile"), "");
    EXPECT_EQ(v.at("cbCopy"), "cbChecked");
    EXPECT_EQ(v.at("cbSortSearch"), "cbUnchecked");
    EXPECT_EQ(v.at("cbVscroll"), "cbChecked");
    EXPECT_EQ(v.at("cbEmbed"), "cbUnchecked");
    EXPECT_EQ(v.at("cbSearchIndex"), "cbChecked");
    EXPECT_EQ(v.at("rbNormal"), "True");
    EXPECT_EQ(v.at("rbFix"), "False");
    EXPECT_EQ(v.at("ebSecs"), "5");
    EXPECT_EQ(v.at("ebEmailFrom"), kPlaceholderSender);
    // Missing controls take their initial state.
    EXPECT_EQ(FillFromDialog(v), FillFromDialog({}));
    const TCompilerOptions r = FillFromDialog({});
    EXPECT_TRUE(r.WindowNormal && r.CopyAllowed && r.ShowMenu);
    EXPECT_FALSE(r.NoScrollBars || r.StandardHelp || r.KioskMode);
    EXPECT_EQ(r.EmailFrom, kPlaceholderSender);
}

TEST(OptionsDialog, SizeFieldsAsDecimalIntegers) {
    struct Case {
        const char* text;
        std::int32_t width, height;
    };
    const Case cases[] = {{"1024", 1024, 1024}, {"-5", -5, -5}, {"", 800, 600},      {"abc", 800, 600},
                          {"12x", 800, 600},    {" 9", 800, 600}, {"99999999999", 800, 600}};
    for (const auto& c : cases) {
        const TCompilerOptions r = FillFromDialog({{"Wide", c.text}, {"High", c.text}});
        EXPECT_EQ(r.WindowWidth, c.width) << c.text;
        EXPECT_EQ(r.WindowHeight, c.height) << c.text;
    }
}

TEST(OptionsDialog, ControlsMapToFields) {
    const TCompilerOptions r = FillFromDialog({
        {"cbVscroll", "cbUnchecked"},      // inverted: no scroll bars wanted
        {"CBPRINT", "cbUnchecked"},        // names compare ignoring case
        {"cbCopy", "cbGrayed"},            // grayed is not checked
        {"cbContext", "maybe"},            // unknown text: the initial state
        {"cbSortSearch", "cbChecked"},
        {"rbFix", "True"},                 // selecting clears rbNormal
        {"ebTargetFrame", "main"},
        {"ebEncryptionKey", "key"},
        {"ebHelpFile", "help.htm"},
        {"ebEmailFrom", ""},
    });
    EXPECT_TRUE(r.NoScrollBars);
    EXPECT_FALSE(r.PrintAllowed);
    EXPECT_FALSE(r.CopyAllowed);
    EXPECT_TRUE(r.ContextMenuAllowed);
    EXPECT_TRUE(r.SortSearch);
    EXPECT_TRUE(r.FixedSize);
    EXPECT_FALSE(r.WindowNormal || r.WindowMaximized || r.KioskMode || r.StartSize);
    EXPECT_EQ(r.TargetFrame, "main");
    EXPECT_EQ(r.EncryptionKey, "key");
    EXPECT_EQ(r.HelpFile, "help.htm");
    EXPECT_EQ(r.EmailFrom, "");

    // A saved group has one "True" whatever the order of the values.
    const TCompilerOptions kiosk = FillFromDialog({{"rbNormal", "False"}, {"rbClean", "True"}, {"rbMax", "False"}});
    EXPECT_TRUE(kiosk.KioskMode);
    EXPECT_FALSE(kiosk.WindowNormal || kiosk.WindowMaximized);
    // None selected: the default placement, so the record names exactly one.
    const TCompilerOptions none = FillFromDialog({{"rbNormal", "False"}});
    EXPECT_TRUE(none.WindowNormal);
}
