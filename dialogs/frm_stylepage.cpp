/*
 * Edits a profile's colours, fonts, button style, window style and tab size on a preview style,
 * and keeps such styles as named presets on disk. TStylePageLogic holds the preview and translates
 * between it, the profile and the preset files; TStylePageFr shows it on clickable labels and
 * passes edits back. LoadPage copies the profile in, clicks change the preview and repaint it
 * through ShowPreview, and SavePage gathers what still sits in the spin box and combos before
 * storing into the profile. In profile and presets clNone means that a track background follows
 * the playlist; the preview holds the real colour.
 */
#include "dialogs/frm_stylepage.h"

#include "dialogs/frm_fontcolor.h"

#include "dialogs/ov_pagecolors.h"
#include "foundation/ov_profile.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_settings.h"
#include "toolkit/kx_styles.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

namespace {
// Bounds of the tab size, shared by the spin box and the clamps in Load, Store and ApplyPreset: a
// profile holding 10 shows as 27, one holding 150 as 100.
constexpr int kMinTab = 27, kMaxTab = 100;

void SortNoCase(QStringList& list) {
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

void CopyFont(TKxFont& to, const TKxFont& from) {
    to.Assign(from);
}
} // namespace

// ---------------------------------------------------------------- logic

QString TStylePageLogic::StyleFolder() {
    // The name is a dummy: only the directory part of the path is used, so the folder stays the
    // one GetFN builds preset paths in.
    return QFileInfo(TOVStyle::GetFN(QStringLiteral("x"))).path();
}

QStringList TStylePageLogic::StyleNames(const QString& folder) {
    QStringList out;
    // Hidden files are included because a preset whose name begins with a dot counts as hidden on
    // Unix systems. The 8 characters cut off below are those of ".ovstyle", so "Dark.OVSTYLE"
    // becomes "Dark".
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& f : files)
        if (f.fileName().endsWith(QLatin1String(".ovstyle"), Qt::CaseInsensitive))
            out << f.fileName().left(f.fileName().size() - 8);
    SortNoCase(out);
    return out;
}

