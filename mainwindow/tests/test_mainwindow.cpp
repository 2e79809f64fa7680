// The on-air window driven as an operator drives it: real playout of sox
// tones through the no-sound device on the virtual clock, clicks and keys
// on the named controls, checked in the captured audio.
#include "audio/thrd_VisUpdate.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_users.h"
#include "library/fr_fileinfo.h"
#include "mainwindow/ov_mainlayout.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_splitter.h"
#include "mainwindow/plmain_transportrow.h"
#include "mainwindow/tests/form_fixture.h"
#include "mainwindow/tests/inert_services.h"
#include "platform/sound/kx_soundcapture.h"
#include "playout/ov_playlist.h"
#include "playout/ov_titles.h"
#include "shell/tests/shell_fixture.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_tonemeter.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/KxTrack.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_picture.h"
#include "toolkit/kx_styles.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_transporticons.h"
#include "toolkit/zebStatusBar.h"

#include <iostream>

#include <QtCore/QTemporaryDir>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QTabWidget>

namespace kx::test {
namespace {

class TRecServices : public TInertWindowServices {
public:
    QStringList Calls;
    // What the status bar reads of the DTMF checker, the stream archive and
    // broadcasting.
    bool UsesDtmf = false, DtmfRunning = false, Archive = false;
    QString DtmfStatus;
    int64_t ArchiveStart = 0;
    int Listeners = 0;
    bool ScheduleUsesDTMF() override { return UsesDtmf; }
    bool DTMFCheckerRunning() override { return DtmfRunning; }
    QString DTMFSourceStatus() override { return DtmfStatus; }
    bool StreamArchiveActive() override { return Archive; }
    int64_t StreamArchiveStartTick() override { return ArchiveStart; }
    int TotalListeners() override { return Listeners; }
    void ToggleDebugWindow() override { Calls << QStringLiteral("debug window"); }
    bool OverlayPlaying(const QString&) override { return false; }
    void PlayJingleOverlay(const QString& f, int v, int ms) override {
        Calls << QStringLiteral("jingle %1 %2 %3").arg(QFileInfo(f).fileName()).arg(v).arg(ms);
    }
    void StartUpdateCheck() override { Calls << QStringLiteral("update check"); }
};

class MainWindowTest : public ShellTest {
public:
    TRecServices Svc;
    std::unique_ptr<TForm1> Form;
    std::shared_ptr<sound::TSoundCapture> Cap;
    std::unique_ptr<TVisTimer> Vis;
    int Round = 0;
    QStringList Tones;

    // The main output is the no-sound device, which the harness pumps.
    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }

    void SetUp() override {
        ShellTest::SetUp();
        StartShownForm(*this, Form, &Svc, QSize(1100, 760));
        Cap = std::make_shared<sound::TSoundCapture>();
        sound::SetNoSoundCapture(Cap);
        H->Advance(20);
        Tones = {Tone(400, 6), Tone(1200, 6), Tone(2000, 6)};
        Fill(Form->PageList(0), Tones);
        // The level thread's rounds, one per harness step.
        Vis = std::make_unique<TVisTimer>();
        Vis->LG = Form->LevelView(0);
        Vis->LG2 = Form->LevelView(1);
        Vis->NP = Form->SpectrumView();
        Vis->Attach();
        H->AddPump([this](int64_t) { Vis->MeasureRound(Round++); });
    }

    void TearDown() override {
        Vis->Detach();
        Vis.reset();
        sound::SetNoSoundCapture(nullptr);
        // The shell works on the form up to its end, and the form's timers run on the
        // harness's clock: both go before the base fixture ends the clock.
        Form->SetShell(nullptr);
        Shell.reset();
        Form.reset();
        ShellTest::TearDown();
    }

