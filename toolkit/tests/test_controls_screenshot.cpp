// Pictures of every control in its main states, rendered on a real X server
// (Xvfb, an X11 suite: tests/support/kx_xvfb.h) and written to controls_*.png
// in the build folder for reviewers.
#include "toolkit/KxButton.h"
#include "toolkit/KxChart.h"
#include "toolkit/KxConfirmCheckBox.h"
#include "toolkit/KxHotKey.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/KxPanel.h"
#include "toolkit/KxProgressBar.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/KxTrack.h"
#include "toolkit/KxURLLabel.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/TBar.h"
#include "toolkit/frm_progress.h"
#include "toolkit/zebStatusBar.h"

#include "controls_testutil.h"
#include "tests/support/kx_testutil.h"
#include "tests/support/kx_xvfb.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>
#include <iostream>

using namespace kx;

namespace {

// A button picture: a rounded, shaded face in the given colour.
QImage Face(QSize size, QColor color, bool pressed) {
    // Rounded corners leave pixels the drawing never touches. A new QImage holds whatever was in
    // its memory, so without the transparent fill those corners would show noise.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    // A raised face is lit from above, lighter at the top and darker at the bottom. The pressed
    // face turns the gradient round, which makes it look sunken.
    g.setColorAt(0, pressed ? color.darker(130) : color.lighter(140));
    g.setColorAt(1, pressed ? color.lighter(110) : color.darker(120));
    p.setBrush(g);
    p.setPen(QPen(color.darker(180), 1));
    // The half-pixel inset puts the 1-pixel pen on pixel centres. For a 64x28 face the outline
    // runs from 0.5 to 63.5, so it fills columns 0 and 63 and is neither blurred nor cut off at
    // the edge.
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);
    return img;
}

// Saves the picture beside the build and checks it shows something.
void Save(QWidget& w, const char* name) {
    // Showing the widget and running the event loop once lets layouts and resize events settle
    // before the grab. Children created after their parent are shown together with it here.
    w.show();
    QCoreApplication::processEvents();
    const QImage shot = w.grab().toImage();
    // KX_BUILD_DIR chooses the folder. Without it the picture goes to the current directory.
    const QString path = QDir(qEnvironmentVariable("KX_BUILD_DIR", QDir::currentPath()))
                             .filePath(QStringLiteral("controls_%1.png").arg(QLatin1String(name)));
    // A fatal assertion only leaves the function it stands in. A picture that cannot be written
    // skips the colour count below, but RenderAll goes on with its next block.
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    // Every third pixel in both directions is sampled, which is plenty to tell a drawn control
    // from an empty one. A plain background yields a single colour, and the check wants at least
    // nine.
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8) << name << " looks blank";
    std::cout << "screenshot: " << path.toStdString() << "\n";
}

