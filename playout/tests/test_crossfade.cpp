// The "Crossfades" window: what it shows of the track categories and of
// music, what it writes back and when, its thresholds in dB, its list in the
// categories' colours, and its buttons.
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "playout/frm_crossfade.h"
#include "playout/tests/playout_fixture.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listdraw.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <limits>

using namespace kx;
using namespace kx::test;

namespace {

// Drives the one "Crossfades" window through its controls and compares them with the profile
// behind it. Open() shows the window for the fixture's playlist; changes to the chosen category
// reach the profile at once, while the music lengths and boxes are written when the window closes.
// Closing only schedules the deletion, so a test must call Flush() before it expects
// CrossfadeFrm() to be null. Rules() turns the settings into text, so that a test can show that
// nothing else changed. Renumbered and Topics record what the window asks of the playlist and of
// the help.
class Crossfade_ : public PlayoutTest {
protected:
    void SetUp() override {
        PlayoutTest::SetUp();
        // −14 dB as a linear factor, about 0.1995; the window shows it as -14.0.
        Profile().MixThreshold = std::pow(10.0, -14.0 / 20);
        Profile().PlaylistBg = clWhite;
        Profile().MainFont->Color = clBlack;
        // Records each request with its flags, so a test can check both that OK renumbers and how
        // often.
        Pl->OnUpdateStats = [this](TUpdateNumFlags flags) { Renumbered.push_back(flags); };
    }
    void TearDown() override {
        // The window goes before the base fixture ends, because closing it still writes the music
        // settings into the profile.
        Free();
        PlayoutTest::TearDown();
    }
    TCrossfadeFrm* Open() {
        // The lambda looks up EditTypes when the button is clicked, so a test may replace it after
        // the window is open.
        TCrossfadeFrm* f = ShowCrossfadeSettings(
            Pl.get(), [this] { EditTypes(); }, nullptr);
        // Help requests end up in Topics instead of opening anything.
        f->OpenHelp = [this](const QString& topic) { Topics << topic; };
        return f;
    }
    // Deletes a closed window, as the event loop would.
    static void Flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    static void Free() {
        // Does nothing when no window is open, so it may follow a test that has closed its own.
        if (TCrossfadeFrm* f = CrossfadeFrm()) f->close();
        Flush();
    }
    // Index 1 is music. The window's list starts at index 2, so its entry n is Type(n + 2): entry
    // 1, Jingle, is Type(3).
    static TPlFileType& Type(int i) { return (*Profile().FileTypes)[i]; }
    // Every rule of every category and the music threshold, as text.
    static QString Rules() {
        // One line for each category in index order, then the music threshold as the last line;
        // line i therefore belongs to Type(i).
        QStringList out;
        for (int i = 0; i < Profile().FileTypes->Count(); ++i) {
            const TPlFileType& t = Type(i);
            out << QStringLiteral("%1:%2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13")
                       .arg(t.Name())
                       .arg(t.IsFadeIn())
                       .arg(t.FadeIn())
                       .arg(t.IsMix())
                       .arg(t.Mix())
                       .arg(t.MixPointDetect())
                       .arg(t.MixPointThreshold(), 0, 'g', 17)
                       .arg(t.IsFadeOut())
                       .arg(t.FadeOut())
                       .arg(t.StartFadeoutOnMix())
                       .arg(t.DoNotMix())
                       .arg(t.OverrideMix())
                       .arg(t.Color());
        }
        // 17 significant digits tell any two different doubles apart, so even a rounding of the
        // threshold shows.
        out << QString::number(Profile().MixThreshold(), 'g', 17);
        return out.join('\n');
    }
    // The event goes straight to the widget, so the test needs neither keyboard focus nor an
    // active window.
    static void Key(QWidget* w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    std::function<void()> EditTypes = [] {};
    std::vector<TUpdateNumFlags> Renumbered;
    QStringList Topics;
};

// The stored factor is held between 0.0001 and 1000, which is −80 to 60 dB; zero, negative values
// and NaN take the lower end. Rounding to one decimal touches only what is shown: 0.5 is −6.02 dB,
// appears as -6.0 and stays 0.5.
TEST(CrossfadeThreshold, ShownInDbAfterClampingTheStoredValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double Stored;
        double Shown;
        double StoredAfter;
    } cases[] = {
        {0, -80.0, 0.0001},
        {std::pow(10.0, -4.5), -80.0, 0.0001}, // what −90 dB stores
        {0.0001, -80.0, 0.0001},
        {std::pow(10.0, -14.0 / 20), -14.0, std::pow(10.0, -14.0 / 20)},
        {0.5, -6.0, 0.5},
        {1, 0.0, 1},
        {1000, 60.0, 1000},
        {1e5, 60.0, 1000}, // what +100 dB stores
        {-1, -80.0, 0.0001},
        {nan, -80.0, 0.0001},
        {std::numeric_limits<double>::infinity(), 60.0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        // A copy, because ThresholdToDb() writes the clamped value back into its argument.
        double linear = c.Stored;
        EXPECT_DOUBLE_EQ(TCrossfadeLogic::ThresholdToDb(linear), c.Shown);
        EXPECT_DOUBLE_EQ(linear, c.StoredAfter);
    }
    // The way back does not clamp: −90 dB gives about 0.0000316, below the 0.0001 that showing
    // allows.
    EXPECT_DOUBLE_EQ(TCrossfadeLogic::DbToThreshold(-90), std::pow(10.0, -4.5));
    EXPECT_DOUBLE_EQ(TCrossfadeLogic::DbToThreshold(-14), std::pow(10.0, -14.0 / 20));
}

TEST_F(Crossfade_, ShowsMusicAndTheFirstCategory) {
    TPlFileType& music = Type(1);
    music.FadeIn = 1.5f;
    music.Mix = 2.5f;
    music.FadeOut = 2.0f;
    music.StartFadeoutOnMix = true;
    music.MixPointDetect = false;
    // The first category in the window's list, shown without choosing anything.
    TPlFileType& commercial = Type(2);
    commercial.IsMix = true;
    commercial.Mix = 0.7f;
    commercial.MixPointDetect = true;
    commercial.MixPointThreshold = std::pow(10.0, -20.0 / 20);
    // This flag belongs to the box chFileTypeOverrideMix, and OverrideMix to the length beside it.
    commercial.DoNotMix = true;
    commercial.OverrideMix = 3.2f;
    TCrossfadeFrm* f = Open();
    // A second call returns the window that is already open, even with an empty callback.
    EXPECT_EQ(ShowCrossfadeSettings(Pl.get(), {}, nullptr), f) << "one window";
    EXPECT_EQ(f->windowTitle(), "Crossfades");
    EXPECT_FALSE(f->isModal());

    EXPECT_TRUE(f->cbmusfadein->isChecked());
    EXPECT_DOUBLE_EQ(f->musin->value(), 1.5);
    EXPECT_DOUBLE_EQ(f->musmix->value(), 2.5);
    EXPECT_DOUBLE_EQ(f->musfade->value(), 2.0);
    EXPECT_TRUE(f->chFadeOutOnMix->isChecked());
    EXPECT_DOUBLE_EQ(f->uMixThreshold->value(), -14.0);
    EXPECT_FALSE(f->uMixThreshold->isEnabled()) << "detection is off for music";
    // The threshold edit follows its box at once, without closing the window.
    f->chDetectMix->setChecked(true);
    EXPECT_TRUE(f->uMixThreshold->isEnabled());

    QStringList names;
    for (int i = 0; i < f->cbFileType->count(); ++i)
        names << f->cbFileType->itemText(i);
    // Music is left out here, since it has a group of its own.
    EXPECT_EQ(names, (QStringList{"Commercial", "Jingle", "Time Announcement", "Network Stream", "Command",
                                  "Text to Speech", "Teaser"}));
    EXPECT_EQ(f->cbFileType->currentIndex(), 0);
    EXPECT_TRUE(f->cbjinmix->isChecked());
    EXPECT_DOUBLE_EQ(f->jinmix->value(), 0.7);
    EXPECT_TRUE(f->chFTDetectMix->isChecked());
    EXPECT_TRUE(f->uFTMixThreshold->isEnabled());
    EXPECT_DOUBLE_EQ(f->uFTMixThreshold->value(), -20.0);
    EXPECT_TRUE(f->chFileTypeOverrideMix->isChecked());
    EXPECT_DOUBLE_EQ(f->flOverrideMix->value(), 3.2);
    // Units and limits of the number edits.
    for (QDoubleSpinBox* e : f->findChildren<QDoubleSpinBox*>()) {
        SCOPED_TRACE(e->objectName().toStdString());
        EXPECT_EQ(e->decimals(), 1);
        EXPECT_DOUBLE_EQ(e->singleStep(), 0.1);
        // The two dB edits accept −90 to 100, more than the −80 to 60 that is shown for a stored
        // value; EdgeCases follows what becomes of such entries.
        const bool dB = e == f->uMixThreshold || e == f->uFTMixThreshold;
        EXPECT_DOUBLE_EQ(e->minimum(), dB ? -90 : 0);
        EXPECT_DOUBLE_EQ(e->maximum(), dB ? 100 : 60);
    }
    // The category group takes the button's caption without its dots and
    // the music group's captions.
    EXPECT_EQ(f->gbFileTypes->title(), "File types");
    EXPECT_EQ(f->cbjinfadein->text(), f->cbmusfadein->text());
    EXPECT_EQ(f->chFTDetectMix->text(), "Trigger mix at");
    EXPECT_EQ(f->lbFTSec4->text(), "sec");
    EXPECT_EQ(f->lbFTDb->text(), "dB");
}

// The edge cases of the window as one table: what is stored after the
// steps, and what the window shows when it is opened again.
TEST_F(Crossfade_, EdgeCases) {
    const double m90 = std::pow(10.0, -4.5);
    // Each case runs in this order: Before, open, Do, close, Check, and then, if ShownAgain is a
    // number, a second opening.
    const struct {
        const char* What;
        std::function<void()> Before;           // the profile before the window opens
        std::function<void(TCrossfadeFrm*)> Do; // in the window, which is then closed
        std::function<void()> Check;            // the profile afterwards
        double ShownAgain;                      // uFTMixThreshold on the next opening (NAN: not checked)
    } cases[] = {
        {"a stored 0 is shown as -80.0 and stored as 0.0001 at once",
         [] {
             Type(2).MixPointThreshold = 0;
             Profile().MixThreshold = 0;
         },
         [](TCrossfadeFrm* f) {
             EXPECT_DOUBLE_EQ(f->uFTMixThreshold->value(), -80.0);
             EXPECT_DOUBLE_EQ(f->uMixThreshold->value(), -80.0);
             // Opening alone has already replaced the stored 0 by the clamped value; no control
             // was touched.
             EXPECT_DOUBLE_EQ(Type(2).MixPointThreshold(), 0.0001) << "while the window is open";
             EXPECT_DOUBLE_EQ(Profile().MixThreshold(), 0.0001);
         },
         [] {
             EXPECT_DOUBLE_EQ(Type(2).MixPointThreshold(), 0.0001);
             EXPECT_DOUBLE_EQ(Profile().MixThreshold(), 0.0001);
         },
         -80.0},
        {"-90 dB stores 10^-4.5, shown as -80.0 next time", [] { Type(2).MixPointDetect = true; },
         [m90](TCrossfadeFrm* f) {
             // The typed value is stored unclamped. Only the next opening raises it to 0.0001,
             // hence -80.0 then.
             f->uFTMixThreshold->setValue(-90);
             EXPECT_DOUBLE_EQ(Type(2).MixPointThreshold(), m90) << "written at once";
             f->uMixThreshold->setValue(-90);
         },
         [m90] {
             EXPECT_DOUBLE_EQ(Type(2).MixPointThreshold(), m90);
             EXPECT_DOUBLE_EQ(Profile().MixThreshold(), m90);
         },
         -80.0},
        {"+100 dB stores 10^5, shown as 60.0 next time", [] {},
         [](TCrossfadeFrm* f) { f->uFTMixThreshold->setValue(100); },
         [] { EXPECT_DOUBLE_EQ(Type(2).MixPointThreshold(), 1e5); }, 60.0},
        {"the close box keeps the category's changes and the music's", [] {},
         [](TCrossfadeFrm* f) {
             // Entry 1 is Type(3), so Type(2), shown at first, must keep its settings.
             f->cbFileType->setCurrentIndex(1); // Jingle
             f->cbjinfadein->setChecked(true);
             f->jinfadein->setValue(0.4);
             f->jinfade->setValue(7.5);
             f->musmix->setValue(4.2);
             f->cbmusfade->setChecked(false);
             f->chFadeOutOnMix->setChecked(true);
             // Compared as floats, because the setting holds 0.4f while the control works with the
             // double 0.4.
             EXPECT_FLOAT_EQ(Type(3).FadeIn(), 0.4f) << "the category at once";
             // Still the old length, although 4.2 was entered above.
             EXPECT_FLOAT_EQ(Type(1).Mix(), 2.5f) << "music only when the window closes";
         },
         [] {
             EXPECT_TRUE(Type(3).IsFadeIn());
             EXPECT_FLOAT_EQ(Type(3).FadeIn(), 0.4f);
             EXPECT_FLOAT_EQ(Type(3).FadeOut(), 7.5f);
             EXPECT_FLOAT_EQ(Type(1).Mix(), 4.2f);
             EXPECT_FALSE(Type(1).IsFadeOut());
             EXPECT_TRUE(Type(1).StartFadeoutOnMix());
             EXPECT_FALSE(Type(2).IsFadeIn()) << "the other categories stay";
         },
         NAN},
        {"showing and choosing categories writes nothing into them",
         [] {
             // Values the controls round or cut: written back, they would change.
             Type(2).Mix = 75.0f;
             // −10.46 dB, shown as -10.5; written back, that would become about 0.2985. In the
             // same way 75 s would be cut to 60, and 1.04 s rounded to 1.0.
             Type(2).MixPointThreshold = 0.3;
             Type(4).FadeOut = 1.04f;
             Type(4).MixPointThreshold = 0.25;
         },
         [](TCrossfadeFrm* f) {
             // Entry 2 is Type(4). Filling the controls changes their values, and those changes
             // must not be taken for the user's.
             f->cbFileType->setCurrentIndex(2);
             EXPECT_DOUBLE_EQ(f->jinfade->value(), 1.0);
             EXPECT_DOUBLE_EQ(f->uFTMixThreshold->value(), -12.0);
             // Going back checks the other direction too: neither the category left nor the one
             // entered may be written.
             f->cbFileType->setCurrentIndex(0);
             EXPECT_DOUBLE_EQ(f->jinmix->value(), 60.0);
             EXPECT_DOUBLE_EQ(f->uFTMixThreshold->value(), -10.5);
         },
         [] {
             EXPECT_FLOAT_EQ(Type(2).Mix(), 75.0f);
             EXPECT_DOUBLE_EQ(Type(2).MixPointThreshold(), 0.3);
             EXPECT_FLOAT_EQ(Type(4).FadeOut(), 1.04f);
             EXPECT_DOUBLE_EQ(Type(4).MixPointThreshold(), 0.25);
         },
         NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Each case sets the fixture up and tears it down itself, in addition to the calls gtest
        // makes around the whole test. Both methods must therefore bear being called twice in a
        // row.
        SetUp();
        c.Before();
        TCrossfadeFrm* f = Open();
        c.Do(f);
        f->close();
        // The deferred deletion has to run before CrossfadeFrm() can be null and the window can be
        // opened anew.
        Flush();
        EXPECT_EQ(CrossfadeFrm(), nullptr) << "closed means freed";
        c.Check();
        // The new window starts with its first entry, so ShownAgain is always about Type(2).
        if (!std::isnan(c.ShownAgain)) {
            f = Open();
            EXPECT_DOUBLE_EQ(f->uFTMixThreshold->value(), c.ShownAgain);
            Free();
        }
        TearDown();
    }
}

TEST_F(Crossfade_, EachCategoryControlWritesItsOwnSetting) {
    TCrossfadeFrm* f = Open();
    f->cbFileType->setCurrentIndex(3); // Network Stream, category 5
    // Each Change must set a value that differs from the present one; otherwise the control
    // reports nothing and the check for a changed line fails.
    const struct {
        const char* Control;
        std::function<void()> Change;
        std::function<bool()> Written;
    } cases[] = {
        {"cbjinfadein", [f] { f->cbjinfadein->setChecked(true); }, [] { return Type(5).IsFadeIn(); }},
        {"jinfadein", [f] { f->jinfadein->setValue(1.1); }, [] { return Type(5).FadeIn() == 1.1f; }},
        {"cbjinmix", [f] { f->cbjinmix->setChecked(true); }, [] { return Type(5).IsMix(); }},
        {"jinmix", [f] { f->jinmix->setValue(2.2); }, [] { return Type(5).Mix() == 2.2f; }},
        {"chFTDetectMix", [f] { f->chFTDetectMix->setChecked(true); },
         [] { return Type(5).MixPointDetect(); }},
        {"uFTMixThreshold", [f] { f->uFTMixThreshold->setValue(-6); },
         [] { return std::abs(Type(5).MixPointThreshold() - std::pow(10.0, -6.0 / 20)) < 1e-12; }},
        {"cbjinfade", [f] { f->cbjinfade->setChecked(true); }, [] { return Type(5).IsFadeOut(); }},
        {"jinfade", [f] { f->jinfade->setValue(3.3); }, [] { return Type(5).FadeOut() == 3.3f; }},
        {"chFTFadeOutOnMix", [f] { f->chFTFadeOutOnMix->setChecked(true); },
         [] { return Type(5).StartFadeoutOnMix(); }},
        {"chFileTypeOverrideMix", [f] { f->chFileTypeOverrideMix->setChecked(true); },
         [] { return Type(5).DoNotMix(); }},
        {"flOverrideMix", [f] { f->flOverrideMix->setValue(4.4); },
         [] { return Type(5).OverrideMix() == 4.4f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Control);
        // Taken anew for each control, since the changes add up on the same category.
        const QString before = Rules();
        c.Change();
        EXPECT_TRUE(c.Written());
        // Exactly one line (category 5's) changed.
        const QStringList a = before.split('\n'), b = Rules().split('\n');
        for (int i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i] == b[i], i != 5) << b[i].toStdString();
    }
    // The threshold follows its box.
    f->chFTDetectMix->setChecked(false);
    EXPECT_FALSE(f->uFTMixThreshold->isEnabled());
    EXPECT_FALSE(Type(5).MixPointDetect());
    f->chFTDetectMix->setChecked(true);
    EXPECT_TRUE(f->uFTMixThreshold->isEnabled());
}

TEST_F(Crossfade_, AProfileWithTwoCategoriesShowsAnEmptyListAndChangesNothing) {
    // Deletes from the end, so indexes 0 and 1 remain, with music among them and nothing for the
    // list.
    while (Profile().FileTypes->Count() > 2)
        Profile().FileTypes->Delete(Profile().FileTypes->Count() - 1);
    TCrossfadeFrm* f = Open();
    EXPECT_EQ(f->cbFileType->count(), 0);
    EXPECT_EQ(f->cbFileType->currentIndex(), -1);
    const QString before = Rules();
    // Toggling and adding 1 change every control whatever it showed before, so each one reports a
    // change while no category is chosen.
    for (QCheckBox* b : {f->cbjinfadein, f->cbjinmix, f->chFTDetectMix, f->cbjinfade, f->chFTFadeOutOnMix,
                         f->chFileTypeOverrideMix})
        b->toggle();
    for (QDoubleSpinBox* e : {f->jinfadein, f->jinmix, f->uFTMixThreshold, f->jinfade, f->flOverrideMix})
        e->setValue(e->value() + 1);
    EXPECT_EQ(Rules(), before);
    // Closing writes the music settings even here; they must come back equal to what was there
    // before.
    f->close();
    Flush();
    EXPECT_EQ(Rules(), before) << "music as it was shown";
}

// A category without a background of its own takes the playlist's, and one without a text colour
// takes the main font's. The three entries cover text only, both, and neither.
TEST_F(Crossfade_, TheListShowsEachCategoryInItsColours) {
    Profile().PlaylistBg = TColor(0xE0F0FF);
    Profile().MainFont->Color = TColor(0x202020);
    Type(3).BackColor = TColor(0x00FFFF); // Jingle: its own background and text
    Type(3).Color = TColor(0x800000);
    TCrossfadeFrm* f = Open();
    const struct {
        int Entry;
        QColor Back, Text;
    } cases[] = {
        {0, QColorFromTColor(0xE0F0FF), QColorFromTColor(0x0909A2)}, // Commercial: its text colour only
        {1, QColorFromTColor(0x00FFFF), QColorFromTColor(0x800000)},
        {3, QColorFromTColor(0xE0F0FF), QColorFromTColor(0x202020)}, // Network Stream: none of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entry);
        EXPECT_EQ(f->cbFileType->itemData(c.Entry, Qt::BackgroundRole).value<QColor>(), c.Back);
        EXPECT_EQ(f->cbFileType->itemData(c.Entry, Qt::ForegroundRole).value<QColor>(), c.Text);
        f->cbFileType->setCurrentIndex(c.Entry);
        // The closed box takes on the colours of the chosen entry as well, not just the line in
        // the opened list.
        EXPECT_EQ(f->cbFileType->palette().color(QPalette::Base), c.Back);
        EXPECT_EQ(f->cbFileType->palette().color(QPalette::Text), c.Text);
    }
    // The drawn entry: its background with its text 2 pixels from the left.
    f->show();
    f->cbFileType->setCurrentIndex(1);
    // The delegate paints into an image of its own with the entry filling all of it, so no popup
    // has to be opened.
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 20);
    option.font = f->font();
    QImage drawn(200, 20, QImage::Format_RGB32);
    // Black is neither of the entry's colours, so a pixel the delegate leaves out would be
    // noticed.
    drawn.fill(Qt::black);
    {
        QPainter p(&drawn);
        f->cbFileType->itemDelegate()->paint(&p, option, f->cbFileType->model()->index(1, 0));
    }
    EXPECT_EQ(QColor(drawn.pixel(0, 10)), QColorFromTColor(0x00FFFF));
    EXPECT_EQ(QColor(drawn.pixel(1, 10)), QColorFromTColor(0x00FFFF)) << "nothing drawn left of the text";
    // One pixel of the exact text colour is enough: smoothed edges of the letters are blends and
    // would not match.
    bool text = false;
    for (int x = 2; x < 60 && !text; ++x)
        for (int y = 0; y < 20 && !text; ++y)
            text = QColor(drawn.pixel(x, y)) == QColorFromTColor(0x800000);
    EXPECT_TRUE(text) << "the name in the category's colour";
}

TEST_F(Crossfade_, EditTypesRefillsOkRenumbersHelpAndEscape) {
    TCrossfadeFrm* f = Open();
    // Away from the first entry, so that the return to entry 0 after the edit can be seen.
    f->cbFileType->setCurrentIndex(4);
    int edits = 0;
    // Stands in for the category editor: it adds one category and renames another. The list must
    // then hold 7 + 1 = 8 entries, with the new one last at index 7.
    EditTypes = [&] {
        ++edits;
        TPlFileType& t = Profile().FileTypes->Add();
        t.Name = "Liner";
        t.Mix = 0.3f;
        Type(2).Name = "Adverts";
    };
    f->btnEditTypes->click();
    EXPECT_EQ(edits, 1);
    ASSERT_EQ(f->cbFileType->count(), 8);
    EXPECT_EQ(f->cbFileType->itemText(0), "Adverts");
    EXPECT_EQ(f->cbFileType->itemText(7), "Liner");
    EXPECT_EQ(f->cbFileType->currentIndex(), 0) << "the first entry chosen again";

    f->Button1->click();
    ASSERT_EQ(Topics.size(), 1);
    // Only the page is checked; the part before "::" may vary.
    EXPECT_TRUE(Topics[0].endsWith("::/crossfades.htm")) << Topics[0].toStdString();

    f->musin->setValue(0.9);
    f->Button2->click();
    Flush();
    EXPECT_EQ(CrossfadeFrm(), nullptr) << "OK closes and frees";
    // Exactly one request, with this flag; a second one would fail the comparison too.
    EXPECT_EQ(Renumbered, (std::vector<TUpdateNumFlags>{unfNoUpdDupes}));
    EXPECT_FLOAT_EQ(Type(1).FadeIn(), 0.9f);

    // Escape is OK too; Enter presses OK.
    for (int key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        // Emptied so that the request of the previous round is not counted again.
        Renumbered.clear();
        f = Open();
        f->musmix->setValue(5.5);
        // Enter goes to a number edit, to show that it reaches the OK button from inside a field;
        // Escape goes to the window itself.
        Key(key == Qt::Key_Return ? static_cast<QWidget*>(f->musmix) : f, key);
        // The default button is pressed with its short animation.
        QElapsedTimer waited;
        waited.start();
        // The animation needs running timers, so events are processed until the window is gone.
        // The limit turns a window that stays open into a failed check instead of an endless loop.
        while (CrossfadeFrm() && waited.elapsed() < RealTimeMs(5000)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // processEvents() does not carry out deferred deletions by itself.
            Flush();
        }
        EXPECT_EQ(CrossfadeFrm(), nullptr);
        EXPECT_EQ(Renumbered, (std::vector<TUpdateNumFlags>{unfNoUpdDupes}));
        EXPECT_FLOAT_EQ(Type(1).Mix(), 5.5f);
        // Back to another value, so that 5.5 in the second round can only come from a new write.
        Type(1).Mix = 2.5f;
    }
}

// The screenshot of the "Crossfades" window (frm_crossfade).
TEST_F(Crossfade_, Screenshot) {
    // A background for Jingle, the entry chosen below, so that the picture shows a coloured list
    // box.
    Type(3).BackColor = TColor(0xC0F5EF);
    TCrossfadeFrm* f = Open();
    f->cbFileType->setCurrentIndex(1);
    // The window was not shown by this test, so it is given the size its layout asks for before it
    // is grabbed.
    f->adjustSize();
    SaveScreenshot(f->grab().toImage(), f->objectName());
}

} // namespace