    // Mouse input as the window system delivers it.
    static void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton b, QPoint at) {
        const QPointF local(at);
        QMouseEvent e(type, local, w->mapToGlobal(local), b,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : b, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    static void Click(QWidget* w, Qt::MouseButton b = Qt::LeftButton, QPoint at = {-1, -1}) {
        if (at.x() < 0) at = w->rect().center();
        Mouse(w, QEvent::MouseButtonPress, b, at);
        Mouse(w, QEvent::MouseButtonRelease, b, at);
    }
    static void DoubleClick(QWidget* w) {
        const QPoint at = w->rect().center();
        Click(w, Qt::LeftButton, at);
        Mouse(w, QEvent::MouseButtonDblClick, Qt::LeftButton, at);
        Mouse(w, QEvent::MouseButtonRelease, Qt::LeftButton, at);
    }

    int64_t FramesNow() const { return Cap->Frames(); }
    // Event-log texts of the window's own log (lvReport).
    bool InLog(const QString& text) const {
        for (int i = 0; i < Form->lvReport->Count(); ++i)
            if (std::as_const(Form->lvReport->_items.Get(i)->SubItems)[1] == text) return true;
        return false;
    }
    static int64_t Ms(int64_t frames) { return frames / 48; }
    float LevelOf(int hz, int64_t from, int64_t to) const {
        if (Cap->Chans() == 0) return -1;
        const std::vector<float> s = Cap->Samples();
        return TToneMeter(s, Cap->Chans()).Level(hz, from, to);
    }
    int64_t OnsetOf(int hz, int64_t from, int64_t to) const {
        if (Cap->Chans() == 0) return -2;
        const std::vector<float> s = Cap->Samples();
        return TToneMeter(s, Cap->Chans()).Onset(hz, from, to, 0.05f);
    }
    void Key(Qt::Key k, const QString& text = {}) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Form.get();
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(target, &release);
    }
};

TEST_F(MainWindowTest, PlayPauseNextAndStopAsTheOperatorDoes) {
    Form->activateWindow();
    Form->FocusShownList();
    H->Advance(50);
    // A click on Play starts the first tone within 100 ms.
    const int64_t click = FramesNow();
    Click(Form->SpeedButton2);
    H->Advance(1000);
    const int64_t onset = OnsetOf(400, click, FramesNow());
    ASSERT_GE(onset, 0);
    EXPECT_LE(Ms(onset - click), 100);
    // The bar and the remaining time follow the position; the meters show the level.
    const QString remaining = Form->EdToEnd->text();
    EXPECT_TRUE(remaining.startsWith(QString::fromUtf8("\u2013 00:0"))) << remaining.toStdString();
    EXPECT_GT(Form->NPBar->Pos(), 800);
    EXPECT_LE(Form->NPBar->Pos(), 1100);
    EXPECT_GT(Form->KxLevelGraph21->LevelL(), 0.3f);
    EXPECT_GT(Form->KxLevelGraph22->LevelR(), 0.3f);

    // Space pauses (silence), then resumes (sound), both logged.
    Key(Qt::Key_Space, QStringLiteral(" "));
    H->Advance(600);
    const int64_t paused = FramesNow();
    H->Advance(500);
    EXPECT_LT(LevelOf(400, paused, FramesNow()), 0.01f);
    EXPECT_TRUE(InLog("Pause"));
    Key(Qt::Key_Space, QStringLiteral(" "));
    const int64_t resumed = FramesNow();
    H->Advance(800);
    EXPECT_GT(LevelOf(400, resumed + 400 * 48, FramesNow()), 0.1f);
    EXPECT_TRUE(InLog("Unpause"));

    // N starts the second tone.
    const int64_t next = FramesNow();
    Key(Qt::Key_N, QStringLiteral("n"));
    H->Advance(3000);
    EXPECT_GE(OnsetOf(1200, next, FramesNow()), 0);

    // A double click on Stop silences at once.
    DoubleClick(Form->SpeedButton4);
    const int64_t stopped = FramesNow();
    H->Advance(500);
    EXPECT_LT(LevelOf(1200, stopped + 60 * 48, FramesNow()), 0.01f);
    EXPECT_EQ(Form->EdToEnd->text(), "00:00.0");
}

TEST_F(MainWindowTest, WithoutThePlaybackRightTheClickIsRefusedAndNothingSounds) {
    ASSERT_TRUE(LoginGuest(UACPermBit(ucEditPlaylist)));
    const int64_t click = FramesNow();
    Click(Form->SpeedButton2);
    H->Advance(1000);
    EXPECT_LT(Cap->Peak(click, FramesNow()), 0.001f);
    ASSERT_FALSE(Dlg.Asked().empty()); // the refusal was shown
}

TEST_F(MainWindowTest, RightClickMidBarSeeksToTheMiddle) {
    // 120 s of 400 Hz, then 120 s of 1200 Hz.
    const QString a = Media + "/half_a.wav", b = Media + "/half_b.wav", seek = Media + "/seek.wav";
    RunTool("sox", {"-n", "-r", "8000", "-c", "1", a, "synth", "120", "sine", "400"});
    RunTool("sox", {"-n", "-r", "8000", "-c", "1", b, "synth", "120", "sine", "1200"});
    RunTool("sox", {a, b, seek});
    TKxListModel* l = Form->PageList(0);
    l->ClearList();
    Fill(l, {seek});
    Click(Form->SpeedButton2);
    H->Advance(1500);
    ASSERT_EQ(Form->NPBar->Len(), 240000);
    const int w = Form->NPBar->width();
    // The middle pixel column, rounded up: the 1200 Hz half even on a bar of
    // odd width.
    const int mid = (w + 1) / 2;
    Click(Form->NPBar, Qt::RightButton, QPoint(mid, 10));
    const int64_t at = FramesNow();
    H->Advance(600);
    EXPECT_GT(LevelOf(1200, at + 200 * 48, FramesNow()), 0.1f);
    EXPECT_LT(LevelOf(400, at + 200 * 48, FramesNow()), 0.01f);
    // The bar stores positions that move its cursor: within two pixel columns.
    EXPECT_NEAR(double(Form->NPBar->Pos()), double(BarSeekPosition(mid, w, 240000)) + 600.0,
                2.0 * 240000.0 / w + 100.0);
}

TEST_F(MainWindowTest, VolumeMuteAndSlide) {
    // Volume keys step the bar by 10; at 999 it stays at 999.
    Form->activateWindow();
    Form->FocusShownList();
    Form->tbVol->SetPosition(999);
    Key(Qt::Key_Period, QStringLiteral("."));
    EXPECT_EQ(Form->tbVol->Position(), 999);
    EXPECT_EQ(Form->StatusBar1->Panels()[0].Text(), "Volume: 100%");
    Key(Qt::Key_Comma, QStringLiteral(","));
    EXPECT_EQ(Form->tbVol->Position(), 989);
    // Muting fades the music alone to the profile's mute level over its
    // fade time and back; the outputs keep the bar's volume. The level's
    // bottom step ("-Inf") is silence.
    TPlaylist* pl = Shell->MainPlaylist();
    ASSERT_NE(pl, nullptr);
    for (const auto& [level, reached] : {std::pair{-20, -20}, {-31, -50}}) {
        Profile().MuteLevel = level;
        Profile().MuteFadeTime = 1000;
        Form->ToggleMute();
        EXPECT_EQ(Form->StatusBar1->Panels()[0].Text(), "Volume: 99%");
        H->Advance(500);
        EXPECT_LT(pl->PreampData.Mute, 0);
        EXPECT_GT(pl->PreampData.Mute, reached);
        H->Advance(600);
        EXPECT_EQ(pl->PreampData.Mute, reached);
        Form->ToggleMute();
        H->Advance(1100);
        EXPECT_EQ(pl->PreampData.Mute, 0);
    }
    EXPECT_EQ(Form->tbVol->Position(), 989);
    // A 4 s slide ends within one 50 ms tick of 4 s; a drag ends a slide.
    const int64_t t0 = H->Now();
    Form->SlideMainVol(0, 4000);
    ASSERT_TRUE(H->AdvanceUntil([&] { return Form->tbVol->Position() == 0; }, 6000));
    EXPECT_NEAR(double(H->Now() - t0), 4000.0, 60.0);
    Form->SlideMainVol(999, 4000);
    H->Advance(1000);
    const int mid = Form->tbVol->Position();
    EXPECT_GT(mid, 100);
    Form->tbVol->SetPosition(500); // the operator drags the bar
    H->Advance(1000);
    EXPECT_EQ(Form->tbVol->Position(), 500);
}

TEST_F(MainWindowTest, DigitsFireJinglesOutsideEditBoxes) {
    Profile().Jingles->Clear();
    for (int i = 0; i < 10; ++i)
        Profile().Jingles->Add().Value = i == 3 ? QStringLiteral("/j/three.wav") : QString();
    Form->activateWindow();
    Form->FocusShownList();
    Key(Qt::Key_3, QStringLiteral("3"));
    Key(Qt::Key_4, QStringLiteral("4")); // no jingle there
    EXPECT_EQ(Svc.Calls, QStringList{"jingle three.wav 25 600"});
}

TEST_F(MainWindowTest, MicWithoutRecordingDeviceStaysOffAndTheMusicKeepsItsLevel) {
    const double before = Shell->MainPlaylist()->PreampData.Mic;
    Form->MicBtnClick();
    H->Advance(2000);
    EXPECT_FALSE(Form->MicOn());
    EXPECT_FALSE(Form->MicBtn->Down());
    EXPECT_EQ(Shell->MainPlaylist()->PreampData.Mic, before);
}

// What the engine reports reaches the window's controls through the shell:
// the cut label, the DSP chain's title, the remaining-time flash (switched by
// the profile's flash time), the relay hint and whether the window shows.
TEST_F(MainWindowTest, TheEnginesDisplayCallsReachTheirControls) {
    Profile().FlashFinishingTrackMs = 4000;
    Click(Form->SpeedButton2);
    H->Advance(500);
    EXPECT_EQ(Form->Label10->text(), "start: 0.0s end: 0.0s");
    EXPECT_FALSE(Svc.DSPSongTitle.isEmpty());
    EXPECT_EQ(Svc.DSPSongTitle, Form->NowPlayingBarTitle());
    // 6 s tone (the next one mixes in 1 s before its end): no flash until
    // less than 4.4 s are left, then the label turns light red and back
    // every 400 ms.
    EXPECT_FALSE(Form->EdToEnd->autoFillBackground());
    int lit = 0, plain = 0;
    for (int i = 0; i < 25; ++i) { // to 3.0 s: 1.4 s of flashing
        H->Advance(100);
        ++(Form->EdToEnd->autoFillBackground() ? lit : plain);
    }
    EXPECT_GE(lit, 3);
    EXPECT_GE(plain, 12);
    EXPECT_EQ(Form->EdToEnd->palette().color(QPalette::Window), QColor(0xFF, 0x80, 0x80));
    DoubleClick(Form->SpeedButton4);
    H->Advance(300);
    EXPECT_FALSE(Form->EdToEnd->autoFillBackground()) << "a stop leaves the label plain";

    RelayTitleHook(*Shell->MainPlaylist(), "Live from the stadium");
    EXPECT_EQ(Form->lbRelayStatus->toolTip(), "Live from the stadium");
    EXPECT_TRUE(Shell->MainWindowVisible());
    Form->hide();
    EXPECT_FALSE(Shell->MainWindowVisible());
    Form->show();
    EXPECT_EQ(Shell->OnOffText(true), Form->OnOffText(true));
}

TEST_F(MainWindowTest, MainTimerFollowsTheShellsTimerAndUpdateCheckRunsEvery12Hours) {
    const uint32_t t0 = Form->MainTimer().MainTimerTicks();
    H->Advance(1000);
    EXPECT_NEAR(double(Form->MainTimer().MainTimerTicks() - t0), 10.0, 1.0);
    EXPECT_EQ(Svc.Calls.count("update check"), 0);
    H->Advance(3100);
    EXPECT_EQ(Svc.Calls.count("update check"), 1);
    EXPECT_EQ(Form->tmrUpdateChecker().Interval(), 43200000);
}

// Pictures of the window while it plays, in the system look and in
// "Charcoal Dark Slate", rendered on a real X server (Xvfb) and written to
// the build folder's screenshots/. Under another platform the test runs
// itself again under xvfb-run.
TEST_F(MainWindowTest, ScreenshotsWhilePlayingUnderXvfb) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        ASSERT_TRUE(HaveTool("xvfb-run")) << "xvfb-run is missing (scripts/install-deps installs it)";
        QTemporaryDir noBus;
        const auto r =
            RunTool("xvfb-run", {"-a", "env", "QT_QPA_PLATFORM=xcb",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + noBus.filePath("none"),
                                 QCoreApplication::applicationFilePath(),
                                 "--gtest_filter=MainWindowTest.ScreenshotsWhilePlayingUnderXvfb"});
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("[  PASSED  ] 1 test")) << r.out.toStdString();
        return;
    }
    Form->lvReport->setFocus();
    Click(Form->SpeedButton2);
    H->Advance(2500);
    Shell->MainPlaylist()->UpdateNum();
    Form->UpdateStatusDisplay();
    const QString folder = QStringLiteral(KX_BUILD_DIR) + "/screenshots";
    QDir().mkpath(folder);
    for (const char* style : {"Windows", "Charcoal Dark Slate"}) {
        QString error;
        ASSERT_TRUE(ApplyVisualStyle(QString::fromLatin1(style), &error)) << error.toStdString();
        QApplication::processEvents();
        H->Advance(200);
        const QImage shot = Form->grab().toImage();
        const QString name =
            QStringLiteral("%1/Form1_%2.png").arg(folder, QString::fromLatin1(style).remove(u' '));
        ASSERT_TRUE(shot.save(name));
        int distinct = 0;
        const QRgb first = shot.pixel(0, 0);
        for (int y = 0; y < shot.height() && distinct < 50; y += 7)
            for (int x = 0; x < shot.width() && distinct < 50; x += 7)
                distinct += shot.pixel(x, y) != first;
        EXPECT_GE(distinct, 50) << "blank screenshot " << name.toStdString();
    }
    ApplyVisualStyle(QStringLiteral("Windows"), nullptr);
}

