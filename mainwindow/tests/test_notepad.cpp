// The notes tab: notes in and out of the tab, files opened and saved by the
// tool bar, the tool bar's sizes, and the scheduler's "load text" path.
#include "foundation/ov_settypes.h"
#include "mainwindow/fr_notepad.h"
#include "tests/support/kx_sourcepath.h"
#include "tests/support/kx_testutil.h"

#include <gtest/gtest.h>

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>

namespace kx::test {
namespace {

// Reading as Latin-1 maps each byte to one character, so toLatin1 gives back the exact bytes when
// a test writes the note to a file. The path is built from this source file's folder, not from the
// working directory.
QString RichEditNote() {
    return QString::fromLatin1(
        ReadAll(kx::test::SourceFolder(__FILE__) + "/../../toolkit/tests/fixtures/note_richedit.rtf"));
}

// Each test gets a fresh notes frame joined to its own tab. The code page is fixed so that results
// do not depend on the machine, and errors are collected in a list where a message box would stop
// the test.
class NotepadTest : public ::testing::Test {
public:
    QTemporaryDir Dir;
    TNotepadFr F;
    TPlaylistTab Tab;
    QStringList Errors;
    void SetUp() override {
        F.CodePage = "windows-1252";
        F.ShowError = [this](const QString& text, const QString& caption) {
            Errors << caption + ": " + text;
        };
        F.SetTab(&Tab);
        F.Init();
    }
    // Finds the text and returns the format of its first character. A cursor without a selection
    // reports the format of the character before it, hence the position one past the start.
    QTextCharFormat FormatAt(const QString& text) {
        QTextCursor c = F.RichEdit1->document()->find(text);
        QTextCursor at(F.RichEdit1->document());
        at.setPosition(c.selectionStart() + 1);
        return at.charFormat();
    }
};

TEST_F(NotepadTest, StoredNotesLoadInTheStyleColourAndSaveAsRtf) {
    Tab.NotepadContents = RichEditNote();
    F.LoadSettings();
    const QColor text = F.RichEdit1->palette().color(QPalette::Text);
    EXPECT_EQ(FormatAt("Morning").foreground().color(), text) << "red stored, the style's colour shown";
    EXPECT_EQ(FormatAt("Studio").foreground().color(), text);
    EXPECT_TRUE(FormatAt("Morning").fontWeight() >= QFont::Bold);
    // Loading must not leave the text selected, or the next key typed would replace the whole
    // note.
    EXPECT_FALSE(F.RichEdit1->textCursor().hasSelection());
    F.SaveSettings();
    EXPECT_TRUE(Tab.NotepadContents().startsWith("{\\rtf1"));
    // A second frame on the same tab reads back what the first one stored. Only the plain text is
    // compared, as the RTF itself may be written differently.
    TNotepadFr again;
    again.SetTab(&Tab);
    again.LoadSettings();
    EXPECT_EQ(again.RichEdit1->toPlainText(), F.RichEdit1->toPlainText());
    // Plain text is taken as an unformatted note.
    Tab.NotepadContents = "just a line";
    F.LoadSettings();
    EXPECT_EQ(F.RichEdit1->toPlainText(), "just a line");
}

TEST_F(NotepadTest, LoadTextOrFileTakesASentenceOrAFile) {
    // This names no existing file, so the string itself becomes the note.
    F.LoadTextOrFile("Call the traffic desk at 7:40");
    EXPECT_EQ(F.RichEdit1->toPlainText(), "Call the traffic desk at 7:40");
    const QString txt = Dir.filePath("script.txt");
    // The byte EB is ë in windows-1252, the code page set by the fixture, and each CR LF pair
    // becomes one line break.
    ASSERT_TRUE(WriteAll(txt, "Line one\r\nZo\xEB line two\r\n"));
    F.LoadTextOrFile(txt);
    EXPECT_EQ(F.RichEdit1->toPlainText(), QStringLiteral("Line one\nZoë line two\n"));
    const QString utf16 = Dir.filePath("u16.txt");
    // FF FE marks UTF-16 with the low byte first. The six letters take two bytes each, which gives
    // the 12; the literal is in the machine's byte order, so it fits the mark on little-endian
    // machines.
    ASSERT_TRUE(WriteAll(utf16, QByteArray("\xFF\xFE") +
                                    QByteArray::fromRawData(reinterpret_cast<const char*>(u"Привет"), 12)));
    F.LoadTextOrFile(utf16);
    EXPECT_EQ(F.RichEdit1->toPlainText(), QStringLiteral("Привет"));
    const QString rtf = Dir.filePath("n.rtf");
    ASSERT_TRUE(WriteAll(rtf, RichEditNote().toLatin1()));
    F.LoadTextOrFile(rtf);
    EXPECT_TRUE(F.RichEdit1->toPlainText().startsWith("Morning show"));
}

TEST_F(NotepadTest, ToolbarFilesOpenAndSave) {
    F.LoadTextOrFile("kept");
    // A file that cannot be read: the message, the text stays.
    F.ChooseOpenFile = [this] { return std::optional<QString>(Dir.filePath("missing.rtf")); };
    F.OpenTextFile();
    ASSERT_EQ(Errors.size(), 1);
    // The recorded entry is the caption, a colon and the text; the bracket opens the reason, which
    // depends on the system and is not compared.
    EXPECT_TRUE(Errors[0].startsWith("Error: Unable to open file " + Dir.filePath("missing.rtf") + " ("))
        << Errors[0].toStdString();
    EXPECT_EQ(F.RichEdit1->toPlainText(), "kept");
    // A text file with a mark.
    const QString u8 = Dir.filePath("mark.txt");
    // After the three-byte mark come two characters of three bytes each. Read in the code page
    // they would show as six or so wrong letters.
    ASSERT_TRUE(WriteAll(u8, "\xEF\xBB\xBF\xE6\x9D\xB1\xE4\xBA\xAC"));
    F.ChooseOpenFile = [u8] { return std::optional<QString>(u8); };
    F.OpenTextFile();
    EXPECT_EQ(F.RichEdit1->toPlainText(), QStringLiteral("東京"));

    // Saving: TXT to a name without extension writes plain text in the code
    // page and the editor keeps its formatting; RTF gets ".rtf".
    F.SetRichText("{\\rtf1\\ansi{\\b Morning show}\\par Caf\\'e9 at 7:15\\par}");
    // The number beside the name is the chosen file type: 2 writes plain text and adds ".txt", 1
    // writes RTF and adds ".rtf".
    F.ChooseSaveFile = [this] { return std::optional(std::make_pair(Dir.filePath("out"), 2)); };
    ASSERT_TRUE(F.SaveButtonClick());
    const QByteArray txt = ReadAll(Dir.filePath("out.txt"));
    EXPECT_TRUE(txt.startsWith("Morning show\r\nCaf\xE9")) << txt.toStdString();
    EXPECT_FALSE(txt.contains("\\rtf"));
    // Saving as plain text must not flatten the note in the editor; the bold is still there for
    // the RTF save that follows.
    EXPECT_TRUE(FormatAt("Morning").fontWeight() >= QFont::Bold);
    F.ChooseSaveFile = [this] { return std::optional(std::make_pair(Dir.filePath("out"), 1)); };
    ASSERT_TRUE(F.SaveButtonClick());
    EXPECT_EQ(ReadAll(Dir.filePath("out.rtf")), F.GetRichText().toLatin1());
    // Text the code page cannot hold goes out as UTF-8 with its mark.
    F.LoadTextOrFile(QStringLiteral("東京 studio"));
    // The name already has its extension, and the file is found under that same name, so none is
    // added twice.
    F.ChooseSaveFile = [this] { return std::optional(std::make_pair(Dir.filePath("wide.txt"), 2)); };
    ASSERT_TRUE(F.SaveButtonClick());
    EXPECT_EQ(ReadAll(Dir.filePath("wide.txt")),
              QByteArray("\xEF\xBB\xBF") + QStringLiteral("東京 studio").toUtf8());
    // A folder that cannot be written: an error, no file.
    F.ChooseSaveFile = [this] { return std::optional(std::make_pair(Dir.filePath("no/such/dir/x.rtf"), 1)); };
    EXPECT_FALSE(F.SaveButtonClick());
    // The count includes the message about the missing file from the start of the test, so the
    // failed save adds exactly one.
    EXPECT_EQ(Errors.size(), 2);
}

// The font box names families alone (no foundry in brackets), each once;
// the paragraph buttons show pictures, their letters kept as their names.
TEST_F(NotepadTest, ToolbarNamesFamiliesAndDrawsParagraphButtons) {
    QStringList families;
    for (int i = 0; i < F.cbFont->count(); ++i)
        families << F.cbFont->itemText(i);
    EXPECT_FALSE(families.isEmpty());
    EXPECT_TRUE(families.filter(QRegularExpression(R"(\[\w+\]$)")).isEmpty())
        << families.join('|').toStdString();
    // The call returns how many entries it removed, so zero means that each family was listed
    // once.
    EXPECT_EQ(families.removeDuplicates(), 0);
    EXPECT_EQ(NotepadFontFamilies().filter(QRegularExpression(R"(\[)")).size(), 0);
    for (QToolButton* b : {F.SpeedButton8, F.SpeedButton9, F.SpeedButton7, F.SpeedButton6}) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
}

TEST_F(NotepadTest, ToolbarFormatsAndSizes) {
    EXPECT_EQ(F.cbFontSize->count(), 14);
    F.LoadTextOrFile("words");
    // The format buttons act on the selection, so the text must be selected before they are
    // clicked.
    F.RichEdit1->selectAll();
    F.SpeedButton2Click();
    F.SpeedButton1Click();
    F.SpeedButton3Click();
    EXPECT_TRUE(FormatAt("words").fontWeight() >= QFont::Bold);
    EXPECT_TRUE(FormatAt("words").fontItalic());
    EXPECT_TRUE(FormatAt("words").fontUnderline());
    // A second click takes the format off again; the list button below works the same way.
    F.SpeedButton2Click();
    EXPECT_FALSE(FormatAt("words").fontWeight() >= QFont::Bold);
    F.SpeedButton6Click();
    EXPECT_NE(F.RichEdit1->textCursor().currentList(), nullptr);
    F.SpeedButton6Click();
    EXPECT_EQ(F.RichEdit1->textCursor().currentList(), nullptr);
    F.SetAlignment(Qt::AlignHCenter);
    EXPECT_EQ(F.RichEdit1->document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    // Text that is no number falls back to 10 points instead of leaving the size unchanged or
    // setting zero.
    F.cbFontSize->setEditText("abc");
    F.cbFontSizeChange();
    EXPECT_EQ(FormatAt("words").fontPointSize(), 10);
    F.cbFontSize->setEditText("18");
    F.cbFontSizeChange();
    EXPECT_EQ(FormatAt("words").fontPointSize(), 18);
    // An editor size the list does not hold selects nothing.
    QFont odd = F.RichEdit1->document()->defaultFont();
    odd.setPointSize(13);
    F.RichEdit1->document()->setDefaultFont(odd);
    F.Init();
    EXPECT_EQ(F.cbFontSize->currentIndex(), -1);
    EXPECT_EQ(F.cbFontSize->currentText(), "13") << "the size is shown, not an empty box";
    // A font set in pixels shows the points it comes to.
    QFont pixels = odd;
    // Qt reports a point size of -1 for a font set in pixels, so the frame has to convert it
    // before it can show a size.
    pixels.setPixelSize(16);
    F.RichEdit1->document()->setDefaultFont(pixels);
    F.Init();
    EXPECT_FALSE(F.cbFontSize->currentText().isEmpty());
    EXPECT_FALSE(F.cbFont->currentText().isEmpty());
    odd.setPointSize(12);
    F.RichEdit1->document()->setDefaultFont(odd);
    F.Init();
    EXPECT_EQ(F.cbFontSize->currentText(), "12");
    // The menu follows the selection.
    F.RichEdit1->moveCursor(QTextCursor::End);
    F.PopupMenu1Popup();
    EXPECT_FALSE(F.Cut1->isEnabled());
    F.RichEdit1->selectAll();
    F.PopupMenu1Popup();
    EXPECT_TRUE(F.Cut1->isEnabled());
    // The edits made earlier in this test are still on the undo stack.
    EXPECT_TRUE(F.Undo1->isEnabled());
}

} // namespace
} // namespace kx::test
