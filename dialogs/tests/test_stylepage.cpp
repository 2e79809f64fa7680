// The style page: previews loaded from and stored into the profile with the
// clNone background rule, preset files listed, saved, applied and deleted
// (names cleaned), button styles without "UI", the visual style list and
// the restart it asks for.
#include "dialogs/frm_stylepage.h"
#include "dialogs/ov_pagecolors.h"
#include "dialogs/tests/page_host_fake.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/kx_settings.h"
#include "toolkit/kx_styles.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

using namespace kx;
using namespace kx::test;

namespace {

struct StyleFixture {
    QTemporaryDir Dir;
    QString Styles;
    TProfileStd Profile;
    TFakePageHost Host{Profile};
    std::unique_ptr<TStylePageFr> Page;
    StyleFixture() {
        SetDataFolders(Dir.path(), Dir.path());
        Styles = Dir.path() + QStringLiteral("/Style");
        QDir().mkpath(Styles);
    }
    void Open() {
        Page = std::make_unique<TStylePageFr>(Host);
        Page->resize(560, 620);
        Page->show();
        Page->LoadPage();
    }
    QStringList Items(QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }
};

TEST(StylePage, ListsPresetsAndButtonStylesFromTheStyleFolder) {
    StyleFixture f;
    for (const char* name : {"zeta.ovstyle", "Alpha.OVSTYLE", "notes.txt", "beta.ovstyle"})
        QFile(f.Styles + u'/' + QString::fromUtf8(name)).open(QIODevice::WriteOnly);
    for (const char* d : {"ui", "Round", "flat"}) QDir().mkpath(f.Styles + u'/' + QString::fromUtf8(d));
    f.Profile.PlaybackButtonStyle = QStringLiteral("Round");
    f.Profile.CurrentStyleName = QStringLiteral("beta");
    f.Open();
    EXPECT_EQ(f.Items(f.Page->cbStyle), (QStringList{"Alpha", "beta", "zeta"}));
    EXPECT_EQ(f.Items(f.Page->cbBtnStyle), (QStringList{"[Default]", "flat", "Round"}));
    EXPECT_EQ(f.Page->cbStyle->currentText(), "beta");
    EXPECT_EQ(f.Page->cbBtnStyle->currentText(), "Round");
    QStringList stored; // the themes keep their stored names; the desktop's own reads as such
    for (int i = 0; i < f.Page->cbControlsStyle->count(); ++i)
        stored << f.Page->cbControlsStyle->itemData(i).toString();
    EXPECT_EQ(stored, VisualStyleNames());
    EXPECT_EQ(f.Items(f.Page->cbControlsStyle).mid(1), VisualStyleNames().mid(1));
    EXPECT_EQ(f.Page->cbControlsStyle->currentText(), "Desktop default"); // empty WindowStyle
    EXPECT_EQ(f.Page->cbControlsStyle->currentData().toString(), "Windows");
    EXPECT_EQ(f.Host.RestartRequests, 0);                        // loading asks nothing
    // a missing folder leaves the lists empty
    QDir(f.Styles).removeRecursively();
    f.Page->FillStyleList();
    f.Page->FillButtonStyleList();
    EXPECT_EQ(f.Page->cbStyle->count(), 0);
    EXPECT_EQ(f.Page->cbBtnStyle->count(), 1); // the built-in pictures
    // No preset chosen: the box says so instead of standing empty.
    EXPECT_EQ(f.Page->cbStyle->currentIndex(), -1);
    EXPECT_EQ(f.Page->cbStyle->placeholderText(), "(this profile's own)");
}

TEST(StylePage, APlayingBackgroundEqualToThePlaylistsIsStoredAsNone) {
    StyleFixture f;
    f.Profile.PlaylistBg = 0x102030;
    f.Open();
    const struct {
        TColor Picked;
        TColor Stored;
    } cases[] = {{0x102030, clNone}, {0x0000FF, 0x0000FF}};
    for (const auto& c : cases) {
        f.Page->PickColor = [&](TColor& col) { return (col = c.Picked, true); };
        f.Page->ChangeTrackBack(f.Page->pnTrackPreview);
        f.Page->SavePage();
        EXPECT_EQ(f.Profile.PlayingBg(), c.Stored);
    }
    // with clNone the preview follows a new playlist background
    f.Page->PickColor = [](TColor& col) { return (col = 0x102030, true); };
    f.Page->ChangeTrackBack(f.Page->pnTrackPreview);
    f.Page->SavePage();
    f.Profile.PlaylistBg = 0x405060;
    f.Page->LoadPage();
    EXPECT_EQ(f.Page->Logic().Preview().PlayingBackground(), 0x405060);
}

TEST(StylePage, PanelsPickersAndOkStoreIntoTheProfile) {
    StyleFixture f;
    f.Open();
    f.Page->PickColor = [](TColor& col) { return (col = 0x00AA00, true); };
    f.Page->PanelClick(f.Page->Panel4);
    // the window, countdown and secondary font previews all show the new colour
    for (QLabel* p : {f.Page->Panel5, f.Page->Panel6, f.Page->Panel7})
        EXPECT_EQ(p->palette().color(QPalette::Window), ToQColor(0x00AA00)) << p->objectName().toStdString();
    f.Page->PickColor = [](TColor& col) { return (col = 0x0000CC, true); };
    f.Page->PanelClick(f.Page->Panel12);
    f.Page->PickFont = [](TKxFont& font, bool effects) {
        font.Name = QStringLiteral("DejaVu Sans");
        font.Height = -15;
        font.Style.Include(fsUnderline);
        font.Style.Include(fsStrikeOut);
        if (effects) font.Color = 0x336699;
        return true;
    };
    f.Page->PanelClick(f.Page->Panel5);
    f.Page->PanelClick(f.Page->Panel15); // no effects: colour, underline, strike-out stay
    f.Page->Edit7->setValue(40);
    f.Page->SavePage();
    EXPECT_EQ(f.Profile.WindowColor(), 0x00AA00);
    EXPECT_EQ(f.Profile.FrameColor(), 0x0000CC);
    EXPECT_EQ(f.Profile.WindowFont->Name(), "DejaVu Sans");
    EXPECT_EQ(f.Profile.WindowFont->Color(), 0x336699);
    EXPECT_EQ(f.Profile.CartWallFont->Name(), "DejaVu Sans");
    EXPECT_EQ(f.Profile.CartWallFont->Height(), -15);
    EXPECT_FALSE(f.Profile.CartWallFont->Style.Has(fsUnderline));
    EXPECT_FALSE(f.Profile.CartWallFont->Style.Has(fsStrikeOut));
    EXPECT_EQ(f.Profile.CartWallFont->Color(), clBlack);
    EXPECT_EQ(f.Profile.TabSize(), 40);
    EXPECT_EQ(f.Profile.CurrentStyleName(), ""); // no preset selected
    // Reset gives the played track the playlist font
    f.Page->ResetPlayedClick();
    f.Page->SavePage();
    EXPECT_EQ(f.Profile.PlayedFont->Name(), f.Profile.MainFont->Name());
    EXPECT_FALSE(f.Profile.PlayedFont->Style.Has(fsBold));
    SaveScreenshot(f.Page->grab().toImage(), QStringLiteral("frm_stylepage"));
}

TEST(StylePage, PresetsSaveApplyAndDelete) {
    StyleFixture f;
    f.Open();
    f.Page->PickColor = [](TColor& col) { return (col = 0x223344, true); };
    f.Page->PanelClick(f.Page->Panel3);
    f.Page->Edit7->setValue(55);
    f.Page->cbControlsStyle->setCurrentText(QStringLiteral("Carbon"));
    EXPECT_EQ(f.Host.RestartRequests, 1); // the operator's change of the theme
    f.Page->AskStyleName = [](QString& n) { return (n = QStringLiteral("Night"), true); };
    f.Page->btSaveOVStyle->click();
    ASSERT_TRUE(QFile::exists(f.Styles + "/Night.ovstyle"));
    EXPECT_EQ(f.Page->cbStyle->currentText(), "Night");
    // saving again under the same name overwrites the file
    f.Page->Edit7->setValue(60);
    f.Page->btSaveOVStyle->click();
    TOVStyle saved;
    ASSERT_TRUE(saved.Read(QStringLiteral("Night")));
    EXPECT_EQ(saved.TabSize(), 60);
    EXPECT_EQ(saved.PlaylistBg(), 0x223344);
    EXPECT_EQ(saved.WindowStyle(), "Carbon");
    EXPECT_EQ(saved.PlayingBackground(), clNone); // equal to the playlist background

    // applying it on a fresh page; the theme change asks for a restart
    StyleFixture g;
    SetDataFolders(f.Dir.path(), f.Dir.path());
    g.Open();
    g.Page->ApplyStyleToPage(QStringLiteral("Night"));
    EXPECT_EQ(g.Page->Edit7->value(), 60);
    EXPECT_EQ(g.Page->cbControlsStyle->currentText(), "Carbon");
    EXPECT_EQ(g.Host.RestartRequests, 1);
    EXPECT_EQ(g.Page->Logic().Preview().PlayingBackground(), 0x223344); // resolved for the preview
    // a preset deleted meanwhile fills the page with the defaults
    g.Page->ApplyStyleToPage(QStringLiteral("Gone"));
    EXPECT_EQ(g.Page->Edit7->value(), 27);
    EXPECT_EQ(g.Page->Logic().Preview().PlaylistBg(), clWhite);

    f.Page->cbStyle->setCurrentText(QStringLiteral("Night"));
    f.Host.Answers = {false, true};
    f.Page->BitBtn10->click();
    EXPECT_TRUE(QFile::exists(f.Styles + "/Night.ovstyle"));
    f.Page->BitBtn10->click();
    EXPECT_FALSE(QFile::exists(f.Styles + "/Night.ovstyle"));
    EXPECT_EQ(f.Host.Asked.first(), "Delete:Are you sure you want to delete this style?");
    EXPECT_EQ(f.Page->cbStyle->count(), 0);
}

TEST(StylePage, PresetNamesStayInsideTheStyleFolder) {
    StyleFixture f;
    f.Open();
    const struct {
        const char* Typed;
        const char* File; // "" when nothing may be written
    } cases[] = {
        {"../../x", "....x"}, {"a/b", "ab"}, {"  ", ""}, {"..", ""}, {"/", ""}, {"Morning: news", "Morning news"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        const QStringList before = QDir(f.Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        f.Host.Errors.clear();
        f.Page->AskStyleName = [&](QString& n) { return (n = QString::fromUtf8(c.Typed), true); };
        f.Page->btSaveOVStyle->click();
        if (*c.File) {
            EXPECT_TRUE(QFile::exists(f.Styles + u'/' + QString::fromUtf8(c.File) + ".ovstyle"));
            EXPECT_TRUE(f.Host.Errors.isEmpty());
        } else {
            EXPECT_EQ(f.Host.Errors.size(), 1);
        }
        // nothing appears beside the Style folder
        EXPECT_EQ(QDir(f.Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        EXPECT_FALSE(QFile::exists(f.Dir.path() + "/../x.ovstyle"));
    }
    EXPECT_FALSE(f.Page->Logic().DeletePreset(QStringLiteral("//")));
    // Cancel of the name box saves nothing
    const int n = QDir(f.Styles).entryList(QDir::Files).size();
    f.Page->AskStyleName = [](QString&) { return false; };
    f.Page->btSaveOVStyle->click();
    EXPECT_EQ(QDir(f.Styles).entryList(QDir::Files).size(), n);
}

} // namespace
