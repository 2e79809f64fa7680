/*
 * Turns the events of a grid of cart cells into ducking, log entries, commands and file
 * assignments. Init creates the panel and hangs the frame's methods on its callbacks. A start
 * passes PlayHandler, which may change the name or skip it, while state changes take out or give
 * back a volume request whose id is kept in the cell's Ref_VolObj. Rights are checked where a
 * start, a drop or the menu enters. The host pointer and the modifier stamps are shared by the
 * whole program, not held per frame.
 */
#include "playout/fr_cartmachine.h"

#include "audio/funcs_bass.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "playout/fr_overlay.h"
#include "playout/frm_prelisten.h"
#include "toolkit/KxShellTreeView.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

// The pointer is null until SetCartWallHost runs and is not owned or deleted here, so a host must
// be unset before it is destroyed.
ICartWallHost*& Host() {
    static ICartWallHost* h = nullptr;
    return h;
}

bool HasRight(TUACPerm perm) {
    return UAC().HasPerm(perm, true);
}

// These three getters fall back to fixed values (volume 25, 100 ms down, 1000 ms up) while the
// settings module is not ready, so ducking works without a profile.
int PlaylistVol() {
    return SettingsModuleReady() ? int(Profile().CPPlaylistVol()) : 25;
}
int PlaylistFadeOut() {
    return SettingsModuleReady() ? int(Profile().CPPlaylistFadeOut()) : 100;
}
int PlaylistFadeIn() {
    return SettingsModuleReady() ? int(Profile().CPPlaylistFadeIn()) : 1000;
}

// Does nothing when there is no overlay host.
void SlidePlaylist(int to, int ms) {
    if (IOverlayHost* h = OverlayHost()) h->SlidePlaylistVol(to, ms);
}

// The three stamps of the lone modifier presses (0: none).
struct TStamps {
    int64_t Ctrl = 0, Alt = 0, Shift = 0;
};
TStamps& Stamps() {
    static TStamps s;
    return s;
}

} // namespace

void SetCartWallHost(ICartWallHost* host) {
    Host() = host;
}
ICartWallHost* CartWallHost() {
    return Host();
}

// Builds just the context menu. CP stays null until Init, which is why SetFont, CurrentCart and
// the others test it.
TCartMachineFr::TCartMachineFr(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("CartMachineFr"));
    PopupMenu1 = new QMenu(this);
    Edit1 = PopupMenu1->addAction(QStringLiteral("Edit..."), this, [this] { Edit1Click(); });
    Clear1 = PopupMenu1->addAction(QStringLiteral("Clear"), this, [this] { Clear1Click(); });
    PopupMenu1->addSeparator();
    Loop1 = PopupMenu1->addAction(QStringLiteral("Loop"), this, [this] { Loop1Click(); });
    Loop1->setCheckable(true);
    PopupMenu1->addSeparator();
    Prelisten1 = PopupMenu1->addAction(QStringLiteral("Prelisten"), this, [this] { Prelisten1Click(); });
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Clear1->setObjectName(QStringLiteral("Clear1"));
    Loop1->setObjectName(QStringLiteral("Loop1"));
    Prelisten1->setObjectName(QStringLiteral("Prelisten1"));
}

TCartMachineFr::~TCartMachineFr() {
    // a playing cell's ducking request goes with the frame
    if (CP) {
        for (int i = 0; i < CP->ItemCount(); ++i) ReleaseDucking(CP->Cell(i), true);
        // CP is a child widget and is destroyed by the base class after this destructor has
        // finished. Its callback captures this frame, so it must be cut off before then.
        CP->OnCellFreed = nullptr;
    }
}

void TCartMachineFr::Init() {
    CP = new TCartPanel(this);
    CP->setObjectName(QStringLiteral("CP"));
    CP->SetOnDropFiles([this](TCartPanel* cp, int idx, const QStringList& fn) { CartPanelDropFiles(cp, idx, fn); });
    CP->OnDragOver = [this](QObject* src) { return CartPanelDragOver(src); };
    CP->OnCellFreed = [this](TCartButton* b) { ReleaseDucking(b, true); };
    CP->OnDragDrop = [this](QObject* src, QPoint pos) { CartPanelDragDrop(src, pos); };
    CP->OnButtonDragDrop = [this](bool& allow) { CartPanelButtonDrop(allow); };
    QPalette pal = CP->palette();
    pal.setColor(QPalette::Window, QColor(0x7A, 0x7A, 0x7A)); // the gaps between the cells
    CP->setPalette(pal);
    CP->setAutoFillBackground(true);
    CP->CreateWnd();
    CP->SetColCount(5);
    CP->SetRowCount(5);
    // the grid takes whatever room its page has
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(CP);
    CP->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(CP, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (PopupMenu1Popup()) PopupMenu1->popup(CP->mapToGlobal(p));
    });
    CP->show();
    // These three callbacks are set after the grid has been built and shown, so whatever the panel
    // reports while it is being set up does not reach the logging, playing and saving handlers.
    CP->OnCellStateChange = [this](TCartPanel* cp, int idx, TCartButtonState) { CartPanelCellStateChange(cp, idx); };
    CP->OnPlay = [this](TCartButton* b, QString& fn, bool& skip) { PlayHandler(b, fn, skip); };
    CP->OnCartPanelChange = [this](TCartPanel*) { CartPanelChange(); };
    if (SettingsModuleReady()) SetFont(*Profile().CartWallFont);
    TranslateWindow(this, QStringLiteral("CartMachine"));
}