// The transport buttons as the operator and a screen reader meet them: an
// icon (the theme's, or a drawn one with no theme) that stands out in the
// system look and in a dark style, and the hint as tool tip and accessible
// name.
TEST_F(MainWindowTest, TransportButtonsShowIconsAndAreNamedByTheirHints) {
    KX_NEED(QFile::exists("/usr/share/icons/Adwaita/index.theme"), "the Adwaita icon theme");
    const struct {
        TKxButton* Button;
        const char* Hint;
        TTransportGlyph Glyph;
    } buttons[] = {
        {Form->SpeedButton5, "Prev. track", TTransportGlyph::Prev},
        {Form->SpeedButton2, "Play", TTransportGlyph::Play},
        {Form->SpeedButton8, "Next track", TTransportGlyph::Next},
        {Form->SpeedButton3, "Pause", TTransportGlyph::Pause},
        {Form->SpeedButton4, "Stop", TTransportGlyph::Stop},
        {Form->btRepeat, "Repeat", TTransportGlyph::Repeat},
        {Form->btBreak, "Break", TTransportGlyph::Break},
        {Form->btShuffle, "Shuffle", TTransportGlyph::Shuffle},
        {Form->btRepeatList, "Repeat list", TTransportGlyph::RepeatList},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(b.Button->toolTip(), b.Hint);
        EXPECT_EQ(b.Button->accessibleName(), b.Hint);
        EXPECT_TRUE(b.Button->Caption().isEmpty()) << b.Hint; // never "|<" or "[]"
    }
    const QString theme = QIcon::themeName();
    const QStringList themePaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    for (const char* style : {"Windows", "Charcoal Dark Slate"})
        for (const char* iconTheme : {"Adwaita", "no-such-theme"}) {
            SCOPED_TRACE(std::string(style) + " / " + iconTheme);
            ASSERT_TRUE(ApplyVisualStyle(QString::fromLatin1(style), nullptr));
            QIcon::setThemeName(QString::fromLatin1(iconTheme));
            RefreshTransportGlyphs();
            QApplication::processEvents();
            const QImage window = Form->grab().toImage();
            QList<QImage> seen;
            for (const auto& b : buttons) {
                // The button as it shows on the window: pixels that stand out
                // from the background at its corner.
                const QRect r(b.Button->mapTo(Form.get(), QPoint(0, 0)), b.Button->size());
                const QImage shot = window.copy(
                    QRect(r.topLeft() * window.devicePixelRatio(), r.size() * window.devicePixelRatio()));
                const QColor back = shot.pixelColor(1, 1);
                int ink = 0;
                for (int y = 0; y < shot.height(); ++y)
                    for (int x = 0; x < shot.width(); ++x) {
                        const QColor c = shot.pixelColor(x, y);
                        ink += std::abs(c.red() - back.red()) + std::abs(c.green() - back.green()) +
                                   std::abs(c.blue() - back.blue()) >
                               150;
                    }
                EXPECT_GE(ink, 25) << b.Hint << ": no icon to see";
                EXPECT_FALSE(seen.contains(shot)) << b.Hint << " looks like another button";
                seen << shot;
                // Without the theme, the drawn glyph; with it, the theme's
                // icon where the theme has one.
                const QImage drawn =
                    DrawTransportGlyph(b.Glyph, b.Button->Image().deviceIndependentSize().toSize(),
                                       b.Button->Image().devicePixelRatio(),
                                       TransportInk(TransportBackground(b.Button),
                                                    b.Button->palette().color(QPalette::WindowText)));
                const bool themed = !TransportThemeIcon(b.Glyph).isNull();
                EXPECT_EQ(b.Button->Image().convertToFormat(QImage::Format_ARGB32) ==
                              drawn.convertToFormat(QImage::Format_ARGB32),
                          !themed)
                    << b.Hint;
            }
            if (QLatin1String(iconTheme) == QLatin1String("Adwaita"))
                EXPECT_FALSE(QIcon::fromTheme("media-playback-start").isNull());
        }
    // A button style's picture takes the icon's place.
    const QString folder = DataFolder() + "Style/Icons/";
    QDir().mkpath(folder);
    QImage play(30, 20, QImage::Format_ARGB32);
    play.fill(Qt::blue);
    ASSERT_TRUE(play.save(folder + "play.png"));
    Profile().PlaybackButtonStyle = QStringLiteral("Icons");
    Form->LoadButtonStyles(false);
    EXPECT_TRUE(Form->SpeedButton2->Image().isNull());
    EXPECT_FALSE(Form->SpeedButton8->Image().isNull());
    QIcon::setThemeName(theme);
    QIcon::setThemeSearchPaths(themePaths);
    ApplyVisualStyle(QStringLiteral("Windows"), nullptr);
}

