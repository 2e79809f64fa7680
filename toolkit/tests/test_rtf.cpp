// RTF of the notes: a note in the style of a Windows rich-edit control read
// with its text and styles, what we write read back by ourselves and by an
// outside reader (pandoc; unrtf for the alignment pandoc does not keep), and
// damaged input read without harm.
#include "tests/support/kx_sourcepath.h"
#include "toolkit/kx_rtf.h"

#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

using namespace kx;

namespace {

QString Fixture(const char* name) {
    return kx::test::SourceFolder(__FILE__) + QStringLiteral("/fixtures/") + QString::fromLatin1(name);
}

// The character format at the first occurrence of text.
QTextCharFormat FormatAt(const QTextDocument& doc, const QString& text) {
    QTextCursor c = doc.find(text);
    EXPECT_FALSE(c.isNull()) << text.toStdString();
    QTextCursor at(c.block());
    at.setPosition(c.selectionStart() + 1);
    return at.charFormat();
}

QTextBlock BlockWith(const QTextDocument& doc, const QString& text) {
    return doc.find(text).block();
}

TEST(Rtf, RichEditNoteLoadsWithTextAndStyles) {
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf(test::ReadAll(Fixture("note_richedit.rtf")), doc, "windows-1252"));
    const QString text = doc.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Café at 7:15, call Renée \u20AC20 Привет")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(u'\u00B7')) << "bullet texts are not note text";
    EXPECT_EQ(doc.blockCount(), 5);
    EXPECT_TRUE(FormatAt(doc, "Morning").fontWeight() >= QFont::Bold);
    EXPECT_EQ(FormatAt(doc, "Morning").fontPointSize(), 14);
    EXPECT_EQ(FormatAt(doc, "Morning").foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatAt(doc, "Morning").fontFamilies().toStringList(), QStringList{"Tahoma"});
    EXPECT_FALSE(FormatAt(doc, "Café").fontWeight() >= QFont::Bold);
    EXPECT_TRUE(FormatAt(doc, "call").fontItalic());
    EXPECT_FALSE(FormatAt(doc, "call").fontUnderline());
    EXPECT_TRUE(FormatAt(doc, "Renée").fontUnderline());
    EXPECT_EQ(BlockWith(doc, "Morning").blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(BlockWith(doc, "Studio").blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    ASSERT_NE(BlockWith(doc, "Weather").textList(), nullptr);
    EXPECT_EQ(BlockWith(doc, "Weather").textList(), BlockWith(doc, "Traffic").textList()) << "one list";
    EXPECT_EQ(BlockWith(doc, "Studio").textList(), nullptr);
}

// A document with every style the editor sets.
void Styled(QTextDocument& doc) {
    QTextCursor c(&doc);
    QTextCharFormat plain, bold, italic, under;
    bold.setFontWeight(QFont::Bold);
    italic.setFontItalic(true);
    under.setFontUnderline(true);
    QTextBlockFormat centre;
    centre.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centre);
    c.insertText("Headline", bold);
    c.insertBlock(QTextBlockFormat());
    c.insertText("plain ", plain);
    c.insertText("slanted", italic);
    c.insertText(" and ", plain);
    c.insertText("marked", under);
    c.insertText(QStringLiteral(" Zoë {1\\2} € 東京 \U0001F3B5"), plain);
    c.insertBlock(QTextBlockFormat());
    QTextListFormat lf;
    lf.setStyle(QTextListFormat::ListDisc);
    c.createList(lf);
    c.insertText("first item", plain);
    c.insertBlock();
    c.insertText("second item", plain);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    c.insertBlock(right);
    c.setBlockFormat(right);
    if (QTextList* l = c.currentList()) l->remove(c.block());
    c.insertText("signed off", plain);
}

TEST(Rtf, WhatWeWriteReadsBackTheSame) {
    QTextDocument doc;
    Styled(doc);
    const QByteArray rtf = WriteRtf(doc, "windows-1252");
    for (char ch : rtf)
        ASSERT_LT(uchar(ch), 0x80) << "RTF is 7-bit text";
    EXPECT_TRUE(rtf.contains("\\'eb")) << "ë in the code page";
    EXPECT_TRUE(rtf.contains("\\u26481\\'3f")) << "東 as \\u";
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(rtf, back, "windows-1252"));
    EXPECT_EQ(back.toPlainText(), doc.toPlainText());
    EXPECT_TRUE(FormatAt(back, "Headline").fontWeight() >= QFont::Bold);
    EXPECT_TRUE(FormatAt(back, "slanted").fontItalic());
    EXPECT_TRUE(FormatAt(back, "marked").fontUnderline());
    EXPECT_EQ(BlockWith(back, "Headline").blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_EQ(BlockWith(back, "signed").blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    ASSERT_NE(BlockWith(back, "first").textList(), nullptr);
    EXPECT_EQ(BlockWith(back, "first").textList(), BlockWith(back, "second").textList());
    EXPECT_EQ(BlockWith(back, "signed").textList(), nullptr);
    EXPECT_EQ(WriteRtf(back, "windows-1252"), rtf) << "written, read and written again: the same";
}

TEST(Rtf, OutsideReadersSeeTheStyles) {
    KX_NEED(test::HaveTool("pandoc"), "pandoc (scripts/install-deps)");
    QTemporaryDir dir;
    QTextDocument doc;
    Styled(doc);
    const QString file = dir.filePath("note.rtf");
    ASSERT_TRUE(test::WriteAll(file, WriteRtf(doc, "windows-1252")));
    const auto r = test::RunTool("pandoc", {"-f", "rtf", "-t", "html", file});
    const QString html = QString::fromUtf8(r.out);
    EXPECT_TRUE(html.contains("<strong>Headline</strong>")) << html.toStdString();
    EXPECT_TRUE(html.contains("<em>slanted</em>"));
    EXPECT_TRUE(html.contains("<u>marked</u>"));
    // (pandoc reads no surrogate pair from "\u"; our own reader does.)
    EXPECT_TRUE(html.contains(QStringLiteral("Zoë {1\\2} € 東京 "))) << html.toStdString();
    EXPECT_TRUE(html.contains("<li>") && html.contains("first item") && html.contains("second item"));
    EXPECT_EQ(html.count("<li>"), 2);
    // pandoc keeps no paragraph alignment; unrtf does.
    KX_NEED(test::HaveTool("unrtf"), "unrtf (scripts/install-deps)");
    const QString unrtf = QString::fromUtf8(test::RunTool("unrtf", {"--html", file}).out);
    EXPECT_TRUE(unrtf.contains(QRegularExpression("<center>\\s*(<[^>]*>)*Headline"))) << unrtf.toStdString();
    EXPECT_TRUE(unrtf.contains(QRegularExpression("align=\"?right\"?[^>]*>\\s*(<[^>]*>)*signed off")));
}

TEST(Rtf, DamagedInputIsReadWithoutHarm) {
    QTextDocument doc;
    const struct {
        const char* rtf;
        bool complete;
        const char* text;
    } cases[] = {
        {"no rtf at all", false, ""},
        {"{\\rtf1 unclosed {\\b bold", false, "unclosed bold"},
        {"{\\rtf1 a}}}} b", true, "a"},
        {"{\\rtf1 \\u-3 \\u99999999999 \\'zz \\'4 x}", true, nullptr},
        {"{\\rtf1{\\*\\unknowndest secret}{\\fonttbl{\\f0 A;}{\\f1}}{\\colortbl;\\red999;} shown\\par}", true,
         " shown"},
        {"{\\rtf1 \\uc5\\u8364 abcdefg}", true, "\u20ACfg"},
    };
    for (const auto& c : cases) {
        const bool complete = ReadRtf(QByteArray(c.rtf), doc);
        EXPECT_EQ(complete, c.complete) << c.rtf;
        if (c.text && c.complete) {
            EXPECT_EQ(doc.toPlainText(), QString::fromUtf8(c.text)) << c.rtf;
        }
    }
    // Depth and size limits stop reading and keep what came before.
    QByteArray deep = "{\\rtf1 kept";
    for (int i = 0; i < 100000; ++i)
        deep += '{';
    EXPECT_FALSE(ReadRtf(deep, doc));
    EXPECT_EQ(doc.toPlainText(), "kept");
    QByteArray big = "{\\rtf1 kept{\\*\\skipped ";
    big += QByteArray(kRtfMaxSize, 'x');
    big += "} lost}";
    EXPECT_FALSE(ReadRtf(big, doc));
    EXPECT_EQ(doc.toPlainText(), "kept");
}

} // namespace