void TCartMachineFr::SetFont(const TKxFont& font) {
    if (CP) CP->ChangeFont(font);
}

// Edits fn in place and sets skip when the panel is not to play it. Macros are expanded before the
// command test, so the expanded text decides whether it is a command; URLs keep their text as it
// is. A command sets skip even without a host, so it is not played as a file.
void TCartMachineFr::PlayHandler(TCartButton*, QString& fn, bool& skip) {
    if (!HasRight(ucPlayback)) {
        skip = true;
        return;
    }
    if (!IsURL(fn)) fn = ExpandDateMacros(fn, false);
    if (ClassifyCommand(fn) != 0) {
        if (ICartWallHost* h = Host()) h->ExecCmd(fn);
        skip = true;
    }
}

// Safe to call repeatedly for one cell: an id of 0 means no request is held, and the id is zeroed
// here. The request is removed before GetMinOverlayVolume is asked, so that the playlist rises to
// the level the remaining requests allow, not back to this cell's own.
void TCartMachineFr::ReleaseDucking(TCartButton* b, bool slide) {
    if (!b || !b->Ref_VolObj) return;
    RemoveVolObj(b->Ref_VolObj);
    b->Ref_VolObj = 0;
    if (slide) SlidePlaylist(GetMinOverlayVolume(), PlaylistFadeIn());
}

void TCartMachineFr::CartPanelCellStateChange(TCartPanel* cp, int idx) {
    if (!cp || idx < 0 || idx >= cp->ItemCount()) return;
    TCartButton* b = cp->Cell(idx);
    if (!b) return;
    const TCartButtonState st = b->State();
    // released when the cell turns idle, and also when it is emptied while
    // it plays (the playlist would otherwise stay down)
    if (st == cbsNormal || st == cbsDisabled) ReleaseDucking(b, true);
    if (st == cbsActive) {
        if (b->Playing()) {
            // A cell that starts again may still hold a request. It is dropped without a slide,
            // because the playlist would otherwise begin to rise just before the slide down on the
            // next line.
            ReleaseDucking(b, false);
            SlidePlaylist(PlaylistVol(), PlaylistFadeOut());
            // The callback may run after the cell is gone, hence the guarded pointer. Clearing the
            // id keeps ReleaseDucking from later removing a request the cell no longer holds.
            QPointer<TCartButton> cell(b);
            b->Ref_VolObj = AddVolObj(PlaylistVol(), false, nullptr, [cell] {
                if (cell) cell->Ref_VolObj = 0;
            });
        }
        const TCartPanelItem& it = cp->Item(idx);
        AddLogEntry(QStringLiteral("Cart: %1 (%2)").arg(it.Title(), it.FN()), 0);
    }
}

// An index outside the panel is ignored, which lets a drop run past the last cell. With 25 cells,
// four files dropped at 23 fill 23 and 24, and the other two are discarded.
void TCartMachineFr::PutFile(int idx, const QString& fn) {
    if (!CP || idx < 0 || idx >= CP->ItemCount()) return;
    TCartPanelItem& it = CP->Item(idx);
    it.SetFN(fn);
    it.SetTitle(GetDisplayFileName(fn));
    it.SetLen(GetFileDuration(fn));
}

// Fills consecutive cells from idx, replacing what they hold. A file, then a folder with two audio
// files, dropped at 3 take cells 3, 4 and 5. Names that are neither file nor folder use up no
// cell. The extension test applies to folder contents, not to files dropped by name.
void TCartMachineFr::CartPanelDropFiles(TCartPanel*, int idx, const QStringList& fn) {
    if (!HasRight(ucCartWall)) return;
    if (fn.isEmpty()) return;
    // One question covers the whole drop, and a single folder counts as multiple files.
    if (fn.size() > 1 || QFileInfo(fn.first()).isDir()) {
        if (!CartDialogs().Ask(QStringLiteral("Add multiple files?"), QStringLiteral("Cart wall"))) return;
    }
    int n = 0;
    for (const QString& name : fn) {
        const QFileInfo fi(name);
        if (fi.isFile()) {
            PutFile(idx + n, name);
            ++n;
        } else if (fi.isDir()) {
            const QStringList files = ListFilesSafe(name, false, [](const QString&, const QString& entry) {
                return IsAudioExtension(QFileInfo(entry).suffix());
            });
            for (const QString& f : files) {
                PutFile(idx + n, f);
                ++n;
            }
        }
    }
}

// Tests the kind of source only; whether that list can supply a file is settled at the drop.
bool TCartMachineFr::CartPanelDragOver(QObject* source) {
    return qobject_cast<TKxShellTreeView*>(source) || qobject_cast<TKxListView*>(source);
}

