// Which pages are GBK, from what they declare, and their text in UTF-8.
#include "model/page_charset.h"

#include <gtest/gtest.h>

using namespace quillora;

TEST(PageCharset, DeclarationsInTheHeadAreRead) {
    const struct {
        const char* page;
        PageCharset charset;
    } cases[] = {
        {"<html><head><title>x</title></head><body>x</body></html>", PageCharset::Undeclared},
        {"", PageCharset::Undeclared},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", PageCharset::Gbk},
        {"<META HTTP-EQUIV=Content-Type CONTENT='text/html;CHARSET=GBK'>", PageCharset::Gbk},
        {"<head><meta charset=\"GB18030\"></head>", PageCharset::Gbk},
        {"<meta charset = x-gbk >", PageCharset::Gbk},
        {"<meta charset=\"utf-8\"><meta charset=\"gb2312\">", PageCharset::Other},  // the first one counts
        {"<meta charset=big5>", PageCharset::Other},
        {"<meta name=\"keywords\" content=\"charset\"><meta charset=gbk>", PageCharset::Gbk},
        // A byte-order mark says UTF-8 or UTF-16, whatever follows.
        {"\xEF\xBB\xBF<meta charset=gb2312>", PageCharset::Other},
        {"\xFF\xFE<\0h\0", PageCharset::Other},
        // Only the head counts: the body's text and tags say nothing.
        {"<head></head><meta charset=gb2312>", PageCharset::Undeclared},
        {"<body><meta charset=gb2312>", PageCharset::Undeclared},
        {"<p>charset=gb2312</p>", PageCharset::Undeclared},
        {"<meta charset=gb2312", PageCharset::Gbk},  // cut off at the end
    };
    for (const auto& c : cases) EXPECT_EQ(DeclaredPageCharset(c.page), c.charset) << c.page;

    // Past the first 8 KB nothing is looked for.
    const std::string late = "<head>" + std::string(9000, ' ') + "<meta charset=gb2312></head>";
    EXPECT_EQ(DeclaredPageCharset(late), PageCharset::Undeclared);
}

TEST(PageCharset, GbkPagesComeOutInUtf8) {
    // 价格 in GBK is BC DB B8 F1.
    const std::string declared = "<meta charset=gb2312><p>\xBC\xDB\xB8\xF1</p>";
    const std::string undeclared = "<p>\xBC\xDB\xB8\xF1</p>";
    const std::string utf8 = "<meta charset=utf-8><p>价格</p>";
    EXPECT_EQ(PageTextInUtf8(declared, false), "<meta charset=gb2312><p>价格</p>");
    EXPECT_EQ(PageTextInUtf8(declared, true), "<meta charset=gb2312><p>价格</p>");
    // A page that says nothing is GBK only in a presentation made on Windows.
    EXPECT_EQ(PageTextInUtf8(undeclared, false), undeclared);
    EXPECT_EQ(PageTextInUtf8(undeclared, true), "<p>价格</p>");
    EXPECT_EQ(PageTextInUtf8(utf8, true), utf8);
    EXPECT_TRUE(PageIsGbk(undeclared, true));
    EXPECT_FALSE(PageIsGbk(utf8, true));
}
