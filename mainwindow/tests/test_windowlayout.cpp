// The player's window as the program composes it (MakeMainWindow and its
// services), on the X server of the run, with work zones 2 and 3 shown: at
// the default size, at 1024 x 700, at 1280 x 800 and full screen, in the
// system look and in a dark style, no control of the control panel lies
// over another or beyond the window, no label is cut, every text reads on
// its background, the zone tabs show their captions and the event log its
// times. The pictures go to screenshots/. A work zone chosen in the menu
// shows at once.
#include "broadcast/broadcast_player.h"
#include "foundation/ov_profile.h"
#include "mainwindow/frm_zone.h"
#include "mainwindow/ov_zoneframes.h"
#include "mainwindow/ov_zoneui.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_zones.h"
#include "mainwindow/tests/composed_window.h"
#include "shell/ov_playerprogram.h"
#include "tests/support/kx_screenshot.h"
#include "toolkit/KxPageControl.h"
#include "toolkit/KxPanel.h"
#include "toolkit/KxTrack.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_styles.h"
#include "toolkit/kx_tabstrip.h"
#include "toolkit/zebStatusBar.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>

namespace kx::test {
namespace {

class WindowLayoutX11 : public ComposedWindowTest {
public:
    void BeforeSettings() override { (*SystemIni().OutputDevice)[0].Method = -1; }

    // A profile with work zones: notes and a cart wall in zone 2, a file
    // explorer in zone 3.
    void WriteProfile(int workZones, const QString& style = {}) {
        TProfileStd p;
        p.WorkZones = workZones;
        p.WindowStyle = style;
        p.WorkZoneD = workZones == 3; // and the zone window with its notes tab
        const struct {
            TPlaylistTabs& Tabs;
            const char* Caption;
            int Kind;
        } tabs[] = {{*p.Zone2Tabs, "News", tkNOTE},
                    {*p.Zone2Tabs, "Jingles", tkCART},
                    {*p.Zone3Tabs, "Music", tkFILE},
                    {*p.ZoneDTabs, "Phone", tkNOTE}};
        for (const auto& t : tabs) {
            TPlaylistTab& tab = t.Tabs.Add();
            tab.TabType = t.Kind;
            tab.Caption = t.Caption;
        }
        QDir().mkpath(DataFolder() + "Profile");
        ASSERT_TRUE(p.Save(DataFolder() + "Profile/Default.prf"));
    }

    // The player's window and services, started as the program block does,
    // at the window's default size.
    void StartPlayer() {
        StartComposed(QuietStart(), {DefaultFormSize(true), DefaultFormSize(false)});
        H->AddPump([](int64_t) { QCoreApplication::processEvents(); });
        H->Advance(2500);
    }

    void TearDown() override {
        if (Form) Form->Fullscreen1->setChecked(false);
        EndComposed();
        ApplyVisualStyle(QStringLiteral("Windows"), nullptr);
        ShellTest::TearDown();
    }

    void Settle() {
        QApplication::processEvents();
        H->Advance(1100); // the one-second pass
        QApplication::processEvents();
    }

    // The colour a widget's text is drawn on: that of the nearest box (it
    // or one around it) that fills its background, else the window's.
    QColor Background(const QWidget* w) const {
        for (; w && w != Form; w = w->parentWidget())
            if (w->autoFillBackground()) return w->palette().color(w->backgroundRole());
        return Form->palette().color(QPalette::Window);
    }

    // At the default size, at 1024 x 700, 1280 x 800 and full screen.
    void CheckEverySize(const QString& suffix);