// No text is cut off at the window's edge or by its own box, at the default
// size and at the minimum size, in the system look and in a dark style:
// the labels, the status bar's panels and the user menu at the right of the
// menu bar. The pictures at the default size go to screenshots/ as
// Form1.png and Form1_dark.png.
TEST_F(MainWindowTest, NoLabelIsCutOffAtTheDefaultOrMinimumSizeInEitherStyle) {
    Form->UpdateStatusDisplay();
    for (const auto& [style, shotName] :
         {std::pair{"Windows", "Form1"}, {"Charcoal Dark Slate", "Form1_dark"}})
        for (const QSize size : {QSize(DefaultFormSize(true), DefaultFormSize(false)), Form->minimumSize()}) {
            SCOPED_TRACE(std::string(style) + " " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            ASSERT_TRUE(ApplyVisualStyle(QString::fromLatin1(style), nullptr));
            Form->resize(size);
            QApplication::processEvents();
            H->Advance(1100); // the status bar's one-second round
            QApplication::processEvents();
            const QRect window = Form->rect();
            for (QLabel* l : Form->findChildren<QLabel*>()) {
                if (!l->isVisibleTo(Form.get()) || l->text().isEmpty() || l->wordWrap() ||
                    l->textFormat() == Qt::RichText)
                    continue;
                // What shows of the label: its box clipped by every box around it.
                QRect shown = QRect(l->mapTo(Form.get(), QPoint(0, 0)), l->size()) & window;
                for (QWidget* up = l->parentWidget(); up && up != Form.get(); up = up->parentWidget())
                    shown &= QRect(up->mapTo(Form.get(), QPoint(0, 0)), up->size());
                const QFontMetrics fm(l->font());
                int wide = 0;
                for (const QString& line : l->text().split(u'\n'))
                    wide = std::max(wide, fm.horizontalAdvance(line));
                const QMargins m = l->contentsMargins();
                EXPECT_LE(wide + 2 * l->margin() + m.left() + m.right(), shown.width())
                    << l->objectName().toStdString() << " \"" << l->text().toStdString() << "\"";
            }
            auto* bar = Form->StatusBar1;
            ASSERT_LE(QRect(bar->mapTo(Form.get(), QPoint(0, 0)), bar->size()).right(), window.right());
            for (int i = 0; i < bar->Panels().Count(); ++i) {
                const TzebStatusPanel& p = bar->Panels()[i];
                if (!p.Visible() || p.Text().isEmpty()) continue;
                const QRect r = p.GetPanelRect().ToQRect() & bar->rect();
                EXPECT_LE(QFontMetrics(bar->font()).horizontalAdvance(p.Text()), r.width() - 4)
                    << "status panel " << i << " \"" << p.Text().toStdString() << "\"";
            }
            // Every widget of the transport row stands whole inside the window,
            // beside the others, each button at least 26 wide with its
            // picture and caption inside it; with and without a button style.
            for (const char* buttonStyle : {"", "Pictures"}) {
                SCOPED_TRACE(std::string("button style '") + buttonStyle + "'");
                if (*buttonStyle) {
                    const QString folder = DataFolder() + "Style/Pictures/";
                    QDir().mkpath(folder);
                    QImage picture(34, 30, QImage::Format_ARGB32);
                    picture.fill(Qt::darkGreen);
                    for (const char* base : {"play", "stop", "repeat"})
                        ASSERT_TRUE(picture.save(folder + base + ".png"));
                    Profile().PlaybackButtonStyle = QStringLiteral("Pictures");
                    Form->LoadButtonStyles(false);
                    QApplication::processEvents();
                }
                QList<QRect> taken;
                for (QWidget* w : Form->ButtonRow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (!w->isVisibleTo(Form.get())) continue;
                    const std::string name = w->objectName().toStdString();
                    const QRect box(w->mapTo(Form.get(), QPoint(0, 0)), w->size());
                    QRect shown = box & window;
                    for (QWidget* up = w->parentWidget(); up && up != Form.get(); up = up->parentWidget())
                        shown &= QRect(up->mapTo(Form.get(), QPoint(0, 0)), up->size());
                    EXPECT_EQ(shown, box) << name << " is cut off";
                    for (const QRect& other : taken)
                        EXPECT_FALSE(other.intersects(box)) << name << " lies over another widget";
                    taken << box;
                    if (auto* b = qobject_cast<TKxButton*>(w)) {
                        EXPECT_GE(
                            b->width(),
                            std::min(26, b->minimumWidth() == b->maximumWidth() ? b->maximumWidth() : 26))
                            << name;
                        const QSizeF pic = b->Img_Normal().isNull() ? b->Image().deviceIndependentSize()
                                                                    : QSizeF(b->Img_Normal().size());
                        EXPECT_LE(pic.width(), b->width()) << name;
                        EXPECT_LE(pic.height(), b->height()) << name;
                        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->Caption()) + 2, b->width())
                            << name;
                    } else if (auto* mic = qobject_cast<TKxButton2*>(w)) {
                        EXPECT_LE(8 + QFontMetrics(mic->font()).horizontalAdvance(mic->Caption), mic->width())
                            << name;
                    }
                }
                if (*buttonStyle) {
                    Profile().PlaybackButtonStyle = QString();
                    for (TKxButton* b : {Form->SpeedButton2, Form->SpeedButton4, Form->btRepeat}) {
                        b->SetImg_Normal(QImage());
                        SetTransportButtonWidths(b);
                        UpdateTransportGlyph(b);
                    }
                    QApplication::processEvents();
                }
            }
            // The user menu stands whole inside the window at the bar's right.
            auto* right = Form->MainMenuXP1->cornerWidget(Qt::TopRightCorner);
            ASSERT_NE(right, nullptr);
            auto* rightBar = qobject_cast<QMenuBar*>(right);
            ASSERT_NE(rightBar, nullptr);
            ASSERT_FALSE(rightBar->actions().isEmpty());
            for (QAction* a : rightBar->actions()) {
                if (!a->isVisible()) continue;
                const QRect item = rightBar->actionGeometry(a);
                const QRect shown = QRect(rightBar->mapTo(Form.get(), item.topLeft()), item.size());
                EXPECT_TRUE(window.contains(shown)) << a->text().toStdString();
                const int picture =
                    a->icon().isNull()
                        ? 0
                        : rightBar->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, rightBar);
                EXPECT_LE(QFontMetrics(rightBar->font()).horizontalAdvance(a->text().remove(u'&')) + picture,
                          item.width())
                    << a->text().toStdString();
            }
            if (size.width() == DefaultFormSize(true)) SaveScreenshot(Form->grab().toImage(), shotName);
        }
    // With room again every widget of the row is back at its natural width.
    Form->resize(1400, 800);
    QApplication::processEvents();
    const std::pair<QWidget*, int> natural[] = {
        {Form->SpeedButton5, 40}, {Form->SpeedButton2, 40}, {Form->btRepeatList, 40},   {Form->btMute, 40},
        {Form->MicBtn, 40},       {Form->Gain, 80},         {Form->KxLevelGraph22, 120}};
    for (const auto& [w, wide] : natural)
        if (w->isVisibleTo(Form.get())) EXPECT_EQ(w->width(), wide) << w->objectName().toStdString();
    EXPECT_EQ(Form->SpeedButton2->Image().deviceIndependentSize(), QSizeF(24, 24));
    ApplyVisualStyle(QStringLiteral("Windows"), nullptr);
}