QStringList TStylePageLogic::ButtonStyleNames(const QString& folder) {
    QStringList out;
    for (const QString& d : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (d.compare(QLatin1String("UI"), Qt::CaseInsensitive) != 0) out << d;
    SortNoCase(out);
    return out;
}

// An empty result tells the callers not to touch the disk with this name. Trimming comes after the
// stripping, so blanks laid bare by a removed character go too. A name of "..." becomes empty.
QString TStylePageLogic::CleanName(const QString& name) {
    QString n = StripInvalidFileNameChars(name).trimmed();
    // a name of dots alone would name the folder itself or its parent
    if (std::all_of(n.begin(), n.end(), [](QChar c) { return c == u'.'; })) n.clear();
    return n;
}

namespace {
// The colours and fonts the profile and a preset share, by their names in each.
struct TColorPair {
    TColorProp TProfile::*Profile;
    TColorProp TOVStyle::*Style;
};
struct TFontPair {
    TObjectProp<TKxFont> TProfile::*Profile;
    TObjectProp<TKxFont> TOVStyle::*Style;
};
// A colour left out here is neither loaded nor stored by the loops. PlayingBg and PlayedBg are
// absent because a plain copy would skip the clNone translation that Load and Store do for them.
const TColorPair kColors[] = {
    {&TProfile::PlaylistBg, &TOVStyle::PlaylistBg},         {&TProfile::SelectionColor, &TOVStyle::PlaylistSelectionColor},
    {&TProfile::WindowColor, &TOVStyle::WindowColor},       {&TProfile::SplitterColor, &TOVStyle::SplitterColor},
    {&TProfile::TabsColor, &TOVStyle::TabsColor},           {&TProfile::ListsColor, &TOVStyle::ListsColor},
    {&TProfile::FrameColor, &TOVStyle::FrameColor},         {&TProfile::PrevTrackColor, &TOVStyle::PrevTrackColor},
    {&TProfile::CurTrackColor, &TOVStyle::CurTrackColor},   {&TProfile::NextTrackColor, &TOVStyle::NextTrackColor},
};
const TFontPair kFonts[] = {
    {&TProfile::MainFont, &TOVStyle::MainFont},       {&TProfile::PlayingFont, &TOVStyle::PlayingFont},
    {&TProfile::PlayedFont, &TOVStyle::PlayedFont},   {&TProfile::WindowFont, &TOVStyle::WindowFont},
    {&TProfile::AuxFont, &TOVStyle::AuxFont},         {&TProfile::CountersFont, &TOVStyle::CountersFont},
    {&TProfile::CartWallFont, &TOVStyle::CartWallFont},
};
} // namespace

void TStylePageLogic::Load(const TProfileStd& p) {
    TOVStyle& v = FPreview;
    for (const auto& c : kColors) v.*c.Style = (p.*c.Profile)();
    for (const auto& f : kFonts) CopyFont(*(v.*f.Style), *(p.*f.Profile));
    // clNone in the profile means that the track has no background of its own; the playlist colour
    // takes its place so that the panel has something to paint. Store turns it back.
    v.PlayingBackground = p.PlayingBg() == clNone ? p.PlaylistBg() : p.PlayingBg();
    v.PlayedBackground = p.PlayedBg() == clNone ? p.PlaylistBg() : p.PlayedBg();
    v.PlaybackButtonStyle = p.PlaybackButtonStyle();
    v.WindowStyle = p.WindowStyle();
    v.TabSize = std::clamp(p.TabSize(), kMinTab, kMaxTab);
    CurrentStyleName = p.CurrentStyleName();
}

void TStylePageLogic::Store(TProfileStd& p) const {
    const TOVStyle& v = FPreview;
    for (const auto& c : kColors) p.*c.Profile = (v.*c.Style)();
    for (const auto& f : kFonts) CopyFont(*(p.*f.Profile), *(v.*f.Style));
    // Undoes the substitution made in Load. The comparison is by colour, so a background picked to
    // match the playlist also becomes clNone. With a white playlist, a white playing background is
    // stored as clNone and a grey one as grey.
    p.PlayingBg = SameColor(v.PlayingBackground(), v.PlaylistBg()) ? clNone : v.PlayingBackground();
    p.PlayedBg = SameColor(v.PlayedBackground(), v.PlaylistBg()) ? clNone : v.PlayedBackground();
    p.PlaybackButtonStyle = v.PlaybackButtonStyle();
    p.WindowStyle = v.WindowStyle();
    p.TabSize = std::clamp(v.TabSize(), kMinTab, kMaxTab);
    p.CurrentStyleName = CurrentStyleName;
}

// CurrentStyleName is left alone here; SavePage takes it from the combo box. A name that is empty
// after cleaning skips the read, so the preview gets the defaults of a new TOVStyle.
void TStylePageLogic::ApplyPreset(const QString& name) {
    TOVStyle s;
    const QString clean = CleanName(name);
    if (!clean.isEmpty()) {
        try {
            s.Read(clean);
        } catch (const std::exception&) {
            // a damaged file without a usable copy: the defaults stay
        }
    }
    TOVStyle& v = FPreview;
    // Reading fills a separate style, so FPreview changes only here, once the read has ended. The
    // playlist font colour and background must be in the preview before the steps below, which
    // fall back on them.
    v.Assign(s);
    // the preview resolves what follows the playlist font and background
    for (auto* f : {&v.PlayingFont, &v.PlayedFont})
        if ((*f)->Color() == clNone) (*f)->Color = v.MainFont->Color();
    if (v.PlayingBackground() == clNone) v.PlayingBackground = v.PlaylistBg();
    if (v.PlayedBackground() == clNone) v.PlayedBackground = v.PlaylistBg();
    v.TabSize = std::clamp(v.TabSize(), kMinTab, kMaxTab);
}

// Does the reverse of ApplyPreset, on a copy, so that the preview keeps its resolved colours. A
// font colour or background equal to the playlist's is written as clNone, so the preset keeps the
// link rather than a fixed colour.
bool TStylePageLogic::SaveAs(const QString& name) {
    const QString clean = CleanName(name);
    if (clean.isEmpty()) return false;
    TOVStyle s;
    s.Assign(FPreview);
    for (auto* f : {&s.PlayingFont, &s.PlayedFont})
        if (SameColor((*f)->Color(), s.MainFont->Color())) (*f)->Color = clNone;
    if (SameColor(s.PlayingBackground(), s.PlaylistBg())) s.PlayingBackground = clNone;
    if (SameColor(s.PlayedBackground(), s.PlaylistBg())) s.PlayedBackground = clNone;
    QDir().mkpath(StyleFolder());
    return s.Save(clean);
}

// True only says that the name was usable and the delete was asked for, not that a file existed or
// is gone.
bool TStylePageLogic::DeletePreset(const QString& name) {
    const QString clean = CleanName(name);
    if (clean.isEmpty()) return false;
    TOVStyle::Delete(clean);
    return true;
}

void TStylePageLogic::ResetPlayed() {
    CopyFont(*FPreview.PlayedFont, *FPreview.MainFont);
}

// ---------------------------------------------------------------- page

namespace {
QLabel* PreviewPanel(QWidget* parent, const char* name, const QString& text = QString()) {
    auto* p = new QLabel(text, parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setAutoFillBackground(true);
    p->setFrameShape(QFrame::Box);
    p->setAlignment(Qt::AlignCenter);
    p->setMinimumSize(60, 24);
    p->setCursor(Qt::PointingHandCursor);
    return p;
}

// A null font marks a panel that shows only a colour: its font and text colour are left alone and
// fontColor is not read.
void Paint(QLabel* panel, TColor back, const TKxFont* font, TColor fontColor) {
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, ToQColor(back));
    if (font) {
        pal.setColor(QPalette::WindowText, ToQColor(fontColor));
        panel->setFont(ToQFont(*font));
    }
    panel->setPalette(pal);
}
} // namespace

TStylePageFr::TStylePageFr(ISettingsPageHost& host, QWidget* parent) : TSettingsPageFr(host, parent) {
    setObjectName(QStringLiteral("TabSheet2"));
    auto* top = new QVBoxLayout(this);
    auto* presets = new QHBoxLayout;
    presets->addWidget(new QLabel(QStringLiteral("Style:"), this));
    cbStyle = new QComboBox(this);
    cbStyle->setObjectName(QStringLiteral("cbStyle"));
    cbStyle->setMinimumWidth(180);
    presets->addWidget(cbStyle, 1);
    btSaveOVStyle = new QPushButton(QStringLiteral("Save..."), this);
    btSaveOVStyle->setObjectName(QStringLiteral("btSaveOVStyle"));
    BitBtn10 = new QToolButton(this);
    BitBtn10->setObjectName(QStringLiteral("BitBtn10"));
    BitBtn10->setText(QStringLiteral("-"));
    BitBtn10->setToolTip(QStringLiteral("Delete"));
    presets->addWidget(btSaveOVStyle);
    presets->addWidget(BitBtn10);
    top->addLayout(presets);

    auto* grid = new QGridLayout;
    int r = 0;
    const auto row = [&](const QString& caption, QWidget* a, QWidget* b = nullptr) {
        grid->addWidget(new QLabel(caption, this), r, 0);
        grid->addWidget(a, r, 1);
        if (b) grid->addWidget(b, r, 2);
        ++r;
    };
    const QString aabb = QStringLiteral("AaBb");
    Panel3 = PreviewPanel(this, "Panel3");
    Panel2 = PreviewPanel(this, "Panel2", aabb);
    row(QStringLiteral("Playlist background and font:"), Panel3, Panel2);
    Panel4 = PreviewPanel(this, "Panel4");
    Panel5 = PreviewPanel(this, "Panel5", aabb);
    row(QStringLiteral("Window colour and font:"), Panel4, Panel5);
    Panel6 = PreviewPanel(this, "Panel6", aabb);
    Panel7 = PreviewPanel(this, "Panel7", aabb);
    row(QStringLiteral("Countdown clock / secondary windows font:"), Panel6, Panel7);
    pnSplitterColor = PreviewPanel(this, "pnSplitterColor");
    Panel8 = PreviewPanel(this, "Panel8");
    row(QStringLiteral("Splitter / tabs colour:"), pnSplitterColor, Panel8);
    Panel9 = PreviewPanel(this, "Panel9");
    Panel12 = PreviewPanel(this, "Panel12");
    row(QStringLiteral("Controls background / frame colour:"), Panel9, Panel12);
    Panel11 = PreviewPanel(this, "Panel11");
    Panel13 = PreviewPanel(this, "Panel13");
    row(QStringLiteral("Previous / current track:"), Panel11, Panel13);
    Panel14 = PreviewPanel(this, "Panel14");
    pnPlaylistSelectionColor = PreviewPanel(this, "pnPlaylistSelectionColor");
    row(QStringLiteral("Next track / selection:"), Panel14, pnPlaylistSelectionColor);
    Panel15 = PreviewPanel(this, "Panel15", aabb);
    row(QStringLiteral("Cart wall font:"), Panel15);
    pnTrackPreview = PreviewPanel(this, "pnTrackPreview", QStringLiteral("Track"));
    row(QStringLiteral("Playing track:"), pnTrackPreview);
    pnPlayedTrack = PreviewPanel(this, "pnPlayedTrack", QStringLiteral("Track"));
    btResetPlayed = new QPushButton(QStringLiteral("Reset"), this);
    btResetPlayed->setObjectName(QStringLiteral("btResetPlayed"));
    row(QStringLiteral("Played track:"), pnPlayedTrack, btResetPlayed);
    Edit7 = new QSpinBox(this);
    Edit7->setObjectName(QStringLiteral("Edit7"));
    Edit7->setRange(kMinTab, kMaxTab);
    row(QStringLiteral("Tab size:"), Edit7);
    cbBtnStyle = new QComboBox(this);
    cbBtnStyle->setObjectName(QStringLiteral("cbBtnStyle"));
    row(QStringLiteral("Playback control buttons style:"), cbBtnStyle);
    cbControlsStyle = new QComboBox(this);
    cbControlsStyle->setObjectName(QStringLiteral("cbControlsStyle"));
    row(QStringLiteral("UI theme:"), cbControlsStyle);
    top->addLayout(grid);
    top->addStretch(1);

    // A QLabel has no clicked signal, so eventFilter catches the mouse release instead. A preview
    // panel missing from this list would still be painted but would not react.
    for (QLabel* p : {Panel2, Panel3, Panel4, Panel5, Panel6, Panel7, Panel8, Panel9, Panel11, Panel12, Panel13, Panel14,
                      Panel15, pnSplitterColor, pnPlaylistSelectionColor, pnTrackPreview, pnPlayedTrack})
        p->installEventFilter(this);

    // The preview pointer is captured by value to tell the entries of the two menus apart, so both
    // track panels must exist before the menus are built.
    const auto trackMenu = [this](const char* name, const char* fontName, const char* backName, QLabel* preview) {
        auto* m = new QMenu(this);
        m->setObjectName(QString::fromLatin1(name));
        QAction* f = m->addAction(QStringLiteral("Change font..."));
        f->setObjectName(QString::fromLatin1(fontName));
        QAction* b = m->addAction(QStringLiteral("Change background color..."));
        b->setObjectName(QString::fromLatin1(backName));
        connect(f, &QAction::triggered, this, [this, preview] { ChangeTrackFont(preview); });
        connect(b, &QAction::triggered, this, [this, preview] { ChangeTrackBack(preview); });
        return m;
    };
    PopupMenu2 = trackMenu("PopupMenu2", "Changefont1", "Changebackgroundcolor1", pnTrackPreview);
    PopupMenu3 = trackMenu("PopupMenu3", "MenuItem1", "MenuItem2", pnPlayedTrack);

    PickColor = [this](TColor& c) {
        const QColor picked = QColorDialog::getColor(ToQColor(c), this);
        if (!picked.isValid()) return false;
        c = FromQColor(picked);
        return true;
    };
    PickFont = [this](TKxFont& font, bool effects) { return PickFontWithColor(font, effects, this); };
    AskStyleName = [this](QString& name) {
        bool ok = false;
        const QString n = QInputDialog::getText(this, QString(), QStringLiteral("Style name:"), QLineEdit::Normal, name, &ok);
        if (ok) name = n;
        return ok;
    };

    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
    // selecting the stored name in LoadPage does not load that preset over the profile's own
    // values.
    connect(cbStyle, &QComboBox::activated, this, [this] { ApplyStyleToPage(cbStyle->currentText()); });
    // This signal also fires when code moves the index, so FLoading has to be set around such
    // changes; otherwise opening the page could ask for a restart.
    connect(cbControlsStyle, &QComboBox::currentIndexChanged, this, [this] {
        if (!FLoading) Host().SetNeedRestart();
    });
    connect(btSaveOVStyle, &QPushButton::clicked, this, [this] { SaveStyleClick(); });
    connect(BitBtn10, &QToolButton::clicked, this, [this] { DeleteStyleClick(); });
    connect(btResetPlayed, &QPushButton::clicked, this, [this] { ResetPlayedClick(); });
}

// Returns the property inside the preview itself, so writing through the pointer edits the
// preview. Null marks a panel without a plain colour, and PanelClick then tries FontOf; no panel
// is known to both.
TColorProp* TStylePageFr::ColorOf(QLabel* p) {
    TOVStyle& v = FLogic.Preview();
    const std::pair<QLabel*, TColorProp*> map[] = {
        {Panel3, &v.PlaylistBg},       {Panel4, &v.WindowColor},     {pnSplitterColor, &v.SplitterColor},
        {Panel8, &v.TabsColor},        {Panel9, &v.ListsColor},      {Panel12, &v.FrameColor},
        {Panel11, &v.PrevTrackColor},  {Panel13, &v.CurTrackColor},  {Panel14, &v.NextTrackColor},
        {pnPlaylistSelectionColor, &v.PlaylistSelectionColor},
    };
    for (const auto& [panel, prop] : map)
        if (panel == p) return prop;
    return nullptr;
}

TKxFont* TStylePageFr::FontOf(QLabel* p) {
    TOVStyle& v = FLogic.Preview();
    if (p == Panel2) return &*v.MainFont;
    if (p == Panel5) return &*v.WindowFont;
    if (p == Panel6) return &*v.CountersFont;
    if (p == Panel7) return &*v.AuxFont;
    if (p == Panel15) return &*v.CartWallFont;
    return nullptr;
}

void TStylePageFr::ShowPreview() {
    const TOVStyle& v = FLogic.Preview();
    // ColorOf is dereferenced unchecked, so each panel in this list needs an entry in its table;
    // the same holds for FontOf and the three panels further down.
    for (QLabel* p : {Panel3, Panel4, pnSplitterColor, Panel8, Panel9, Panel12, Panel11, Panel13, Panel14,
                      pnPlaylistSelectionColor})
        Paint(p, ColorOf(p)->Get(), nullptr, 0);
    // After Load a playing or played font may still have clNone as its colour. It is painted in
    // the playlist font's colour without changing the preview, so Store writes the clNone back.
    const auto fontColor = [&](const TKxFont& f) { return f.Color() == clNone ? v.MainFont->Color() : f.Color(); };
    Paint(Panel2, v.PlaylistBg(), &*v.MainFont, v.MainFont->Color());
    for (QLabel* p : {Panel5, Panel6, Panel7}) Paint(p, v.WindowColor(), FontOf(p), FontOf(p)->Color());
    Paint(Panel15, v.WindowColor(), &*v.CartWallFont, v.CartWallFont->Color());
    Paint(pnTrackPreview, v.PlayingBackground(), &*v.PlayingFont, fontColor(*v.PlayingFont));
    Paint(pnPlayedTrack, v.PlayedBackground(), &*v.PlayedFont, fontColor(*v.PlayedFont));
    Edit7->setValue(v.TabSize());
}

void TStylePageFr::FillStyleList() {
    const QSignalBlocker block(cbStyle);
    cbStyle->clear();
    cbStyle->addItems(TStylePageLogic::StyleNames(TStylePageLogic::StyleFolder()));
    // A combo selects the first item added to it when empty, which would name a preset nobody
    // chose. LoadPage and SaveStyleClick look up their entry afterwards; after a delete the box
    // stays at -1.
    cbStyle->setCurrentIndex(-1);
    // A profile whose colours are no preset's says so instead of an empty box.
    cbStyle->setPlaceholderText(QStringLiteral("(this profile's own)"));
}

void TStylePageFr::FillButtonStyleList() {
    const QSignalBlocker block(cbBtnStyle);
    cbBtnStyle->clear();
    // The pictures built into the window come first, so the box never
    // stands empty where no style folder is installed.
    cbBtnStyle->addItem(QStringLiteral("[Default]"));
    for (const QString& n : TStylePageLogic::ButtonStyleNames(TStylePageLogic::StyleFolder()))
        if (n != QLatin1String("[Default]")) cbBtnStyle->addItem(n);
}

void TStylePageFr::LoadPage() {
    FLoading = true;
    FLogic.Load(Host().EditedProfile());
    ShowPreview();
    FillStyleList();
    cbStyle->setCurrentIndex(cbStyle->findText(FLogic.CurrentStyleName, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    cbControlsStyle->clear();
    // Each entry shows its caption and keeps the stored name as its data.
    for (const QString& n : VisualStyleNames())
        cbControlsStyle->addItem(VisualStyleCaption(n), n);
    const int ws = cbControlsStyle->findData(FLogic.Preview().WindowStyle());
    // An unknown window style falls back to "Windows"; if that is not offered either, findData
    // gives -1 and max makes it 0, the first entry.
    cbControlsStyle->setCurrentIndex(
        ws >= 0 ? ws : std::max(0, cbControlsStyle->findData(QStringLiteral("Windows"))));
    FillButtonStyleList();
    const int bs = cbBtnStyle->findText(FLogic.Preview().PlaybackButtonStyle(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    cbBtnStyle->setCurrentIndex(bs >= 0 ? bs : (cbBtnStyle->count() ? 0 : -1));
    FLoading = false;
}

// Colours and fonts are already in the preview, changed as they were picked. The tab size, button
// style and window style must be copied from their widgets before Store, which reads only the
// logic object.
void TStylePageFr::SavePage() {
    TOVStyle& v = FLogic.Preview();
    v.TabSize = Edit7->value();
    // "[Default]" shown for a profile that names no style stores no name.
    const QString buttons = cbBtnStyle->currentText();
    if (buttons != QLatin1String("[Default]") || !v.PlaybackButtonStyle().isEmpty())
        v.PlaybackButtonStyle = buttons;
    v.WindowStyle = cbControlsStyle->currentData().toString();
    // Index -1 means that no preset is selected; the empty name stored for it lets the next
    // LoadPage show the placeholder again.
    FLogic.CurrentStyleName = cbStyle->currentIndex() >= 0 ? cbStyle->currentText() : QString();
    FLogic.Store(Host().EditedProfile());
}

void TStylePageFr::ApplyStyleToPage(const QString& name) {
    FLogic.ApplyPreset(name);
    // The index is remembered before the change because FLoading mutes the handler: the restart
    // request is made by hand at the end, once, and only if the preset moved the box to another
    // entry.
    const int before = cbControlsStyle->currentIndex();
    FLoading = true;
    ShowPreview();
    cbBtnStyle->setCurrentIndex(
        cbBtnStyle->findText(FLogic.Preview().PlaybackButtonStyle(), Qt::MatchFixedString | Qt::MatchCaseSensitive));
    cbControlsStyle->setCurrentIndex(cbControlsStyle->findData(FLogic.Preview().WindowStyle()));
    FLoading = false;
    if (cbControlsStyle->currentIndex() != before) Host().SetNeedRestart();
}

void TStylePageFr::SaveStyleClick() {
    QString name = cbStyle->currentText();
    if (!AskStyleName(name)) return;
    const QString clean = TStylePageLogic::CleanName(name);
    if (clean.isEmpty()) {
        Host().ShowError(QStringLiteral("Invalid style name."));
        return;
    }
    // SaveAs writes only what the preview holds, so the widgets' values go in first. The button
    // style is taken as shown, so a preset can name "[Default]".
    TOVStyle& v = FLogic.Preview();
    v.TabSize = Edit7->value();
    v.PlaybackButtonStyle = cbBtnStyle->currentText();
    v.WindowStyle = cbControlsStyle->currentData().toString();
    FLogic.SaveAs(clean);
    // The list is searched for the cleaned name, since that is the one SaveAs gives the file, not
    // the text typed in.
    FillStyleList();
    cbStyle->setCurrentIndex(cbStyle->findText(clean, Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void TStylePageFr::DeleteStyleClick() {
    if (cbStyle->currentIndex() < 0) return;
    if (!Host().Ask(QStringLiteral("Are you sure you want to delete this style?"), QStringLiteral("Delete"))) return;
    // Only the file goes: the preview keeps the colours that came from the preset. The refill
    // leaves no entry selected, so a following SavePage stores them under an empty style name.
    FLogic.DeletePreset(cbStyle->currentText());
    FillStyleList();
}

void TStylePageFr::ResetPlayedClick() {
    FLogic.ResetPlayed();
    ShowPreview();
}

// Track panels open a menu and are done here, as its entries call ChangeTrackFont or
// ChangeTrackBack later. Other panels ask their picker at once; a cancelled pick returns before
// the repaint.
void TStylePageFr::PanelClick(QLabel* panel) {
    if (panel == pnTrackPreview || panel == pnPlayedTrack) {
        (panel == pnTrackPreview ? PopupMenu2 : PopupMenu3)->popup(panel->mapToGlobal(panel->rect().bottomLeft()));
        return;
    }
    if (TColorProp* c = ColorOf(panel)) {
        TColor value = c->Get();
        if (!PickColor(value)) return;
        if (panel == Panel3) {
            // track previews that showed the playlist background keep following it
            TOVStyle& v = FLogic.Preview();
            // Runs before the new value is assigned, as the comparison needs the old playlist
            // background to find the followers. With playlist and played track white and the
            // playing track grey, picking blue turns the first two blue and leaves the grey one.
            for (TColorProp* back : {&v.PlayingBackground, &v.PlayedBackground})
                if (SameColor(back->Get(), v.PlaylistBg())) *back = value;
        }
        *c = value; // Panel3 and Panel4 recolour their font previews in ShowPreview
    } else if (TKxFont* f = FontOf(panel)) {
        if (panel == Panel15) {
            // no effects: the colour, underline and strike-out stay as they were
            const TColor color = f->Color();
            // Kept aside before the call and put back after it, so a red underlined font stays red
            // and underlined whatever the picker wrote into it.
            const bool under = f->Style.Has(fsUnderline), strike = f->Style.Has(fsStrikeOut);
            if (!PickFont(*f, false)) return;
            f->Color = color;
            under ? f->Style.Include(fsUnderline) : f->Style.Exclude(fsUnderline);
            strike ? f->Style.Include(fsStrikeOut) : f->Style.Exclude(fsStrikeOut);
        } else if (!PickFont(*f, true)) {
            return;
        }
    }
    ShowPreview();
}

void TStylePageFr::ChangeTrackFont(QLabel* preview) {
    TOVStyle& v = FLogic.Preview();
    TKxFont& f = preview == pnTrackPreview ? *v.PlayingFont : *v.PlayedFont;
    if (PickFont(f, true)) ShowPreview();
}

void TStylePageFr::ChangeTrackBack(QLabel* preview) {
    TOVStyle& v = FLogic.Preview();
    TColorProp& c = preview == pnTrackPreview ? v.PlayingBackground : v.PlayedBackground;
    TColor value = c();
    if (!PickColor(value)) return;
    // Picking the playlist's own colour ties the background to it again: PanelClick then treats it
    // as a follower and Store writes clNone.
    c = value;
    ShowPreview();
}

bool TStylePageFr::eventFilter(QObject* watched, QEvent* event) {
    // The button is not looked at, so a release of any mouse button counts as a click. Returning
    // true ends the event here; other events go on to the base class.
    if (event->type() == QEvent::MouseButtonRelease)
        if (auto* panel = qobject_cast<QLabel*>(watched)) {
            PanelClick(panel);
            return true;
        }
    return TSettingsPageFr::eventFilter(watched, event);
}

} // namespace kx
