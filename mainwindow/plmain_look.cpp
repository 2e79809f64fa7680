// The main window's menus, layout, full screen and placement, and its look:
// button styles, colours, fonts and the logo.
#include "audio/thrd_VisUpdate.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_taskbar.h"
#include "foundation/ov_users.h"
#include "library/fr_fileinfo.h"
#include "library/fr_search.h"
#include "mainwindow/kx_frameplace.h"
#include "mainwindow/plmain.h"
#include "mainwindow/plmain_menus.h"
#include "mainwindow/plmain_splitter.h"
#include "mainwindow/plmain_transportrow.h"
#include "platform/system/kx_crash.h"
#include "playout/frm_autointro.h"
#include "playout/frm_playbackqueue.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/KxLevelGraph.h"
#include "toolkit/KxPanel.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/KxTrack.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_picture.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_styles.h"
#include "toolkit/kx_tabstrip.h"
#include "toolkit/kx_transporticons.h"
#include "toolkit/zebStatusBar.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QActionGroup>
#include <QtGui/QGuiApplication>
#include <QtGui/QResizeEvent>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>

#include <cmath>

namespace kx {

namespace {

QColor FromTColor(TColor c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

} // namespace

QFont StoredFont(QFont f, const TKxFont& stored) {
    if (!stored.Name().isEmpty()) f.setFamily(stored.Name());
    if (stored.Height() < 0) f.setPixelSize(-stored.Height());
    f.setBold(stored.Style.Has(fsBold));
    f.setItalic(stored.Style.Has(fsItalic));
    f.setUnderline(stored.Style.Has(fsUnderline));
    return f;
}

// ---------------------------------------------------------------- menus and actions

void TForm1::BuildMenus() {
    MainMenuXP1 = new QMenuBar(Panel24);
    MainMenuXP1->setObjectName(QStringLiteral("MainMenuXP1"));
    QMenu* control = MainMenuXP1->addMenu(QStringLiteral("&Control"));
    aPlay = MenuItem(control, "aPlay", QStringLiteral("Play"));
    aPause = MenuItem(control, "aPause", QStringLiteral("Pause"));
    aStop = MenuItem(control, "aStop", QStringLiteral("Stop"));
    aNextTrack = MenuItem(control, "aNextTrack", QStringLiteral("Next track"));
    aPrevTrack = MenuItem(control, "aPrevTrack", QStringLiteral("Previous track"));
    // The items do what their buttons do, rights included: Play resumes a
    // paused track as the Play button does (unless the profile's Play
    // button function says to restart), Stop stops with the fade.
    connect(aPlay, &QAction::triggered, this, [this] { SpeedButton2Click(); });
    connect(aPause, &QAction::triggered, this, [this] { SpeedButton3Click(); });
    connect(aStop, &QAction::triggered, this, [this] { SpeedButton4Click(); });
    connect(aNextTrack, &QAction::triggered, this, [this] { SpeedButton8Click(); });
    connect(aPrevTrack, &QAction::triggered, this, [this] { SpeedButton5Click(); });
    control->addSeparator();
    Playbackqueue1 = MenuItem(control, "Playbackqueue1", QStringLiteral("Playback queue..."),
                              QKeySequence(QStringLiteral("Ctrl+Q")));
    connect(Playbackqueue1, &QAction::triggered, this, [this] {
        // Modeless, one at a time, freed when closed; the window owns it
        // while open.
        if (FShell && FShell->MainPlaylist()) ShowPlaybackQueue(FShell->MainPlaylist(), this);
    });
    Autointro1 = MenuItem(control, "Autointro1", QStringLiteral("Auto Intro"));
    connect(Autointro1, &QAction::triggered, this, [this] { Autointro1Click(); });

    QMenu* view = MainMenuXP1->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mView")); // the work zones' submenu joins it later
    ShowLeftPanel =
        MenuItem(view, "ShowLeftPanel", QStringLiteral("Left panel"), QKeySequence(QStringLiteral("Ctrl+L")));
    ShowLeftPanel->setCheckable(true);
    ShowLeftPanel->setChecked(true);
    connect(ShowLeftPanel, &QAction::triggered, this, [this] { ShowLeftPanelClick(); });
    QMenu* top = view->addMenu(QStringLiteral("Top panel"));
    auto* group = new QActionGroup(top);
    NPFull1 = MenuItem(top, "NPFull1", QStringLiteral("Full"));
    NPMin1 = MenuItem(top, "NPMin1", QStringLiteral("Minimal"));
    NPHide1 = MenuItem(top, "NPHide1", QStringLiteral("Hide"));
    int tag = 0;
    for (QAction* a : {NPFull1, NPMin1, NPHide1}) {
        a->setCheckable(true);
        a->setData(tag--);
        group->addAction(a);
        // The check marks move after the layout, so a repeated choice does
        // nothing: the mark the click itself moved is put back first.
        connect(a, &QAction::triggered, this, [this, a](bool checked) {
            a->setChecked(!checked);
            NPFull1Click(a);
        });
    }
    group->setExclusive(false);
    NPFull1->setChecked(true);
    Fullscreen1 = MenuItem(view, "Fullscreen1", QStringLiteral("Full Screen"), QKeySequence(Qt::Key_F11));
    Fullscreen1->setCheckable(true);
    connect(Fullscreen1, &QAction::toggled, this, [this] { Fullscreen1Click(); });
    Statusbar2 = MenuItem(view, "Statusbar2", QStringLiteral("Status bar"));
    Statusbar2->setCheckable(true);
    Statusbar2->setChecked(true);
    connect(Statusbar2, &QAction::toggled, this, [this](bool on) {
        Profile().ShowStatusBar = on;
        StatusBar1->setVisible(on);
    });
    Showsearchbar1 = MenuItem(view, "Showsearchbar1", QStringLiteral("Show search bar"));
    Showsearchbar1->setCheckable(true);
    connect(Showsearchbar1, &QAction::toggled, this, [this] { Showsearchbar1Click(); });

    QMenu* mic = MainMenuXP1->addMenu(QStringLiteral("&Microphone"));
    Sidechaincompressor1 = MenuItem(mic, "Sidechaincompressor1", QStringLiteral("Sidechain compression"));
    Sidechaincompressor1->setCheckable(true);
    connect(Sidechaincompressor1, &QAction::toggled, this, [this] { Sidechaincompressor1Click(); });
    QMenu* level = MainMenuXP1->addMenu(QStringLiteral("&Level"));
    auto* peakGroup = new QActionGroup(level);
    Peak1 = MenuItem(level, "Peak1", QStringLiteral("Peak"));
    RMS1 = MenuItem(level, "RMS1", QStringLiteral("RMS"));
    for (QAction* a : {Peak1, RMS1}) {
        a->setCheckable(true);
        peakGroup->addAction(a);
        // The level thread measures the kind now marked.
        connect(a, &QAction::triggered, this, [a] {
            const bool rms = a->objectName() == QLatin1String("RMS1");
            Profile().LevelMeterRMS = rms;
            if (TVisTimer* vis = GetVisThread()) vis->RMS = rms;
        });
    }
    Peak1->setChecked(true);
}

// ---------------------------------------------------------------- layout

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!isMinimized()) AutoSizeNowPlayingPanels();
}