TEST_F(MainWindowTest, ViewStylesMinimumSizesFullScreenAndPlacement) {
    // Hide keeps the bars' sizes; Full lays the strip out again.
    Form->NPFull1Click(Form->NPMin1);
    EXPECT_EQ(Form->Panel1->height(), 46);
    EXPECT_FALSE(Form->Label36->isVisibleTo(Form.get()));
    Form->NPFull1Click(Form->NPMin1); // the same choice again: nothing
    Form->NPFull1Click(Form->NPHide1);
    EXPECT_FALSE(Form->Panel1->isVisibleTo(Form.get()));
    Form->NPFull1Click(Form->NPFull1);
    EXPECT_TRUE(Form->Panel1->isVisibleTo(Form.get()));
    EXPECT_TRUE(Form->Label36->isVisibleTo(Form.get()));
    EXPECT_EQ(Form->NPBar->height(), 47);
    EXPECT_EQ(Profile().NowPlayingViewStyle(), 0);
    // The minimum sizes follow the left panel.
    Form->ShowLeftPanelClick();
    EXPECT_EQ(Form->minimumSize(), QSize(453, 370));
    EXPECT_FALSE(Profile().ShowLeftTab());
    Form->ShowLeftPanelClick();
    EXPECT_EQ(Form->minimumSize(), QSize(795, 570));
    // Full screen covers the screen; leaving it maximises a window that was.
    Form->showMaximized();
    QApplication::processEvents();
    Form->Fullscreen1->setChecked(true);
    QApplication::processEvents();
    EXPECT_TRUE(Form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Form->geometry(), Form->screen()->geometry());
    EXPECT_LT(Profile().FormWidth(), 0);
    Form->Fullscreen1->setChecked(false);
    QApplication::processEvents();
    EXPECT_TRUE(Form->isMaximized());
    EXPECT_FALSE(Profile().FormFullScreen());
    // A stored position of left -1 and top 5 is taken as it stands.
    Form->showNormal();
    QApplication::processEvents();
    Profile().FormLeft = -1;
    Profile().FormTop = 5;
    Form->RestoreWindowPosition();
    EXPECT_EQ(Form->pos(), QPoint(-1, 5));
}

TEST_F(MainWindowTest, ButtonStyleFolderLaysTheButtonsOutFromTheirImages) {
    // Room for every widget of the row at its natural width.
    Form->resize(1400, 800);
    QApplication::processEvents();
    const QString folder = DataFolder() + "Style/Test/";
    QDir().mkpath(folder);
    QImage play(30, 20, QImage::Format_ARGB32);
    play.fill(Qt::blue);
    ASSERT_TRUE(play.save(folder + "play.png"));
    WriteAll(folder + "next.png", "this is no picture");
    WriteAll(folder + "style.ini", "[Style]\r\nButtonSpacing=5\r\n");
    Profile().PlaybackButtonStyle = QStringLiteral("Test");
    Form->LoadButtonStyles(false);
    EXPECT_EQ(Form->SpeedButton2->Img_Normal().size(), QSize(30, 20));
    EXPECT_TRUE(Form->SpeedButton8->Img_Normal().isNull()); // no picture: skipped
    EXPECT_TRUE(Form->SpeedButton2->Img_Over().isNull());
    EXPECT_EQ(Form->SpeedButton5->x(), 9);
    EXPECT_EQ(Form->SpeedButton2->x(), 9 + Form->SpeedButton5->width() + 5);
    EXPECT_EQ(Form->SpeedButton8->x(), Form->SpeedButton2->x() + 30 + 5);
    EXPECT_EQ(Form->btRepeat->x(), Form->SpeedButton4->x() + Form->SpeedButton4->width() + 5 + 18);
    // A style file that is no INI file: spacing 1.
    WriteAll(folder + "style.ini", QByteArray("\x00\xff[[[=\n", 7));
    Form->LoadButtonStyles(false);
    EXPECT_EQ(Form->SpeedButton8->x(), Form->SpeedButton2->x() + 30 + 1);
    // "[Default]" loads nothing unless the settings dialog chose it.
    Profile().PlaybackButtonStyle = QStringLiteral("[Default]");
    const int x = Form->SpeedButton8->x();
    Form->LoadButtonStyles(false);
    EXPECT_EQ(Form->SpeedButton8->x(), x);
}

TEST_F(MainWindowTest, VisualStyleByName) {
    for (const char* name : {"", "Windows", "Carbon", "Charcoal Dark Slate", "Windows10"}) {
        Profile().WindowStyle = QString::fromLatin1(name);
        Profile().Save(CurrentProfilePath());
        Form->LoadVisualStyle();
        EXPECT_EQ(ActiveVisualStyle(), *name ? QString::fromLatin1(name) : QStringLiteral("Windows"));
    }
    EXPECT_FALSE(Dlg.AskedFor("Unable to load style"));
    Profile().WindowStyle = QStringLiteral("Aqua");
    Profile().Save(CurrentProfilePath());
    Form->LoadVisualStyle();
    EXPECT_TRUE(Dlg.AskedFor("Unable to load style: "));
    EXPECT_EQ(ActiveVisualStyle(), "Windows10"); // the style that was active stays
    ApplyVisualStyle(QStringLiteral("Windows"), nullptr);
    EXPECT_EQ(VisualStyleNames(),
              (QStringList{"Windows", "Carbon", "Charcoal Dark Slate", "Windows10", "Amethyst Kamri", "Luna",
                           "Metropolis UI Blue", "Sapphire Kamri", "Turquoise Gray", "Windows10 SlateGray"}));
}

