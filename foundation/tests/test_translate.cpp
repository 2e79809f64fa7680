// Form translation from language files in UTF-8 (with its mark) and in
// windows-1251, the language strings and the language folder choice.

#include "foundation/ov_hostsettings.h"
#include "foundation/ov_translate.h"
#include "platform/system/kx_codepage.h"
#include "tests/support/kx_sourcepath.h"
#include "tests/support/kx_testutil.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

using namespace kx;

namespace {

// The path starts from the folder of this source file, so the tests do not depend on the directory
// they are run from.
QString Fixture(const char* name) {
    return QDir(kx::test::SourceFolder(__FILE__)).filePath(QStringLiteral("fixtures/") + name);
}

// A window named Form1 with a few controls, an action and a frame.
struct TForm {
    // The object names are what ties a control to its keys in the language file, so they have to
    // match the fixtures.
    TForm() {
        window.setObjectName("Form1");
        window.setWindowTitle("Form1");
        auto add = [&](QObject* o, const char* name) { o->setObjectName(name); };
        add(start = new QPushButton("Start", &window), "btnStart");
        add(cancel = new QPushButton("Cancel", &window), "btnCancel");
        add(other = new QPushButton("OK", &window), "btnOther");
        add(info = new QLabel("Info", &window), "lblInfo");
        add(group = new QGroupBox("Group", &window), "grpBox");
        add(action = new QAction("OK", &window), "actOk");
        add(frame = new QWidget(&window), "Frame1");
        // This property is what marks a widget as a frame; without it the button inside would be
        // translated with the rest.
        frame->setProperty("kxFrame", true);
        add(frameButton = new QPushButton("Frame button", frame), "frBtn");
    }
    // The window is the parent of the other objects, directly or through the frame, and deletes
    // them with itself. The pointers below do not own anything.
    QWidget window;
    QPushButton *start, *cancel, *other, *frameButton;
    QLabel* info;
    QGroupBox* group;
    QAction* action;
    QWidget* frame;
};

} // namespace

TEST(Translate, WidgetTreeFromBothEncodings) {
    for (const char* file : {"lang_utf8.ini", "lang_1251.ini"}) {
        // The file without a mark is read in the ANSI code page, so that has to be windows-1251
        // while the form is translated. The marked file has to give the same result under it.
        ASSERT_TRUE(sys::SetAnsiCodePage("windows-1251"));
        TForm f;
        // Captions and hints come from separate sections, so a form needs one call for each; the
        // last argument names the property to set.
        TranslateForm(&f.window, Fixture(file), "Form1.Captions", false, "Caption");
        TranslateForm(&f.window, Fixture(file), "Form1.Hints", false, "Hint");
        ASSERT_TRUE(sys::SetAnsiCodePage("windows-1252"));
        SCOPED_TRACE(file);
        EXPECT_EQ(f.window.windowTitle(), QStringLiteral("Главное окно"));
        EXPECT_EQ(f.start->text(), QStringLiteral("Старт"));
        EXPECT_EQ(f.start->toolTip(), QStringLiteral("Запустить эфир"));
        // Blanks at both ends of a value are kept, as are the quotation marks inside it.
        EXPECT_EQ(f.info->text(), "  Quoted 'text'  ");
        EXPECT_EQ(f.group->title(), QStringLiteral("Группа"));
        // The section sets OK, which [TranslationStrings] then turns into Ja,
        // as it does every other caption reading OK.
        EXPECT_EQ(f.cancel->text(), "Ja");
        EXPECT_EQ(f.other->text(), "Ja");
        EXPECT_EQ(f.action->text(), "Ja");
        // Frames are left alone unless asked for.
        EXPECT_EQ(f.frameButton->text(), "Frame button");
    }
    TForm f;
    // With true as the fourth argument the walk goes into frames too.
    TranslateForm(&f.window, Fixture("lang_utf8.ini"), "Form1.Captions", true, "Caption");
    EXPECT_EQ(f.frameButton->text(), QStringLiteral("Во фрейме"));

    // A child widget is not a window: "@" does not touch its title.
    TForm g;
    TranslateForm(g.frame, Fixture("lang_utf8.ini"), "Form1.Captions", false, "Caption");
    EXPECT_EQ(g.frame->windowTitle(), "");
}