// Each block builds one page on the stack, saves it and destroys it with its children before the
// next begins, so a new control can be added without disturbing the others. The function returns
// void because the fatal assertions in the tree block need that; when one fails, the blocks after
// it are not rendered.
void RenderAll() {
    // ---- now-playing bars: waveform, spectrum, label
    {
        QWidget page;
        page.setObjectName("NowPlaying");
        page.resize(820, 190);
        auto* layout = new QVBoxLayout(&page);
        auto* wave = new TNowPlayingBar;
        auto* spectrum = new TNowPlayingBar;
        auto* label = new TNowPlayingBar;
        for (TNowPlayingBar* b : {wave, spectrum, label}) {
            b->setFixedSize(800, 47);
            b->Font = QFont("DejaVu Sans", 10);
            // Adding a bar to the layout makes the page its parent, so the page deletes all three
            // bars at the end of the block.
            layout->addWidget(b);
        }
        // The length and the position share one scale: position 96000 of 240000 puts the bar at 40
        // percent.
        wave->SetLen(240000);
        wave->Intro = 18000;
        wave->Outro = 20000;
        wave->FadeOut = 9000;
        wave->MixPoint = 6000;
        wave->VOPos = 150000;
        wave->VOLen = 15000;
        wave->WF.resize(24000);
        // A synthetic waveform: a slow envelope between 0.35 and 0.95, a fast sine, and a factor
        // that steps through 13 values so that neighbouring samples differ in height. The largest
        // result is about 120 * 0.95 * 1.223 / 1.3 = 107, which stays within int8_t.
        for (size_t i = 0; i < wave->WF.size(); ++i) {
            const double env = 0.35 + 0.6 * std::fabs(std::sin(double(i) / 2400.0));
            wave->WF[i] = int8_t(
                std::lround(120 * env * std::sin(double(i) * 0.9) * ((i * 7919) % 13 / 13.0 + 0.3) / 1.3));
        }
        wave->SetVisMode(TNPVisMode::visWave);
        wave->SetTitle("Artist Name - A Long Track Title");
        wave->SetPos(96000);

        spectrum->SetLen(200000);
        spectrum->MixPoint = 5000;
        spectrum->FFT.resize(256);
        // The three helper arrays get the same 256 entries as FFT before the first StaticLayers
        // call, so there is one entry for each band.
        spectrum->FFTPeaks.assign(256, 0);
        spectrum->FFTFallOff.assign(256, 0);
        spectrum->FFTPeakStay.assign(256, 0);
        // The first round feeds bands half as loud again as the two after it (0.045 against 0.03).
        // The bar has therefore already seen a higher level than the one it shows in the picture.
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 256; ++i)
                spectrum->FFT[size_t(i)] = float((round == 0 ? 0.045 : 0.03) * std::exp(-i / 60.0) *
                                                 (0.6 + 0.4 * std::fabs(std::sin(i * 0.7))));
            // StaticLayers is called for its effect on the bar, not for its result. NeedRedraw
            // comes first in each round because FFT was changed directly, without a setter.
            spectrum->NeedRedraw();
            (void)spectrum->StaticLayers();
        }
        spectrum->SetVisMode(TNPVisMode::visSpectrum);
        spectrum->SetTitle("Live spectrum");
        spectrum->SetPos(60000);

        label->LabelMode = true;
        label->BackColor = QColor(255, 236, 179);
        label->SetTitle("Next: Jingle - Station ID");
        Save(page, "npbar");
    }

    // ---- level meters: normal and clipping at +3 dB
    {
        QWidget page;
        page.resize(120, 180);
        // Two meters side by side, 48 wide with a gap of 8: x runs from 8 to 56 and from 64 to
        // 112, leaving 8 pixels at either side of the 120-pixel page. The second has a left level
        // above 1.0 and a scale that reaches 3 dB.
        for (int i = 0; i < 2; ++i) {
            auto* lg = new TKxLevelGraph2(&page);
            lg->setGeometry(8 + i * 56, 4, 48, 171);
            lg->BackColor = QColor(40, 40, 40);
            lg->FrameColor = QColor(90, 90, 90);
            lg->LevelFrameColor = QColor(40, 40, 40);
            lg->FontColor = Qt::white;
            lg->Font = QFont("DejaVu Sans", 6);
            lg->SetMax_dB(i == 0 ? 0 : 3);
            lg->SetLevelL(i == 0 ? 0.5f : 1.05f);
            lg->SetLevelR(i == 0 ? 0.3f : 0.9f);
        }
        Save(page, "levelgraph");
    }

    // ---- status bar with images and an owner-drawn panel
    {
        QWidget page;
        page.resize(600, 40);
        auto* bar = new TzebStatusBar(&page);
        bar->setGeometry(0, 18, 600, 22);
        TKxImageList images;
        // Three discs in red, green and blue become image indexes 0, 1 and 2, in the order they
        // are appended.
        for (QColor c : {QColor(200, 30, 30), QColor(30, 160, 60), QColor(40, 90, 200)}) {
            QPixmap pm(16, 16);
            // A new QPixmap has undefined contents, so the area around the disc must be cleared
            // first.
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(c);
            p.setPen(c.darker());
            p.drawEllipse(QRectF(2, 2, 12, 12));
            images.append(pm);
        }
        bar->SetImages(&images);
        const char* texts[] = {
            "Playlist loaded: 42 tracks", "REC", "", "DTMF", "Silence", "Scheduler: 12:00"};
        for (int i = 0; i < 6; ++i) {
            // The reference returned by Add is used only until the next turn of the loop adds
            // another panel.
            TzebStatusPanel& panel = bar->Panels().Add();
            panel.SetText(texts[i]);
            panel.SetBevel(TzebPanelBevelStyle::pbsFlatBorder);
            panel.Colors().SetFlatBorderColor(QColor(160, 160, 160));
            // Panels 1, 3, 4 and 5 take the width of their content. Panel 0 is the spring, and
            // panel 2 has a fixed width of 100 because its text is empty.
            panel.SetFitToContent(i > 0 && i != 2);
            if (i == 0) panel.SetSpring(true);
            // Integer division maps panels 1, 3 and 5 to images 0, 1 and 2. Panel 4 shows text
            // without an image.
            if (i == 1 || i == 3 || i == 5) panel.SetImageIndex(i / 2);
            if (i == 2) {
                panel.SetStyle(TzebPanelDrawStyle::pdsOwnerDraw);
                panel.SetWidth(100);
            }
        }
        // Panel 2 is the only one with the owner-draw style. The fill is one pixel smaller on each
        // side, so it leaves the outermost ring of the panel uncovered.
        bar->OnDrawPanel = [](TzebStatusBar&, QPainter& p, TzebStatusPanel&, const TzebRect& r) {
            p.fillRect(r.ToQRect().adjusted(1, 1, -1, -1), QColor(255, 250, 200));
            p.drawText(r.ToQRect(), Qt::AlignCenter, "123 listeners");
        };
        Save(page, "statusbar");
    }

    // ---- a 24-position chart with two series and a hint
    {
        TKxChart chart;
        chart.resize(520, 220);
        chart.Font = QFont("DejaVu Sans", 10);
        chart.SetBackColor(Qt::white);
        chart.SetFrameColor(QColor(80, 80, 80));
        chart.SetLineColor(QColor(225, 225, 225));
        chart.SetMaxY(120);
        chart.SetLineCount(2);
        chart.SetLineWidth(1);
        chart.SetFirstLineWidth(2);
        chart.SetLastLineWidth(1);
        chart.ValueCount = 24;
        // The first series stays between 15 and 105, under the maximum of 120. The second runs 20
        // lower and out of step, and returns -1 at positions 7 and 15.
        chart.OnGetData = [](int li, int i, int& v) {
            v = (li == 1 && (i == 7 || i == 15)) ? -1 : int(60 + 45 * std::sin(i / 3.5 + li) - li * 20);
        };
        chart.OnGetSeriesColor = [](int li, QColor& c) {
            c = li == 0 ? QColor(200, 40, 40) : QColor(40, 90, 200);
        };
        // Hours are padded to two digits, so position 7 is labelled 07:00.
        chart.OnGetLabel = [](int i, QString& t) { t = QString("%1:00").arg(i, 2, 10, QChar('0')); };
        // The first grab is thrown away. It forces a full paint before TicksX is read for the
        // mouse position.
        chart.show();
        (void)chart.grab();
        // The handler is called directly, so no real pointer is needed. The point lies two pixels
        // right of tick 10, which brings up the hint for the picture.
        chart.MouseMove(chart.TicksX()[10] + 2, 60);
        Save(chart, "chart");
    }

    // ---- buttons and the small controls
    {
        QWidget page;
        page.resize(560, 170);
        const QSize s(64, 28);
        const char* captions[] = {"Play", "Over", "Down", "Off"};
        // One button for each state named by its caption. They start 72 pixels apart and are 64
        // wide, so the last ends at 288, clear of the flat button at 300.
        for (int i = 0; i < 4; ++i) {
            auto* b = new TKxButton(&page);
            b->setGeometry(8 + i * 72, 8, s.width(), s.height());
            b->SetImg_Normal(Face(s, QColor(70, 130, 200), false));
            b->SetImg_Over(Face(s, QColor(90, 170, 240), false));
            b->SetImg_Down(Face(s, QColor(50, 100, 170), true));
            b->SetImg_DownAndOver(Face(s, QColor(70, 130, 220), true));
            b->SetCaption(captions[i]);
            if (i == 1) b->SetMouseOver(true);
            if (i == 2) b->SetDown(true);
            if (i == 3) b->setEnabled(false);
        }
        auto* flat = new TKxButton2(&page);
        flat->setGeometry(300, 8, 110, 28);
        flat->ColorNormal = QColor(235, 235, 235);
        flat->ColorDown = QColor(255, 210, 120);
        flat->FrameColor = QColor(120, 120, 120);
        flat->Caption = "Cart 1";
        flat->SetDown(true);
        auto* hotkey = new TKxHotKey(&page);
        hotkey->setGeometry(420, 8, 120, 24);
        hotkey->SetCaption("Ctrl+Alt+F5");
        auto* track = new TKxTrack(&page);
        track->setGeometry(8, 50, 200, 16);
        // The background picture is 20x6 while the track is 200x16, so the screenshot also shows
        // how the control covers its length with a smaller image.
        QImage back(20, 6, QImage::Format_ARGB32);
        back.fill(QColor(150, 150, 150));
        track->SetImg_Back(back);
        track->SetImg_Slider(Face({12, 16}, QColor(200, 120, 40), false));
        track->SetPosition(650);
        auto* lbar = new TLBar(&page);
        lbar->SetCaption("Gain");
        lbar->SetLabelSpacing(6);
        lbar->SetPrec(1);
        // The range is set before the value, so -6 already lies inside it when it arrives: 24 of
        // 42 units up from -30, or about 57 percent.
        lbar->SetMaxValue(12);
        lbar->SetMinValue(-30);
        lbar->SetUnit("dB");
        lbar->SetShowSign(true);
        lbar->setGeometry(50, 76, 200, 24);
        lbar->SetValue(-6);
        auto* progress = new TKxProgressBar(&page);
        progress->setGeometry(300, 50, 240, 14);
        // The maximum comes before the position, which makes 620 of 1000 a bar filled to 62
        // percent.
        progress->SetMax(1000);
        progress->SetPos(620);
        auto* url = new TKxURLLabel(&page);
        url->setText("https://example.org");
        url->move(330, 80);
        auto* check = new TKxConfirmCheckBox("Use plug-in", &page);
        check->move(8, 112);
        check->setChecked(true);
        auto* panel = new TKxPanel(&page);
        panel->setGeometry(300, 108, 240, 50);
        panel->SetFrameColor(QColor(200, 60, 60));
        Save(page, "buttons");
    }

    // ---- the folder tree
    {
        // The tree is declared after the folder and so is destroyed first, while the files it
        // shows still exist.
        QTemporaryDir dir;
        for (const char* f :
             {"Music/Artist/Album/01 Intro.mp3", "Music/Artist/Album/02 Song.flac",
              "Music/Artist/Album/notes.txt", "Music/Artist/Album/list.m3u", "Music/Other/a.mp3"}) {
            const QString path = dir.filePath(f);
            // The parent folders must exist before the file is written. Several files share a
            // folder, and mkpath also succeeds when it is already there.
            QDir().mkpath(QFileInfo(path).path());
            test::WriteAll(path, "x");
        }
        // The filter is shared through a function, not held by one tree, and is filled before the
        // tree is built. Its list has no txt, so notes.txt is the file that tests it.
        ShellTreeExtFilter() = {"mp3", "flac", "m3u", "lnk"};
        TKxShellTreeView tree;
        tree.resize(360, 420);
        tree.show();
        tree.InitTree(dir.filePath("Music/Artist/Album"));
        // The tree loads in steps. Handling the pending events can start further work, so it is
        // settled again before the picture is taken.
        ASSERT_TRUE(test::SettleShellTree(&tree));
        QCoreApplication::processEvents();
        ASSERT_TRUE(test::SettleShellTree(&tree));
        Save(tree, "tree");
    }

    // ---- the progress window
    {
        // The form is created first and still exists when CloseProgressWindow runs. Neither
        // function is handed the form, so keep this order.
        TPFrm form;
        ShowProgressWindow("Adding files to the playlist");
        form.ProgressBar1->setValue(37);
        form.Label2->setText("/home/music/Artist/Album");
        Save(form, "progress");
        CloseProgressWindow();
    }
}

} // namespace

TEST(ControlsScreenshotX11, EveryControl) {
    // The X server check stands ahead of RenderAll, before any widget is created.
    KX_NEED_X11();
    RenderAll();
}