TEST_F(MainWindowTest, WindowColourSetsTheMeterIntensity) {
    Profile().WindowColor = 0x202020;
    Form->UpdateInterfaceFromProfile();
    EXPECT_EQ(Form->LevelIntensity(), 90);
    Profile().WindowColor = 0xE1E1E1;
    Form->UpdateInterfaceFromProfile();
    EXPECT_EQ(Form->LevelIntensity(), 140);
}

TEST_F(MainWindowTest, WindowColourPaintsTheFileInfoPanelAndItsFields) {
    // Colours as stored: 0x00BBGGRR.
    struct Case {
        uint32_t Window, Font;
        QColor Panel, Fields;
    };
    const Case cases[] = {
        {0xE1E1E1, 0x800000, Qt::white, QColor(0, 0, 0x80)},        // light window: white panel, font colour
        {0x202020, 0x00FFFF, QColor(0x20, 0x20, 0x20), Qt::yellow}, // dark window, light font
        {0x202020, 0x101010, QColor(0x20, 0x20, 0x20), Qt::white},  // both dark: white fields
        {0xE1E1E1, 0xFFFFFF, Qt::white, Qt::black},                 // white on white would not read
    };
    TFileInfoFr* panel = Form->FileInfoFr;
    ASSERT_NE(panel, nullptr);
    const TColor window = Profile().WindowColor(), font = Profile().WindowFont->Color();
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(c.Window, 16).toStdString() + " " +
                     QString::number(c.Font, 16).toStdString());
        Profile().WindowColor = TColor(c.Window);
        Profile().WindowFont->Color = TColor(c.Font);
        Form->UpdateInterfaceFromProfile();
        EXPECT_EQ(panel->palette().color(QPalette::Window), c.Panel);
        for (QLineEdit* field : {panel->title, panel->comm, panel->lbTagFileName}) {
            EXPECT_EQ(field->palette().color(QPalette::Text), c.Fields);
            EXPECT_EQ(field->palette().color(QPalette::Base), c.Panel); // the fields draw on the panel
        }
        EXPECT_EQ(panel->mpinfo->palette().color(QPalette::WindowText), c.Fields);
    }
    Profile().WindowColor = window;
    Profile().WindowFont->Color = font;
}

TEST_F(MainWindowTest, LogoIsStoredAt49PixelsHighAndABadPictureWritesNothing) {
    const QString logo = DataFolder() + "logo.bmp";
    WriteAll(Media + "/notapicture.png", "plain text");
    EXPECT_FALSE(Form->ChangeLogo(Media + "/notapicture.png"));
    EXPECT_TRUE(Dlg.AskedFor("An error occurred while changing logo picture"));
    EXPECT_FALSE(QFile::exists(logo));
    // Larger than the toolkit's picture limits: refused the same way.
    QImage huge(kMaxPictureSide + 1, 1, QImage::Format_Mono);
    huge.fill(0);
    ASSERT_TRUE(huge.save(Media + "/huge.png"));
    EXPECT_FALSE(Form->ChangeLogo(Media + "/huge.png"));
    EXPECT_FALSE(QFile::exists(logo));
    QImage pic(200, 100, QImage::Format_RGB32);
    pic.fill(Qt::red);
    ASSERT_TRUE(pic.save(Media + "/logo.png"));
    ASSERT_TRUE(Form->ChangeLogo(Media + "/logo.png"));
    EXPECT_EQ(QImage(logo).size(), QSize(98, 49));
    EXPECT_EQ(Profile().CustomLogoPath(), logo);
    EXPECT_EQ(Form->Panel12->width(), 98 + 6);
}

TEST_F(MainWindowTest, MissingWeatherFileShowsDashes) {
    Profile().MainWindowInfo = 1;
    QFile::remove(GetWeatherFileName(false));
    Form->TimeLabelsUpdateTimer();
    EXPECT_EQ(Form->lbThisHour->text(), QString::fromUtf8("--°C --%"));
    EXPECT_TRUE(Form->lbThisHour->toolTip().isEmpty());
}

// ---------------------------------------------------------------- status panels

TEST_F(MainWindowTest, StatusPanelsShowDtmfListenersAndRecording) {
    TzebStatusPanel& dtmf = Form->StatusBar1->Panels()[3];
    const struct {
        const char* Name;
        bool Uses, Running;
        int Source;
        const char* Status;
        bool Visible;
        const char* Text;
        const char* Hint;
    } cases[] = {
        {"no event uses DTMF", false, false, 0, "", false, nullptr, nullptr},
        {"checker not running", true, false, 0, "", true, "DTMF: error", nullptr},
        {"input source running", true, true, 0, "", false, nullptr, nullptr},
        {"network source connecting", true, true, 1, "undefined", true, "DTMF: connecting", "undefined"},
        {"network source playing", true, true, 1, "[OK] radio", false, nullptr, "[OK] radio"},
        {"\"[ok]\" is no [OK]", true, true, 1, "[ok] radio", true, "DTMF: connecting", "[ok] radio"},
    };
    for (const auto& c : cases) {
        Svc.UsesDtmf = c.Uses;
        Svc.DtmfRunning = c.Running;
        Svc.DtmfStatus = QString::fromLatin1(c.Status);
        PlayerIni().DTMFSource = c.Source;
        Form->TimeLabelsUpdateTimer();
        EXPECT_EQ(dtmf.Visible(), c.Visible) << c.Name;
        if (c.Text) {
            EXPECT_EQ(dtmf.Text(), c.Text) << c.Name;
        }
        if (c.Hint) {
            EXPECT_EQ(dtmf.Hint, c.Hint) << c.Name;
        }
    }
    // The playing row keeps the listener count.
    Svc.Listeners = 7;
    Click(Form->SpeedButton2);
    H->Advance(300);
    TKxListModel* lvm = Form->PageList(0);
    ASSERT_EQ(lvm->iMarked(), 0);
    Form->TimeLabelsUpdateTimer();
    EXPECT_EQ(lvm->_items.Get(0)->Listeners, 7);
    EXPECT_TRUE(Form->StatusBar1->Panels()[2].Text().contains("|7|"));
    // The recording panel counts from the archive's start.
    TzebStatusPanel& rec = Form->StatusBar1->Panels()[1];
    Svc.Archive = true;
    Svc.ArchiveStart = GetTicks64() - 65000;
    Form->TimeLabelsUpdateTimer();
    EXPECT_TRUE(rec.Visible());
    EXPECT_EQ(rec.Text(), "0:01:05");
    Svc.Archive = false;
    Form->TimeLabelsUpdateTimer();
    EXPECT_FALSE(rec.Visible());
}