void TCartMachineFr::CartPanelDragDrop(QObject* source, QPoint pos) {
    if (!HasRight(ucCartWall)) return;
    QString name;
    if (auto* tree = qobject_cast<TKxShellTreeView*>(source)) {
        name = tree->SelectedPath();
    } else if (auto* lv = qobject_cast<TKxListView*>(source)) {
        // A list view counts as a track list when it is named LV, or has no name and more than
        // five columns. Other lists leave name empty, and the drop does nothing.
        const bool named = lv->objectName() == QStringLiteral("LV") ||
                           (lv->objectName().isEmpty() && lv->ColumnCount() > 5);
        if (named && Host()) name = Host()->SelectedListFile(lv);
    }
    const int idx = CP ? CP->CellIdxFromPos(pos) : -1;
    if (!name.isEmpty() && QFileInfo::exists(name) && idx != -1) CartPanelDropFiles(CP, idx, {name});
}

void TCartMachineFr::CartPanelButtonDrop(bool& allow) {
    allow = HasRight(ucCartWall);
}

void TCartMachineFr::CartPanelChange() {
    if (ICartWallHost* h = Host()) h->RequestProfileSave();
}

// Null when there is no panel or the active index lies outside it, so the menu commands must test
// the result.
TCartPanelItem* TCartMachineFr::CurrentCart() const {
    if (!CP) return nullptr;
    const int i = CP->ActiveCellIdx();
    return i >= 0 && i < CP->ItemCount() ? &CP->Item(i) : nullptr;
}

bool TCartMachineFr::PopupMenu1Popup() {
    if (!HasRight(ucCartWall)) return false;
    TCartPanelItem* it = CurrentCart();
    // The check mark is set afresh from the cart at each opening, since one menu serves all the
    // cells and a click toggles the mark by itself.
    Loop1->setChecked(it && it->Loop());
    return true;
}

void TCartMachineFr::Edit1Click() {
    if (TCartPanelItem* it = CurrentCart())
        if (ICartWallHost* h = Host()) h->EditCart(*it, this);
}

void TCartMachineFr::Clear1Click() {
    TCartPanelItem* it = CurrentCart();
    if (!it) return;
    // The button is set to normal while the item still has its file and title; the fields are
    // emptied afterwards.
    if (TCartButton* b = it->Btn()) b->SetState(cbsNormal);
    it->SetFontColor(SettingsModuleReady() ? TColor(Profile().CartWallFont->Color()) : clBlack);
    it->SetFN(QString());
    it->SetTitle(QString());
    it->SetLen(0);
    it->SetLoop(false);
}

void TCartMachineFr::Loop1Click() {
    if (TCartPanelItem* it = CurrentCart()) it->SetLoop(!it->Loop());
}

void TCartMachineFr::Prelisten1Click() {
    if (TCartPanelItem* it = CurrentCart()) ShowPrelisten(it->FN(), false, 0);
}

// ---------------------------------------------------------------- hot keys

void ResetCartHotKeyStamps() {
    Stamps() = {};
}

// Dispatches first and updates the stamps afterwards, so a key can still use a Shift stamp that it
// then clears. Ctrl and Alt stamps stay until they expire: after Ctrl at 1000 ms, keys at 1300 and
// 1600 both go to the panel with base 1, while one at 1700 does not, as 700 is no longer below the
// window.
bool HandleCartHotKey(int vk, int shiftState) {
    constexpr int vkShift = 16, vkControl = 17, vkMenu = 18;
    TStamps& s = Stamps();
    const int64_t now = Clock().Ticks();
    auto recent = [now](int64_t stamp) { return stamp != 0 && now - stamp < kCartHotKeyWindowMs; };
    auto panelOf = [](int base) -> TCartPanel* {
        for (TCartPanel* p : CartPanelList())
            if (p->HotKeyBase() == base) return p;
        return nullptr;
    };
    bool used = false;
    // Codes from 48 (the digit 0) up qualify, which leaves out the modifier keys themselves, Space
    // and the arrows.
    if (shiftState == 0 && vk >= 48) {
        TCartPanel* target = nullptr;
        // The order sets the priority: a later match overwrites an earlier one, so Shift beats Alt
        // and Alt beats Ctrl.
        if (recent(s.Ctrl)) target = panelOf(1);
        if (recent(s.Alt)) target = panelOf(2);
        if (recent(s.Shift)) target = panelOf(3);
        if (target) {
            target->ProcessHotKey(vk);
            used = true;
        }
    }
    // The state must equal the one modifier exactly, so Ctrl pressed while Shift is held leaves no
    // Ctrl stamp. Any key other than a lone Shift clears the Shift stamp, which therefore serves
    // just the next key.
    if (shiftState == ckCtrl && vk == vkControl) s.Ctrl = now;
    if (shiftState == ckAlt && vk == vkMenu) s.Alt = now;
    if (shiftState == ckShift && vk == vkShift)
        s.Shift = now;
    else
        s.Shift = 0;
    return used;
}

} // namespace kx