void TForm1::AutoSizeNowPlayingPanels() {
    // The strip is shared out once it has its own width: while the window
    // area is still hidden at start-up it keeps the width it was made with,
    // and a share worked out from that would stand until the window's
    // width changed. Its own resize brings it back here.
    if (!Panel15->isVisible() || Panel15->width() == FLastAutoPanelSizeWidth) return;
    FLastAutoPanelSizeWidth = Panel15->width();
    const int w = Panel15->width() - 2 * Splitter3->handleWidth();
    const int last = int(std::trunc(w * Profile().NPPanelProp0()));
    const int next = int(std::trunc(w * Profile().NPPanelProp1()));
    Splitter3->setSizes({last, w - last - next, next});
    // The elapsed time, where the middle panel has room for it (and the
    // minimal view does not hide the counters).
    edToEnd2->setVisible(w - last - next >= 120 && !NPMin1->isChecked());
}

void TForm1::SaveNowPlayingProportions() {
    const double w = Panel15->width() - 2 * Splitter3->handleWidth();
    if (w <= 0) return;
    Profile().NPPanelProp0 = lbLastPlayed->width() / w;
    Profile().NPPanelProp1 = lNextTrack->width() / w;
}

void TForm1::ShowLeftPanelClick() {
    if (!HasPerm(ucMoveUI, true)) {
        ShowLeftPanel->setChecked(pnLeft->isVisible());
        return;
    }
    pnLeft->setVisible(!pnLeft->isVisible());
    if (pnLeft->isVisible())
        setMinimumSize(795, 570);
    else
        setMinimumSize(453, 370);
    ShowLeftPanel->setChecked(pnLeft->isVisible());
    Profile().ShowLeftTab = pnLeft->isVisible();
}