TEST_F(MainWindowTest, StatusBarPanelsAreFlatTheMessagePanelSpringsAndIconsShow) {
    TzebStatusBar* bar = Form->StatusBar1;
    ASSERT_NE(bar->Images(), nullptr);
    ASSERT_EQ(bar->Images()->size(), 3);
    for (const QPixmap& icon : *bar->Images())
        EXPECT_FALSE(icon.isNull());
    for (int i = 0; i < bar->Panels().Count(); ++i)
        EXPECT_EQ(bar->Panels()[i].Bevel(), TzebPanelBevelStyle::pbsFlatBorder) << i;
    // The message panel takes what the others leave: it grows with the bar.
    bar->resize(1200, bar->height());
    bar->LayoutPanels();
    const int wide = bar->Panels()[0].GetPanelRect().Width();
    EXPECT_GT(wide, 190);
    bar->resize(1000, bar->height());
    bar->LayoutPanels();
    EXPECT_EQ(bar->Panels()[0].GetPanelRect().Width(), wide - 200);
    // The silence detector's panel draws its icon: its picture differs from
    // the same panel painted without the image list.
    const QRect r = bar->Panels()[4].GetPanelRect().ToQRect();
    const QImage with = bar->grab(r).toImage();
    bar->SetImages(nullptr);
    const QImage without = bar->grab(r).toImage();
    bar->SetImages(&Form->imgStatus);
    EXPECT_NE(with, without);
}

TEST_F(MainWindowTest, TimeLeftIsShownUpTo1499RowsAndWithoutShuffleOrRepeat) {
    // Wide enough for the whole row beside the cut label's text.
    Form->resize(1280, 760);
    Click(Form->SpeedButton2);
    H->Advance(300);
    TKxListModel* lvm = Form->PageList(0);
    ASSERT_EQ(lvm->iMarked(), 0);
    Fill(lvm, QStringList(1499 - lvm->Count(), Tones[1]));
    ASSERT_EQ(lvm->Count(), 1499);
    Form->TimeLabelsUpdateTimer();
    EXPECT_TRUE(Form->Label29->isVisible());
    EXPECT_TRUE(Form->Label29->text().startsWith("Playing time left: 0:00:0"))
        << Form->Label29->text().toStdString();
    Fill(lvm, {Tones[1]});
    Form->TimeLabelsUpdateTimer();
    EXPECT_FALSE(Form->Label29->isVisible());
    lvm->_delete(1499);
    for (TKxButton* b : {Form->btShuffle, Form->btRepeat, Form->btRepeatList}) {
        b->SetDown(true);
        Form->TimeLabelsUpdateTimer();
        EXPECT_FALSE(Form->Label29->isVisible()) << b->objectName().toStdString();
        b->SetDown(false);
    }
    Form->TimeLabelsUpdateTimer();
    EXPECT_TRUE(Form->Label29->isVisible());
}

// ---------------------------------------------------------------- layout

TEST_F(MainWindowTest, SplittersNeedTheMoveRightAndKeepThePlaylistZoneWide) {
    Form->pnlZ2->show();
    // Wide enough for the playlist zone at 430 beside zone 2 at its own minimum.
    Form->resize(1300, 760);
    QApplication::processEvents();
    QSplitterHandle* handle = Form->splz12->handle(1);
    ASSERT_TRUE(handle && handle->isVisible());
    // Drags the handle so that the playlist zone would be `width` wide.
    auto drag = [&](QSplitter* s, QSplitterHandle* h, int width) {
        const QPoint from = h->rect().center();
        Mouse(h, QEvent::MouseButtonPress, Qt::LeftButton, from);
        const QPoint to = h->mapFromGlobal(s->mapToGlobal(QPoint(width + from.x(), from.y())));
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(h->mapToGlobal(to)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h, &move);
        Mouse(h, QEvent::MouseButtonRelease, Qt::LeftButton, to);
        QApplication::processEvents();
    };
    ASSERT_GT(Form->pnRight->width(),
              440 + Form->splz12->handleWidth() + Form->pnlZ2->minimumSizeHint().width());
    drag(Form->splz12, handle, 430);
    EXPECT_EQ(Form->Panel8->width(), 430);
    drag(Form->splz12, handle, 409); // the zone would keep only its minimum: refused
    EXPECT_EQ(Form->Panel8->width(), 430);
    drag(Form->splz12, handle, 410);
    EXPECT_EQ(Form->Panel8->width(), 410);
    // Without the right to move the layout no splitter moves.
    ASSERT_TRUE(LoginGuest(UACPermBit(ucPlayback)));
    drag(Form->splz12, handle, 440);
    EXPECT_EQ(Form->Panel8->width(), 410);
    const int left = Form->pnLeft->width();
    drag(Form->Splitter2, Form->Splitter2->handle(1), left + 40);
    EXPECT_EQ(Form->pnLeft->width(), left);
    EXPECT_TRUE(Dlg.Asked().empty()); // the guards refuse silently
}

TEST_F(MainWindowTest, SplittersAreFlatBarsOfTheProfilesColour) {
    Profile().SplitterColor = 0x0000FF; // red
    Form->UpdateInterfaceFromProfile();
    QApplication::processEvents();
    QSplitterHandle* h = Form->Splitter2->handle(1);
    // A narrow handle is a wider grab area whose visible part is the bar.
    const QRect bar = h->contentsRect();
    EXPECT_EQ(bar.width(), ScaleToDpi(3));
    const QImage img = h->grab().toImage();
    for (const QPoint at : {bar.topLeft(), QPoint(bar.center()), bar.bottomRight()})
        EXPECT_EQ(QColor(img.pixel(at)), QColor(255, 0, 0));
}

TEST_F(MainWindowTest, ALeftPanelResizePostsTheControlPanelCheck) {
    ASSERT_TRUE(Shell->UIInitialized());
    Shell->ProcessPostedMessages();
    Form->Splitter2->setSizes({Form->pnLeft->width() + 30, Form->pnRight->width() - 30});
    EXPECT_GE(Shell->ProcessPostedMessages(), 1);
    Form->showMinimized();
    QApplication::processEvents();
    Shell->ProcessPostedMessages();
    Form->pnLeftResize();
    EXPECT_EQ(Shell->ProcessPostedMessages(), 0);
}

TEST_F(MainWindowTest, TheControlPanelCheckKeepsRoomBelowTheControlPanel) {
    struct {
        int left, control, expected;
    } cases[] = {{800, 726, 724}, {800, 725, -1}, {800, 800, 724}, {400, 390, 324}};
    for (const auto& c : cases)
        EXPECT_EQ(ControlPanelRoomHeight(c.left, c.control), c.expected) << c.left << " " << c.control;

    Form->resize(1400, 1100);
    QApplication::processEvents();
    Shell->ProcessPostedMessages();
    const int left = Form->pnLeft->height();
    Form->SetControlPanelHeight(left - 20);
    QApplication::processEvents();
    ASSERT_LT(left - Form->ControlPanelHeight(), 75);
    Shell->PostMessage(WM_CHECK_CONTROL_PANEL, 0, 0);
    Shell->ProcessPostedMessages();
    QApplication::processEvents();
    EXPECT_EQ(Form->ControlPanelHeight(), Form->pnLeft->height() - 76);
}