TEST(Translate, LanguageStrings) {
    // The strings are held globally and each load changes what LangStr returns, which is why the
    // test ends by loading an empty file name.
    LoadLangStrings(Fixture("lang_utf8.ini"));
    EXPECT_EQ(LangStr(0), "Line one\r\nline two");
    EXPECT_EQ(LangStr(3), QStringLiteral("Треков всего"));
    EXPECT_EQ(LangStr(29), BuiltInLangStr(29)); // missing key: built-in text
    EXPECT_EQ(LangStr(46), "> right-click: seek \r\n> middle-click: switch mode");
    EXPECT_EQ(LangStr(64), "");

    // The shipped English file offers every key, in English.
    const QString english = QDir(kx::test::SourceFolder(__FILE__)).filePath("../../data/Lang/En/lang.ini");
    LoadLangStrings(english);
    EXPECT_EQ(LangStr(0), "Error: the playlist generator is not running!");
    EXPECT_EQ(LangStr(7), "On");
    EXPECT_EQ(LangStr(34), "S|M|T|W|T|F|S");
    EXPECT_EQ(LangStr(35), BuiltInLangStr(35));
    EXPECT_EQ(LangStr(45), BuiltInLangStr(45));
    // Cyrillic starts at U+0400. If key 7 were missing from the English file, its built-in text
    // would show through, and the letter к in it, U+043A, would fail this check.
    for (int i = 0; i < kLangStringCount; ++i)
        for (QChar c : LangStr(i))
            EXPECT_LT(c.unicode(), 0x400) << "s" << i << " is not English";
    LoadLangStrings(QString()); // back to the built-in texts
    EXPECT_EQ(LangStr(7), QStringLiteral("Bкл"));
}

TEST(Translate, LanguageFolderChoice) {
    QTemporaryDir dir;
    THostSettings host;
    host.ProgramFolder = dir.path() + "/";
    QString stored;
    // The callback refers to a local variable, so the host settings are reset before the test
    // returns.
    host.StoreLangDir = [&](const QString& d) { stored = d; };
    SetHostSettings(host);
    EXPECT_EQ(ResolveLangDir(), "En"); // no setup.ini
    EXPECT_EQ(stored, "En");
    ASSERT_TRUE(test::WriteAll(dir.filePath("setup.ini"), "[Setup]\r\nLanguage=De\r\n"));
    EXPECT_EQ(ResolveLangDir(), "En"); // its folder is missing
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Lang/De")));
    EXPECT_EQ(ResolveLangDir(), "De");
    EXPECT_EQ(stored, "De");
    ASSERT_TRUE(test::WriteAll(dir.filePath("setup.ini"), "[Setup]\r\nLanguage=../De\r\n"));
    EXPECT_EQ(ResolveLangDir(), "En"); // a name, never a path
    host.LangDir = "Fr";
    SetHostSettings(host);
    // A folder set by the host comes before setup.ini. It is also taken as it is: there is no
    // Lang/Fr here, whereas De from setup.ini was refused until its folder existed.
    EXPECT_EQ(ResolveLangDir(), "Fr");
    EXPECT_EQ(GetLangFileName(), dir.path() + "/Lang/Fr/lang.ini");
    SetHostSettings({});
}

TEST(Translate, SystemDialogFontIsTheDesktopsGeneralFont) {
    QWidget dialog;
    dialog.setFont(QFont("Serif Test Face", 20));
    QLabel heading("Heading", &dialog);
    QFont bold("Serif Test Face", 22);
    bold.setBold(true);
    // With a font of its own the heading no longer inherits from the dialog, so it has to be
    // changed separately. The plain label has none and follows by inheritance.
    heading.setFont(bold);
    QLabel plain("Text", &dialog);
    ApplySystemDialogFont(&dialog);
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    EXPECT_EQ(dialog.font().family(), general.family());
    EXPECT_EQ(dialog.font().pointSizeF(), general.pointSizeF());
    EXPECT_EQ(plain.font().family(), general.family()) << "inherited";
    EXPECT_EQ(heading.font().family(), general.family());
    // The heading was 22 points in a dialog of 20. The difference of 2 is carried over to the new
    // size: with a general font of 10 points it would get 12.
    EXPECT_EQ(heading.font().pointSizeF(), general.pointSizeF() + 2) << "its own size difference";
    EXPECT_TRUE(heading.font().bold());
    ApplySystemDialogFont(nullptr); // harmless
}

TEST(Translate, DialogFontFromTheProfile) {
    QWidget dialog;
    const QString before = dialog.font().family();
    THostSettings host;
    host.AuxFontName = "Serif Test Face";
    host.AuxFontSize = 13;
    SetHostSettings(host);
    PrepareDialog(&dialog); // no profile yet: unchanged
    EXPECT_EQ(dialog.font().family(), before);
    // The font name and size were already set for the first call; ProfileLoaded alone decides
    // whether they are applied.
    host.ProfileLoaded = true;
    SetHostSettings(host);
    PrepareDialog(&dialog);
    EXPECT_EQ(dialog.font().family(), "Serif Test Face");
    EXPECT_EQ(dialog.font().pointSize(), 13);
    // Host settings are global, so the test font would otherwise reach dialogs in later tests.
    SetHostSettings({});
}