void TForm1::Showsearchbar1Click() {
    Profile().ExplorerSearchBar = Showsearchbar1->isChecked();
    // The search box under the explorer's folder tree.
    if (auto* box = findChild<QLineEdit*>(QStringLiteral("Edit3")))
        box->setVisible(Showsearchbar1->isChecked());
}

void TForm1::Sidechaincompressor1Click() {
    SystemIni().MicSidechain = Sidechaincompressor1->isChecked();
}

void TForm1::NPFull1Click(QAction* item) {
    SetNowPlayingViewStyle(item->data().toInt());
    for (QAction* a : {NPFull1, NPMin1, NPHide1})
        a->setChecked(a == item);
    Profile().NowPlayingViewStyle = item->data().toInt();
}

void TForm1::SetNowPlayingViewStyle(int style) {
    bool details = true;
    int barHeight = 47;
    if (style == -2) {
        if (NPHide1->isChecked()) return;
        Panel1->hide();
        Panel10->hide();
        return;
    }
    if (style == -1) {
        if (NPMin1->isChecked()) return;
        Panel1->show();
        Panel10->show();
        details = false;
        barHeight = 30;
        Panel1->setFixedHeight(46);
    } else {
        if (NPFull1->isChecked()) return;
        Panel1->show();
        Panel10->show();
        Panel1->setFixedHeight(81);
        UpdateCountersHeight();
    }
    for (TNowPlayingBar* b : {lbLastPlayed, NPBar, NowPlayingBar1})
        b->setFixedHeight(barHeight);
    for (QWidget* w : std::initializer_list<QWidget*>{edToEnd2, EdToEnd, Panel12, lbTodayDate, Label11,
                                                      Label36, Label21, lbThisHour})
        w->setVisible(details);
}