TEST_F(MainWindowTest, HintsReachTheStatusBarAndOtherPanelsAreLeftAlone) {
    Form->SetStatusPanelText(0, QStringLiteral("Plays the next track"));
    EXPECT_EQ(Form->StatusBar1->Panels()[0].Text(), QStringLiteral("Plays the next track"));
    const QString last = Form->StatusBar1->Panels()[6].Text();
    Form->SetStatusPanelText(7, QStringLiteral("no such panel"));
    Form->SetStatusPanelText(-1, QStringLiteral("no such panel"));
    EXPECT_EQ(Form->StatusBar1->Panels()[6].Text(), last);
}

// ---------------------------------------------------------------- clicks

TEST_F(MainWindowTest, ClockColourAndWeatherUnitClicks) {
    QColor offered;
    Form->ChooseClockColor = [&](const QColor& current) {
        offered = current;
        return QColor(255, 0, 0);
    };
    Click(Form->lbTimeDisplay);
    EXPECT_TRUE(offered.isValid());
    EXPECT_EQ(Form->lbTimeDisplay->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(Profile().ClockFontColor(), 0x0000FF);
    Form->ChooseClockColor = [](const QColor&) { return QColor(); }; // Cancel
    Click(Form->lbTimeDisplay);
    EXPECT_EQ(Profile().ClockFontColor(), 0x0000FF);
    // The hour label switches the weather unit only while it shows the weather.
    QFile::remove(GetWeatherFileName(false));
    Profile().MainWindowInfo = 0;
    Profile().WeatherUnit = 0;
    Click(Form->lbThisHour);
    EXPECT_EQ(Profile().WeatherUnit(), 0);
    Profile().MainWindowInfo = 1;
    Form->TimeLabelsUpdateTimer();
    EXPECT_EQ(Form->lbThisHour->text(), QString::fromUtf8("--°C --%"));
    Click(Form->lbThisHour);
    EXPECT_EQ(Profile().WeatherUnit(), 1);
    EXPECT_EQ(Form->lbThisHour->text(), QString::fromUtf8("--°F --%"));
    Click(Form->lbThisHour);
    EXPECT_EQ(Form->lbThisHour->text(), QString::fromUtf8("--°C --%"));
}

TEST_F(MainWindowTest, VolumeHintFollowsTheMouseInsideTheBarAndMuteShowsItsPicture) {
    Form->tbVol->SetPosition(455);
    const int w = Form->tbVol->width();
    Mouse(Form->tbVol, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(w / 2, 5));
    ASSERT_TRUE(Form->pnVolHint->isVisible());
    const QPoint bar = Form->tbVol->mapTo(Form.get(), QPoint(0, 0));
    EXPECT_EQ(Form->pnVolHint->y() + Form->pnVolHint->height(), bar.y());
    // At the very left the hint's centre stays half its width inside the bar.
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 5), QPointF(Form->tbVol->mapToGlobal(QPoint(0, 5))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form->tbVol, &move);
    EXPECT_EQ(Form->pnVolHint->x(), bar.x());
    EXPECT_EQ(Form->pnVolHint->text(), QString::number(VolumeHintPercent(Form->tbVol->Position())));
    Mouse(Form->tbVol, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(0, 5));
    EXPECT_FALSE(Form->pnVolHint->isVisible());
    // The speaker shows the muted and the unmuted picture from the resources.
    ASSERT_FALSE(QPixmap(":/sound0").isNull());
    Form->ToggleMute();
    EXPECT_EQ(Form->imgVolume->pixmap().toImage(), QPixmap(":/sound0").toImage());
    Form->ToggleMute();
    EXPECT_EQ(Form->imgVolume->pixmap().toImage(), QPixmap(":/sound1").toImage());
}

TEST_F(MainWindowTest, RatingKeysClickTheRatingItemsAndCtrlDTheDebugWindow) {
    // The playlist panel's rating items, as its menu carries them.
    QStringList rated;
    for (int n = 1; n <= 10; ++n) {
        auto* item = new QAction(Form.get());
        item->setObjectName(QStringLiteral("miRating%1").arg(n));
        QObject::connect(item, &QAction::triggered, [&rated, n] { rated << QString::number(n); });
    }
    Form->activateWindow();
    QApplication::setActiveWindow(Form.get());
    Form->FocusShownList();
    ASSERT_TRUE(QApplication::focusWidget());
    auto key = [&](Qt::Key k, Qt::KeyboardModifiers m) {
        QKeyEvent press(QEvent::KeyPress, k, m);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, k, m);
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    };
    key(Qt::Key_ParenRight, Qt::ControlModifier | Qt::ShiftModifier); // Ctrl+Shift+0
    key(Qt::Key_5, Qt::ControlModifier | Qt::ShiftModifier | Qt::KeypadModifier);
    EXPECT_EQ(rated, (QStringList{"10", "5"}));
    Form->lvReport->setFocus();
    key(Qt::Key_ParenRight, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rated.size(), 2); // only on the shown playlist
    key(Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(Svc.Calls.count("debug window"), 1);
}

TEST_F(MainWindowTest, ProfileLookReachesTheListsCountersAndSchedulerList) {
    Profile().PlaylistBg = 0x00FFEE; // yellow-green
    Profile().SelectionColor = 0x112233;
    Profile().HighlightMouseOver = false;
    Profile().PlaylistItemSpacing = 9;
    Profile().CountersFont->Height = -30;
    Profile().ScheduleSortColumn = 2;
    Profile().ScheduleSortDirection = -1;
    Form->UpdateInterfaceFromProfile();
    auto* list = static_cast<TKxListView*>(Form->PageList(0));
    EXPECT_EQ(list->palette().color(QPalette::Base), QColor(0xEE, 0xFF, 0x00));
    EXPECT_EQ(list->SelectionColor(), QColor(0x33, 0x22, 0x11));
    EXPECT_FALSE(list->DrawHoverRect);
    EXPECT_EQ(list->I_H, QFontMetrics(list->font()).height() + 9);
    list->UpdateLineHeight(); // as a drag does: the spacing stays
    EXPECT_EQ(list->I_H, QFontMetrics(list->font()).height() + 9);
    EXPECT_EQ(Form->EdToEnd->font().pixelSize(), 30);
    EXPECT_EQ(Form->EdToEnd->maximumHeight(), QFontMetrics(Form->EdToEnd->font()).height() + 3);
    EXPECT_EQ(Form->sdlist->SortColumn(), 2);
    EXPECT_EQ(Form->sdlist->SortDirection(), -1);
    // The scheduler list shows its sort as the header's arrow.
    EXPECT_TRUE(Form->sdlist->Header()->isSortIndicatorShown());
    EXPECT_EQ(Form->sdlist->Header()->sortIndicatorSection(), 2);
    EXPECT_EQ(Form->sdlist->Header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The level meter's menu: RMS or peak, kept in the profile.
    Form->RMS1->trigger();
    EXPECT_TRUE(Profile().LevelMeterRMS());
    Form->Peak1->trigger();
    EXPECT_FALSE(Profile().LevelMeterRMS());
}

} // namespace
} // namespace kx::test