    QRect Box(const QWidget* w) const { return QRect(w->mapTo(Form, QPoint(0, 0)), w->size()); }
    // What shows of a widget: its box clipped by every box around it.
    QRect Shown(const QWidget* w) const {
        QRect r = Box(w) & Form->rect();
        for (QWidget* up = w->parentWidget(); up && up != Form; up = up->parentWidget())
            r &= Box(up);
        return r;
    }
};

std::string Name(const QWidget* w) {
    return w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName().toStdString();
}

// Started in the system look and in a dark style (the style is chosen
// before the window is made, as the program does).
TEST_F(WindowLayoutX11, EveryControlFitsAndReadsAtEverySizeWithZones2And3) {
    WriteProfile(3);
    StartPlayer();
    CheckEverySize(QString());
}

TEST_F(WindowLayoutX11, EveryControlFitsAndReadsAtEverySizeInADarkStyle) {
    WriteProfile(3, QStringLiteral("Charcoal Dark Slate"));
    ASSERT_TRUE(ApplyVisualStyle(QStringLiteral("Charcoal Dark Slate"), nullptr));
    StartPlayer();
    CheckEverySize(QStringLiteral("_dark"));
}

void WindowLayoutX11::CheckEverySize(const QString& suffix) {
    TMainZones& zones = Form->Zones();
    const QSize screen = Form->screen()->geometry().size();
    const struct {
        const char* Name;
        QSize Size; // empty: full screen
    } sizes[] = {{"default", {DefaultFormSize(true), DefaultFormSize(false)}},
                 {"1024x700", {1024, 700}},
                 {"1280x800", {1280, 800}},
                 {"fullscreen", {}}};
    {
        for (const auto& s : sizes) {
            const QString shot = QStringLiteral("Form1_zones_%1%2").arg(QLatin1String(s.Name), suffix);
            SCOPED_TRACE(shot.toStdString());
            if (s.Size.isEmpty()) {
                Form->Fullscreen1->setChecked(true);
            } else {
                Form->Fullscreen1->setChecked(false);
                Form->resize(s.Size.boundedTo(screen));
            }
            Settle();
            if (s.Size.isEmpty()) EXPECT_EQ(Form->size(), screen);

            // The zones, each strip with its captions whole.
            ASSERT_TRUE(Form->pnlZ2->isVisible());
            ASSERT_TRUE(Form->pnlZ3->isVisible());
            EXPECT_GE(Form->pnlZ2->width(), 150);
            EXPECT_GE(Form->pnlZ3->height(), 100);
            const std::pair<TKxTabStrip*, QStringList> strips[] = {{zones.Zone2->Strip, {"News", "Jingles"}},
                                                                   {zones.Zone3->Strip, {"Music"}},
                                                                   {Form->ZoneWindowStrip(), {"Phone"}}};
            ASSERT_TRUE(Form->ZoneWindowStrip()->isVisible());
            for (const auto& [strip, captions] : strips) {
                ASSERT_EQ(strip->Tabs(), captions);
                for (int i = 0; i < strip->count(); ++i) {
                    const QRect tab = strip->tabRect(i) & strip->rect();
                    EXPECT_LE(QFontMetrics(strip->TabFont(i)).horizontalAdvance(captions[i]) + 12,
                              tab.width())
                        << captions[i].toStdString() << " is cut";
                    EXPECT_GE(ContrastRatio(strip->palette().color(QPalette::WindowText),
                                            strip->palette().color(QPalette::Window)),
                              4.5)
                        << captions[i].toStdString();
                }
            }

            // The control panel: the transport row and the bar under the
            // playlist, every widget whole inside the window, none over
            // another.
            for (QWidget* row : {Form->ButtonRow, static_cast<QWidget*>(Form->KxPanel1)}) {
                QList<std::pair<QRect, std::string>> taken;
                for (QWidget* w : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (!w->isVisibleTo(Form) || w->isWindow()) continue;
                    const QRect box = Box(w);
                    EXPECT_EQ(Shown(w), box) << Name(w) << " is cut off";
                    for (const auto& [other, name] : taken)
                        EXPECT_FALSE(other.intersects(box)) << Name(w) << " lies over " << name;
                    taken.append({box, Name(w)});
                }
            }
            // The volume bar whole and to be seen: its groove and knob stand
            // out from its background.
            ASSERT_TRUE(Form->tbVol->isVisibleTo(Form));
            {
                const QImage bar = Form->tbVol->grab().toImage();
                const QColor back = Form->tbVol->BackColor();
                int ink = 0;
                for (int y = 0; y < bar.height(); ++y)
                    for (int x = 0; x < bar.width(); ++x)
                        ink += ContrastRatio(bar.pixelColor(x, y), back) >= 2.0;
                EXPECT_GE(ink, 60) << "the volume bar shows nothing";
            }

            // Every label whole and readable: the elapsed time among them.
            EXPECT_TRUE(Form->edToEnd2->isVisibleTo(Form));
            for (QLabel* l : Form->findChildren<QLabel*>()) {
                if (!l->isVisibleTo(Form) || l->window() != Form || l->text().isEmpty() || l->wordWrap() ||
                    l->textFormat() == Qt::RichText)
                    continue;
                const QFontMetrics fm(l->font());
                int wide = 0;
                for (const QString& line : l->text().split(u'\n'))
                    wide = std::max(wide, fm.horizontalAdvance(line));
                const QMargins m = l->contentsMargins();
                EXPECT_LE(wide + 2 * l->margin() + m.left() + m.right(), Shown(l).width())
                    << Name(l) << " \"" << l->text().toStdString() << "\" is cut";
                EXPECT_GE(ContrastRatio(l->palette().color(l->foregroundRole()), Background(l)), 3.0)
                    << Name(l) << " \"" << l->text().toStdString()
                    << "\" does not read: " << l->palette().color(l->foregroundRole()).name().toStdString()
                    << " on " << Background(l).name().toStdString();
            }
            // The zones' tool buttons (the notes bar) whole, however narrow
            // the zone.
            for (QWidget* zone : {Form->pnlZ2, Form->pnlZ3})
                for (QToolButton* b : zone->findChildren<QToolButton*>()) {
                    if (!b->isVisibleTo(Form) || b->text().isEmpty() || !b->icon().isNull()) continue;
                    EXPECT_EQ(Shown(b), Box(b)) << Name(b) << " \"" << b->text().toStdString() << "\" is cut";
                    EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width()) << Name(b);
                }
            // The status bar's panels and the lists read too.
            auto* bar = Form->StatusBar1;
            for (int i = 0; i < bar->Panels().Count(); ++i) {
                const TzebStatusPanel& p = bar->Panels()[i];
                if (!p.Visible() || p.Text().isEmpty()) continue;
                EXPECT_GE(ContrastRatio(bar->palette().color(QPalette::WindowText), p.Colors().BackColor()),
                          4.5)
                    << "status panel " << i;
            }
            for (TKxListView* lv : Form->findChildren<TKxListView*>()) {
                if (!lv->isVisibleTo(Form)) continue;
                EXPECT_GE(
                    ContrastRatio(lv->palette().color(QPalette::Text), lv->palette().color(QPalette::Base)),
                    4.5)
                    << Name(lv);
            }

            // The event log: the kind is carried without showing, each time
            // and title whole in its column.
            TKxListView* log = Form->lvReport;
            ASSERT_GT(log->Count(), 0);
            EXPECT_LE(log->Columns()[1].Width, 1);
            const QFontMetrics fm(log->font());
            for (int i = 0; i < log->Count(); ++i) {
                const TVirtualItem& row = *log->_items.Get(i);
                const QString title = std::as_const(row.SubItems)[1];
                EXPECT_LE(fm.horizontalAdvance(row.Caption) + 9 + 4, log->CellRect(i, 0).width())
                    << row.Caption.toStdString();
                EXPECT_LE(fm.horizontalAdvance(title) + 4, log->CellRect(i, 2).width())
                    << title.toStdString();
            }

            const QImage picture = Form->grab().toImage();
            SaveScreenshot(picture, shot);
        }
    }
}

// View › Work zones: the zones come and go at once, each at the size the
// profile keeps for it.
TEST_F(WindowLayoutX11, AWorkZoneChosenInTheMenuShowsAtOnce) {
    WriteProfile(1);
    StartPlayer();
    ASSERT_FALSE(Form->pnlZ2->isVisible());
    const struct {
        const char* Item;
        bool Column, Zone3;
    } cases[] = {
        {"miWz2", true, false}, {"miWz3", true, true}, {"miWz1", false, false}, {"miWz3", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Item);
        auto* item = Form->findChild<QAction*>(QString::fromLatin1(c.Item));
        ASSERT_NE(item, nullptr);
        item->trigger();
        QApplication::processEvents();
        EXPECT_EQ(Form->pnlZ2->isVisible(), c.Column);
        EXPECT_EQ(Form->pnlZ3->isVisible(), c.Zone3);
        if (c.Column) {
            // As wide as the profile keeps it, where the playlist zone keeps
            // its minimum beside it.
            const int room = Form->splz12->width() - Form->splz12->handleWidth();
            EXPECT_EQ(Form->pnlZ2->width(),
                      std::min(Profile().WorkZone2Size(), room - Form->Panel8->minimumWidth()));
            EXPECT_EQ(Form->Zones().Zone2->Strip->Tabs(), QStringList({"News", "Jingles"}));
            EXPECT_GE(Form->Panel8->width(), Form->Panel8->minimumWidth());
        }
        if (c.Zone3) {
            EXPECT_EQ(Form->pnlZ3->height(), Profile().WorkZone3Size());
            EXPECT_EQ(Form->Zones().Zone3->Strip->Tabs(), QStringList({"Music"}));
        }
    }
    SaveScreenshot(Form->grab().toImage(), QStringLiteral("Form1_zones_menu"));
}

} // namespace
} // namespace kx::test