void TForm1::UpdateCountersHeight() {
    const QFont f = StoredFont(EdToEnd->font(), *Profile().CountersFont);
    const int h = QFontMetrics(f).height();
    Panel1->setFixedHeight(h + 64);
    edToEnd2->setFixedHeight(h + 3);
    EdToEnd->setFixedHeight(h + 3);
    for (QLabel* counter : {edToEnd2, EdToEnd}) { // sized again by their next texts
        counter->setMinimumWidth(0);
        counter->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void TForm1::Fullscreen1Click() {
    TProfileStd& p = Profile();
    if (Fullscreen1->isChecked()) {
        const QPoint frame = WindowFramePos(*this);
        p.FormTop = frame.y();
        p.FormLeft = frame.x();
        p.FormWidth = isMaximized() ? -width() : width();
        p.FormHeight = height();
        setWindowFlag(Qt::FramelessWindowHint, true);
        QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        showNormal();
        if (s) setGeometry(s->geometry());
        show();
    } else {
        setWindowFlag(Qt::FramelessWindowHint, false);
        if (p.FormWidth() < 1) {
            showMaximized();
        } else {
            showNormal();
            // The stored place is the frame's, as the profile keeps it.
            resize(p.FormWidth(), p.FormHeight());
            TFramePlacer::Place(*this, {p.FormLeft(), p.FormTop()});
        }
    }
    p.FormFullScreen = Fullscreen1->isChecked();
}

void TForm1::RestoreWindowPosition() {
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s || isMaximized()) return;
    const QRect work = s->availableGeometry();
    const TProfileStd& p = Profile();
    int left, top;
    if (p.FormTop() < 0 && p.FormLeft() < 0) {
        left = std::max(0, work.width() / 2 - width() / 2);
        top = std::max(0, work.height() / 2 - height() / 2);
    } else {
        left = p.FormLeft();
        top = p.FormTop();
        if (left > s->virtualGeometry().width() - 20) left = work.left();
    }
    // The stored place is the frame's; its title bar stays on a screen.
    std::vector<QRect> screens;
    for (const QScreen* each : QGuiApplication::screens())
        screens.push_back(each->availableGeometry());
    const int title = std::max(20, geometry().y() - frameGeometry().y());
    TFramePlacer::Place(*this, KeepTitleBarOnAScreen({left, top}, frameGeometry().width(), title, screens));
}

// ---------------------------------------------------------------- look

void TForm1::LoadVisualStyle() {
    QString name;
    {
        TProfile stored;
        if (stored.Read(CurrentProfilePath())) name = stored.WindowStyle();
    }
    if (name.isEmpty()) name = QStringLiteral("Windows");
    QString error;
    if (!ApplyVisualStyle(name, &error) && FShell)
        FShell->Dialogs().MessageDlg(QStringLiteral("Unable to load style: ") + error,
                                     QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
    PlmainGlobals().CurrentStyleName = ActiveVisualStyle();
    sys::SetCrashStyleName(PlmainGlobals().CurrentStyleName);
}

void TForm1::LoadButtonStyles(bool force) {
    const QString name = Profile().PlaybackButtonStyle();
    if (name.isEmpty() || (name == QLatin1String("[Default]") && !force)) return;
    const QString folder = DataFolder() + QStringLiteral("Style/%1/").arg(name);
    int spacing = 1;
    bool shift = true;
    if (QFile::exists(folder + QStringLiteral("style.ini"))) {
        try {
            TKxIniFile ini(folder + QStringLiteral("style.ini"));
            spacing = ini.ReadInteger(QStringLiteral("Style"), QStringLiteral("ButtonSpacing"), 1);
            shift = ini.ReadBool(QStringLiteral("Style"), QStringLiteral("ShiftCaption"), true);
        } catch (const std::exception&) {
            spacing = 1;
        }
    }
    btBreak->ShiftCaption = shift;
    auto load = [&folder](TKxButton* b, const QString& base, bool latching) {
        auto image = [&](const QString& suffix) -> std::optional<QImage> {
            const QString f = folder + base + suffix;
            if (!QFile::exists(f)) return std::nullopt;
            QImage img;
            // A file that is no PNG is skipped.
            if (!img.load(f, "PNG") || img.isNull()) return std::nullopt;
            return img;
        };
        if (auto i = image(QStringLiteral(".png"))) b->SetImg_Normal(*i);
        if (auto i = image(QStringLiteral("_1.png"))) b->SetImg_Over(*i);
        if (auto i = image(QStringLiteral("_2.png"))) b->SetImg_DownAndOver(*i);
        if (latching)
            if (auto i = image(QStringLiteral("_3.png"))) b->SetImg_Down(*i);
        UpdateTransportGlyph(b);
        b->update();
    };
    // A button with a picture takes the picture's size; one without keeps
    // the built-in widths. The row's layout places them with the style's
    // spacing.
    auto place = [&](const std::vector<std::pair<TKxButton*, const char*>>& group, bool latching) {
        for (const auto& [b, base] : group) {
            load(b, QString::fromLatin1(base), latching);
            if (b->Img_Normal().isNull())
                SetTransportButtonWidths(b);
            else
                b->setFixedSize(b->Img_Normal().size());
        }
    };
    place({{SpeedButton5, "prev"},
           {SpeedButton2, "play"},
           {SpeedButton8, "next"},
           {SpeedButton3, "pause"},
           {SpeedButton4, "stop"}},
          false);
    place({{btRepeat, "repeat"}, {btBreak, "break"}, {btShuffle, "shuffle"}, {btRepeatList, "repeatlist"}},
          true);
    if (auto* row = dynamic_cast<TTransportRowLayout*>(ButtonRow->layout())) {
        row->SetButtonSpacing(spacing);
        row->activate();
    }
}

namespace {

// Relative luminance of a colour on the sRGB scale (0 black, 1 white).
double Luminance(const QColor& c) {
    const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& back, const QColor& wanted) {
    // The profile's colours were chosen for the system look; a style's text
    // colour may match them (light on light): black or white then, whichever
    // reads better.
    if (wanted.isValid() && ContrastRatio(back, wanted) >= 4.5) return wanted;
    return ContrastRatio(back, Qt::black) >= ContrastRatio(back, Qt::white) ? QColor(Qt::black)
                                                                            : QColor(Qt::white);
}

void SetReadableColor(QWidget* w, QPalette::ColorRole back, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(back, colour);
    const QPalette::ColorRole text = back == QPalette::Base     ? QPalette::Text
                                     : back == QPalette::Button ? QPalette::ButtonText
                                                                : QPalette::WindowText;
    p.setColor(text, ReadableOn(colour, p.color(text)));
    w->setPalette(p);
}

void TForm1::SetFormBackColor(const QColor& c) {
    SetReadableColor(this, QPalette::Window, c);
    // The menu bar and the flat tool buttons draw their texts in the button
    // colours straight on the window's colour: buttons take it too.
    SetReadableColor(this, QPalette::Button, c);
    if (FileInfoFr) ColourFileInfoPanel();
    QPalette p = palette();
    Panel24->setAutoFillBackground(true);
    Panel24->setPalette(p);
    for (int i = 0; i < StatusBar1->Panels().Count(); ++i) {
        StatusBar1->Panels()[i].Colors().SetBackColor(c);
        StatusBar1->Panels()[i].Colors().SetFlatBorderColor(
            FromTColor(ScaleColor(TColor(c.red() | c.green() << 8 | c.blue() << 16), 0.5)));
    }
    // The panels' texts on that colour.
    QPalette bar = StatusBar1->palette();
    bar.setColor(QPalette::WindowText, ReadableOn(c, bar.color(QPalette::WindowText)));
    StatusBar1->setPalette(bar);
    tbVol->SetBackColor(c);
    UpdateVolumeBarPictures(c);
    // The transport icons take an ink that stands out on the new colour.
    RefreshTransportGlyphs();
}

// The file-information panel on the window colour: white when that colour
// is light (luminance above 100), the window colour itself otherwise. Its
// fields draw on the panel and take the window font's colour, white when
// both colours are dark; a colour that would still not read on the panel
// gives black or white, as everywhere in the window.
void TForm1::ColourFileInfoPanel() {
    TProfileStd& p = Profile();
    const TColor wc = p.WindowColor();
    const QColor back = ColorLuminance(wc) > 100 ? QColor(Qt::white) : FromTColor(wc);
    QColor fields = QColorFromTColor(uint32_t(p.WindowFont->Color()));
    if (!fields.isValid()) fields = palette().color(QPalette::WindowText);
    const double fontLuminance = 0.2126 * fields.red() + 0.7152 * fields.green() + 0.0722 * fields.blue();
    if (ColorLuminance(wc) < 100 && fontLuminance < 100) fields = Qt::white;
    SetReadableColor(FileInfoFr, QPalette::Window, back);
    QPalette pal = FileInfoFr->palette();
    pal.setColor(QPalette::Base, back);
    FileInfoFr->setPalette(pal);
    FileInfoFr->setAutoFillBackground(true);
    FileInfoFr->SetFieldColor(ReadableOn(back, fields));
}

void TForm1::UpdateInterfaceFromProfile() {
    TProfileStd& p = Profile();
    const bool styled = CustomStyleActive();
    const QPalette app = QApplication::palette();
    // 1: the silence-cut mark.
    Label10->setVisible(p.CutSilence());
    // 2: the frames of the framed panels.
    const QColor frame = FromTColor(p.FrameColor());
    KxPanel1->SetFrameColor(frame);
    for (const char* name : {"Panel9", "Panel21", "Panel25", "Panel17", "Panel11", "KxPanel2"})
        if (auto* panel = findChild<TKxPanel*>(QString::fromLatin1(name))) panel->SetFrameColor(frame);
    // 4: the level meters, on the window's colour.
    const TColor wc = p.WindowColor();
    const QColor window = FromTColor(wc);
    const bool light = ColorLuminance(wc) > 100;
    const QColor levelFrame = FromTColor(ScaleColor(wc, ColorLuminance(wc) >= 100 ? -0.75 : -0.2));
    for (TKxLevelGraph2* g : {KxLevelGraph21, KxLevelGraph22}) {
        g->BackColor = window;
        g->FrameColor = window;
        g->FontColor = ReadableOn(window, styled ? app.color(QPalette::WindowText)
                                                 : palette().color(QPalette::WindowText));
        g->LevelFrameColor = levelFrame;
    }
    KxLevelGraph21->FrameColor = frame;
    FLevelIntensity = light ? 140 : 90;
    KxLevelGraph21->BackgroundLevelIntensity = FLevelIntensity;
    KxLevelGraph22->BackgroundLevelIntensity = FLevelIntensity;
    SetFormBackColor(window);
    // 5: the playlists' background.
    SetColor_PLBACK(QColorFromTColor(uint32_t(p.PlaylistBg())));
    // 7: the counters.
    const QFont counters = StoredFont(EdToEnd->font(), *p.CountersFont);
    EdToEnd->setFont(counters);
    edToEnd2->setFont(counters);
    if (p.NowPlayingViewStyle() == 0) UpdateCountersHeight();
    // 8: the top area fits its rows again.
    pnTop->adjustSize();
    // 9: the tab strips.
    const QColor tabs = QColorFromTColor(uint32_t(p.TabsColor()));
    for (QWidget* t : {static_cast<QWidget*>(rkSmartTabs1), static_cast<QWidget*>(rkSmartTabs2),
                       static_cast<QWidget*>(rkSmartTabs3), static_cast<QWidget*>(rkSmartTabs4),
                       static_cast<QWidget*>(rkSmartTabs5), static_cast<QWidget*>(ZoneWindowStrip())})
        if (t) SetReadableColor(t, QPalette::Window, tabs);
    // 10: the folder tree and the event log: the profile's colour in the
    // system look, the style's list colour otherwise.
    const QColor lists = styled ? app.color(QPalette::Base) : QColorFromTColor(uint32_t(p.ListsColor()));
    std::vector<QWidget*> listWidgets{lvReport};
    for (auto* tree : findChildren<TKxShellTreeView*>())
        listWidgets.push_back(tree);
    for (QWidget* w : listWidgets)
        SetReadableColor(w, QPalette::Base, lists);
    // 11: fonts.
    ChangeMainWindowFont();
    // The file-information panel takes the window font again.
    if (FileInfoFr) FileInfoFr->Initialize(font());
    // 12, 13: option buttons and the volume bar.
    btRepeat->setEnabled(p.btnRepeat());
    btBreak->setEnabled(p.btnBreak());
    btShuffle->setEnabled(p.btnShuffle());
    btRepeatList->setEnabled(p.btnRepeatList());
    if (QWidget* manual = findChild<QWidget*>(QStringLiteral("chManual"))) manual->setVisible(p.btnManual());
    tbVol->setVisible(p.ctrVolume());
    imgVolume->setVisible(p.ctrVolume());
    // Without the volume control the programme plays at full volume, as
    // after a start: a hidden bar left lower would keep the output down
    // with nothing to raise it.
    if (!p.ctrVolume()) SetVolumePosition(1000);
    // 15: the splitters, flat in the profile's colour, 3 pixels wide.
    const QColor split = QColorFromTColor(uint32_t(p.SplitterColor()));
    for (QSplitter* sp : {Splitter1, Splitter2, splz12, splz23}) {
        if (auto* t = qobject_cast<TSplitter*>(sp)) t->SetColor(split);
        sp->setHandleWidth(ScaleToDpi(3));
    }
    for (QWidget* w : {Panel10, static_cast<QWidget*>(StatusBar1)}) {
        QPalette sp = w->palette();
        sp.setColor(QPalette::Window, split);
        w->setPalette(sp);
        w->setAutoFillBackground(true);
    }
    Panel10->setFixedHeight(ScaleToDpi(3));
    // 16: the clock bar: lighter than the window on a light one, half again on a dark one.
    NowPlayingBar1->BackColor = FromTColor(ScaleColor(wc, light ? 0.075 : 0.5));
    NowPlayingBar1->FrameColor = light ? frame : NowPlayingBar1->BackColor;
    NowPlayingBar1->NeedRedraw();
    NowPlayingBar1->update();
    // 17: the clock in the window's font colour; the scheduler list's grid in the style's.
    QPalette clock = lbTimeDisplay->palette();
    clock.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    lbTimeDisplay->setPalette(clock);
    if (styled) sdlist->ColorGridCustom = app.color(QPalette::Window);
    // 18: row heights and the playlists' font.
    SetPlaylist_Font(StoredFont(font(), *p.MainFont));
    const int windowRow = QFontMetrics(font()).height();
    sdlist->I_H = windowRow + 5;
    sdlist->SetClientHeight(sdlist->viewport()->height());
    sdlist->viewport()->update(); // every row moves with the new height
    for (auto* tree : findChildren<TKxShellTreeView*>())
        tree->SetItemHeight(windowRow + 5);
    for (auto* search : findChildren<TSearchFr*>())
        search->UpdateRowHeight();
    // 20: the backgrounds of the last-track, now-playing and next-track bars.
    lbLastPlayed->BackColor = FromTColor(p.PrevTrackColor());
    NPBar->BackColor = FromTColor(p.CurTrackColor());
    lNextTrack->BackColor = FromTColor(p.NextTrackColor());
    for (TNowPlayingBar* b : {lbLastPlayed, NPBar, lNextTrack}) {
        b->NeedRedraw();
        b->update();
    }
    // 21: the scheduler list's sort.
    sdlist->SetSortColumn(p.ScheduleSortColumn());
    sdlist->SetSortDirection(p.ScheduleSortDirection());
    ApplyScheduleColumns();
}

void TForm1::SetColor_PLBACK(const QColor& color) {
    const TProfileStd& p = Profile();
    const QColor selection = QColorFromTColor(uint32_t(p.SelectionColor()));
    for (TKxListView* l : FLists) {
        if (!l) continue;
        SetReadableColor(l, QPalette::Base, color);
        l->DrawHoverRect = p.HighlightMouseOver();
        l->SetSelectionColor(selection);
        l->viewport()->update();
    }
}

void TForm1::SetPlaylist_Font(const QFont& f) {
    const TProfileStd& p = Profile();
    const QFont playing = StoredFont(f, *p.PlayingFont);
    const int rowHeight = QFontMetrics(f).height() + p.PlaylistItemSpacing();
    for (TKxListView* l : FLists) {
        if (!l) continue;
        l->setFont(f);
        l->SetMarkedFont(playing, FromTColor(p.PlayingFont->Color()));
        l->I_H = rowHeight;
        l->RowSpacing = p.PlaylistItemSpacing(); // kept when the list re-reads its row height
        l->SetClientHeight(l->viewport()->height());
        l->CustomGridLines = p.PlaylistGrid();
        l->CustomGridHorizontalOnly = p.PlaylistGridHorz();
        if (CustomStyleActive()) l->ColorGridCustom = QApplication::palette().color(QPalette::Window);
        l->viewport()->update();
    }
}

void TForm1::ChangeMainWindowFont() {
    const TKxFont& stored = *Profile().WindowFont;
    const QFont f = StoredFont(font(), stored);
    setFont(f);
    // The labels take the family and colour of the window font; their size stays.
    const QColor colour = QColorFromTColor(uint32_t(stored.Color()));
    for (QLabel* l : {Label11, Label36, Label21, Label17, Label29, lbTracks, lbTodayDate}) {
        QFont lf = l->font();
        lf.setFamily(f.family());
        l->setFont(lf);
        QPalette lp = l->palette();
        if (colour.isValid()) lp.setColor(QPalette::WindowText, colour);
        l->setPalette(lp);
    }
    lbTracks->setFont(f);
    Label29->setFont(f);
    StatusBar1->setFont(f);
    QFont relay = lbRelayStatus->font();
    relay.setFamily(f.family());
    if (f.pixelSize() > 0)
        relay.setPixelSize(f.pixelSize());
    else
        relay.setPointSizeF(f.pointSizeF());
    lbRelayStatus->setFont(relay);
    lbRelayStatus->setFixedHeight(QFontMetrics(relay).boundingRect(QStringLiteral("Wy")).height() +
                                  ScaleToDpi(2));
    // The now-playing bars: one point larger, black.
    QFont bar = f;
    if (bar.pixelSize() > 0)
        bar.setPixelSize(bar.pixelSize() + 1);
    else
        bar.setPointSize(bar.pointSize() + 1);
    for (TNowPlayingBar* b : {NPBar, lbLastPlayed, lNextTrack}) {
        b->Font = bar;
        b->FontColor = Qt::black;
        b->NeedRedraw();
        b->update();
    }
    QFont event = lScheduleEvent->Font;
    if (bar.pixelSize() > 0)
        event.setPixelSize(bar.pixelSize());
    else
        event.setPointSize(bar.pointSize());
    lScheduleEvent->Font = event;
    lScheduleEvent->NeedRedraw();
    lScheduleEvent->update();
    // The event log's time and date as wide as the new font writes them.
    FitEventLogColumns(*lvReport);
}

void TForm1::LoadCustomLogo() {
    const QString path = Profile().CustomLogoPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("the logo cannot be read");
    const std::optional<QImage> img = LoadPictureByMagic(file);
    if (!img) throw std::runtime_error("the logo is no picture");
    Image10->setPixmap(QPixmap::fromImage(*img));
    Image10->setFixedSize(img->size());
    Panel12->setFixedWidth(img->width() + 6);
}

bool TForm1::ChangeLogo(const QString& pictureFile) {
    try {
        QFile file(pictureFile);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const std::optional<QImage> img = LoadPictureByMagic(file);
        if (!img) throw std::runtime_error("The file is no picture or exceeds the picture limits.");
        if (img->height() == 0) return false;
        const int w = int(std::nearbyint(double(img->width()) / img->height() * 49.0));
        const std::optional<QImage> logo = ResizePictureToBitmap(img, w, 49);
        if (!logo) throw std::runtime_error("The picture cannot be resized.");
        const QString target = DataFolder() + QStringLiteral("logo.bmp");
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!logo->save(&buffer, "BMP")) throw std::runtime_error("The picture cannot be stored.");
        WriteFileAtomic(target, bytes);
        Profile().CustomLogoPath = target;
        LoadCustomLogo();
        return true;
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("An error occurred while changing logo picture: %1")
                                 .arg(QString::fromUtf8(e.what()));
        if (FShell) FShell->Dialogs().MessageDlg(text, QStringLiteral("Error"), TDlgKind::Error, dbOK, dbOK);
        return false;
    }
}

void TForm1::ApplyTaskbarButtonSetting() {
    if (!Profile().Taskbar_btn() && windowHandle()) DeleteTaskbarTab(windowHandle());
}

void TForm1::Autointro1Click() {
    if (!HasPerm(ucSettings, true)) return;
    ShowAutoIntroSettings(this);
}

} // namespace kx
