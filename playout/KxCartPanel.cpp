/*
 * Shows a grid of cells that each play one sound file on a click, and saves and loads such a grid.
 * A panel owns the carts, which hold the data, and one button for each; a button finds its cart
 * through the panel by index, and the cart's setters push colour, text and state back to the
 * button. Mouse input enters through a surface laid over the cell, turns into a state change in
 * SetState and goes on to the panel's callbacks. A new grid size deletes cells and carts alike, so
 * whatever must survive is copied out first. The panel builds no cells until its CreateWnd has
 * run.
 */
#include "playout/KxCartPanel.h"

#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "toolkit/KxProgressBar.h"
#include "toolkit/kx_listdraw.h"
#include "toolkit/kx_text.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

// Raw pointers without ownership: a panel adds itself in its constructor and takes itself out in
// its destructor.
std::vector<TCartPanel*>& Panels() {
    static std::vector<TCartPanel*> list;
    return list;
}

// The cell being dragged (one drag at a time in a process).
QPointer<TCartButton>& DragSource() {
    static QPointer<TCartButton> src;
    return src;
}

// Without auto-fill a child widget does not paint its palette's Window colour, and the cell would
// look like the panel behind it.
void SetBackgroundOf(QWidget* w, TColor c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColorFromTColor(uint32_t(c)));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

void SetTextColorOf(QLabel* l, TColor c) {
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColorFromTColor(uint32_t(c)));
    l->setPalette(pal);
}

// Both signs of the height end up as a pixel size, so -13 and 13 each give 13 pixels. A height of
// 0 leaves Qt's default size in place.
QFont QFontOf(const TKxFont& f) {
    QFont q(f.Name());
    if (f.Height() < 0)
        q.setPixelSize(-f.Height());
    else if (f.Height() > 0)
        q.setPixelSize(f.Height());
    q.setBold(f.Style.Has(fsBold));
    q.setItalic(f.Style.Has(fsItalic));
    q.setUnderline(f.Style.Has(fsUnderline));
    q.setStrikeOut(f.Style.Has(fsStrikeOut));
    return q;
}

// The click surface: covers the cell and hands the mouse to it.
class TCartClickSurface final : public QWidget {
public:
    explicit TCartClickSurface(TCartButton* cell) : QWidget(cell), C(cell) {
        // The labels lie beneath this widget, so it must not paint a background over them.
        setAttribute(Qt::WA_NoSystemBackground);
        setAcceptDrops(true);
        setMouseTracking(false);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) C->PanelMouseDown(e->position().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override { C->PanelMouseUp(e->button()); }
    void mouseMoveEvent(QMouseEvent* e) override {
        C->PanelMouseMove(e->position().toPoint(), e->buttons() & Qt::LeftButton);
    }
    void leaveEvent(QEvent*) override { C->PanelMouseLeave(); }
    void dragEnterEvent(QDragEnterEvent* e) override { Over(e); }
    void dragMoveEvent(QDragMoveEvent* e) override { Over(e); }
    void dropEvent(QDropEvent* e) override {
        QObject* src = e->source();
        if (DragSource() && src == DragSource().data()) src = DragSource().data();
        // A drag from another program has no source object; that tells desktop files apart from a
        // cell being dragged.
        if (!src && e->mimeData()->hasUrls() && C->CartPanel()) {
            // files from the desktop go to the panel
            QStringList names;
            for (const QUrl& u : e->mimeData()->urls())
                if (u.isLocalFile()) names << u.toLocalFile();
            C->CartPanel()->DropFiles(names, C->mapTo(C->CartPanel(), e->position().toPoint()));
            e->acceptProposedAction();
            return;
        }
        C->PanelDragDrop(src, C->CartPanel() ? C->mapTo(C->CartPanel(), e->position().toPoint()) : QPoint());
        e->acceptProposedAction();
    }

private:
    void Over(QDropEvent* e) {
        // Files are accepted just when the panel has a handler for them; otherwise the cell
        // decides by the source of the drag.
        const bool files = !e->source() && e->mimeData()->hasUrls() && C->CartPanel() &&
                           C->CartPanel()->OnDropFiles();
        if (files || C->PanelDragOver(e->source()))
            e->acceptProposedAction();
        else
            e->ignore();
    }
    TCartButton* C;
};

constexpr TColor kDisabledColor = 0xD7FCFF; // red 255, green 252, blue 215 (BGR)
constexpr TColor kActiveBack = 0x6464FF;    // red 255, green 100, blue 100 (BGR)

} // namespace

const std::vector<TCartPanel*>& CartPanelList() {
    return Panels();
}

// The key follows the order of a keyboard row: index 0 gives "1", 8 gives "9", 9 gives "0", 10
// gives "A" and 35 gives "Z". Beyond that a cell has no key, and the empty text never matches in
// ProcessHotKey.
QString CartCellKey(int idx) {
    if (idx >= 0 && idx <= 8) return QString(QChar(u'1' + idx));
    if (idx == 9) return QStringLiteral("0");
    if (idx >= 10 && idx <= 35) return QString(QChar(u'A' + (idx - 10)));
    return {};
}

// Returned by reference so that a caller can put other functions in place of the message boxes.
TCartDialogs& CartDialogs() {
    static TCartDialogs d = [] {
        TCartDialogs x;
        x.Error = [](const QString& text, const QString& caption) {
            QMessageBox::critical(QApplication::activeWindow(), caption, text);
        };
        x.Ask = [](const QString& text, const QString& caption) {
            return QMessageBox::question(QApplication::activeWindow(), caption, text,
                                         QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        };
        return x;
    }();
    return d;
}

// ---------------------------------------------------------------- item

TColor TCartPanelItem::Color() const {
    // In the normal state the background on screen is the cart's colour. In the active and
    // disabled states it is a state colour, so the stored value is returned instead.
    if (FBtn && FBtn->State() == cbsNormal) return FBtn->Background();
    return FData.Color();
}

void TCartPanelItem::SetColor(TColor c) {
    FData.Color = c;
    // A cell in another state keeps its state colour; the new one appears when SetState next makes
    // it normal.
    if (FBtn && FBtn->State() == cbsNormal) FBtn->SetBackground(c);
}

void TCartPanelItem::SetFontColor(TColor c) {
    FData.FontColor = c;
    if (FBtn) FBtn->SetFontColor(c);
}

// The file name decides whether the cell can be used. An empty name disables it, which also stops
// the sound; a name given to a disabled cell makes it normal; a cell that is active or normal
// keeps its state when the name changes. The panel's change callback runs even if the name is the
// same as before.
void TCartPanelItem::SetFN(const QString& fn) {
    FData.FN = fn;
    if (FBtn) {
        if (fn.isEmpty())
            FBtn->SetState(cbsDisabled);
        else if (FBtn->StoredState() == cbsDisabled)
            FBtn->SetState(cbsNormal);
        if (auto* mark = FBtn->findChild<QLabel*>(QStringLiteral("lbNotFound"))) mark->hide();
    }
    if (FPanel && FPanel->OnCartPanelChange) FPanel->OnCartPanelChange(FPanel);
}

void TCartPanelItem::SetTitle(const QString& title) {
    if (FBtn) FBtn->SetCaption(title);
    FData.Title = title;
}

void TCartPanelItem::SetLen(int ms) {
    FData.Len = ms;
    if (FBtn) {
        if (auto* l = FBtn->findChild<QLabel*>(QStringLiteral("lbLen"))) l->setText(MsToMinSecTenths(ms));
    }
}

// Goes through the setters, so the target's button is repainted and its panel told of the change.
// A target without panel or button just holds the values, which makes it usable as a temporary
// copy.
void TCartPanelItem::AssignTo(TCartPanelItem& dst) const {
    dst.SetColor(Color());
    dst.SetFontColor(FontColor());
    dst.SetFN(FN());
    dst.SetTitle(Title());
    dst.SetLen(Len());
    dst.SetLoop(Loop());
    dst.SetVolume(Volume());
}

void TCartPanelItem::StoreTo(TCartItem& out) const {
    out.Color = Color();
    out.FontColor = FontColor();
    out.FN = FN();
    out.Title = Title();
    out.Len = Len();
    out.Loop = Loop();
    out.Volume = Volume();
}

// Uses the setters as AssignTo does, so loading a cart also enables or disables its cell and runs
// the change callback.
void TCartPanelItem::LoadFrom(const TCartItem& in) {
    SetColor(in.Color());
    SetFontColor(in.FontColor());
    SetFN(in.FN());
    SetTitle(in.Title());
    SetLen(in.Len());
    SetLoop(in.Loop());
    SetVolume(in.Volume());
}

// ---------------------------------------------------------------- cell

TCartButton::TCartButton(TCartPanel* panel) : QWidget(panel), FPanel(panel) {
    resize(40, 57);
    FPosTimer.OnTimer = [this] { PositionTick(); };
    FRestartTimer.SetOneShot(true);
    FRestartTimer.OnTimer = [this] { Restart(); };
}

TCartButton::~TCartButton() {
    FPosTimer.Stop();
    A.reset(); // the sound ends at once
}

void TCartButton::BuildChildren() {
    for (QObject* c : children())
        if (c->isWidgetType()) delete c;
    const int w = width(), h = height();
    lbNum = new QLabel(this);
    lbNum->setObjectName(QStringLiteral("lbNum"));
    lbNum->move(3, 2);
    QFont bold = lbNum->font();
    bold.setBold(true);
    lbNum->setFont(bold);
    lbNum->setText(CartCellKey(FIdx));
    pbProgress = new TKxProgressBar(this);
    pbProgress->setGeometry(1, h - 16, w - 1, 26);
    pbProgress->SetFrameSize(1);
    pbProgress->FrameColor = QColor(0x32, 0x32, 0x32);
    pbProgress->hide();
    lbTime = new QLabel(this);
    lbTime->setObjectName(QStringLiteral("lbLen"));
    lbTime->setText(QStringLiteral("00:00"));
    lbTime->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    lbName = new QLabel(this);
    lbName->setObjectName(QStringLiteral("lbName"));
    lbName->setAlignment(Qt::AlignCenter);
    lbName->setWordWrap(true);
    lbNotFound = new QLabel(QStringLiteral("error"), this);
    lbNotFound->setObjectName(QStringLiteral("lbNotFound"));
    lbNotFound->setAlignment(Qt::AlignRight | Qt::AlignTop);
    SetTextColorOf(lbNotFound, clRed);
    lbNotFound->hide();
    FSurface = new TCartClickSurface(this);
    // The surface must stay above the labels, or they would take the mouse events first.
    FSurface->raise();
    for (QLabel* l : {lbNum, lbTime, lbName}) SetTextColorOf(l, FFontColor);
    resizeEvent(nullptr);
}

void TCartButton::resizeEvent(QResizeEvent*) {
    // A resize can arrive before BuildChildren has made the labels.
    if (!lbNum) return;
    const int w = width(), h = height();
    // the design places of a 40 × 57 cell, anchored as the grid sizes it
    pbProgress->setGeometry(1, h - 16, std::max(0, w - 1), pbProgress->isVisible() ? h - (h - 16) + 1 : 26);
    lbTime->setGeometry(3, h - 27, w, 26);
    lbName->setGeometry(3, 15, std::max(0, w - 6), std::max(0, h - 33));
    lbNotFound->setGeometry(0, 2, w, 24);
    FSurface->setGeometry(0, 0, w, h);
}

void TCartButton::CreateWnd() {
    FPosTimer.Stop();
    // The state is written directly below, not through SetState, so the panel gets no state
    // callback. The old value is kept to know whether there may be playback to stop.
    const TCartButtonState was = FState;
    BuildChildren();
    FState = cbsDisabled;
    SetBackground(kDisabledColor);
    lbNum->setText(QString());
    if (was != cbsDisabled) {
        StopPlayback();
        if (TCartPanelItem* it = CartItem()) lbTime->setText(MsToMinSecTenths(it->Len()));
    }
    // The new labels show the cart they stand for: its name is not set
    // again until the cart changes.
    if (TCartPanelItem* it = CartItem()) lbName->setText(it->Title());
}

void TCartButton::SetIndex(int idx) {
    FIdx = idx;
    if (lbNum) lbNum->setText(CartCellKey(idx));
}

// Null when the cell has no panel or its index lies outside the panel's carts; callers check for
// it.
TCartPanelItem* TCartButton::CartItem() const {
    if (!FPanel || FIdx < 0 || FIdx >= FPanel->ItemCount()) return nullptr;
    return &FPanel->Item(FIdx);
}

// A cart without a file counts as disabled whatever FState holds, so a cell cannot be clicked into
// playing before it has a file.
TCartButtonState TCartButton::State() const {
    const TCartPanelItem* it = CartItem();
    if (FPanel && it && it->FN().isEmpty()) return cbsDisabled;
    return FState;
}

void TCartButton::SetBackground(TColor c) {
    FBackground = c;
    SetBackgroundOf(this, c);
}

void TCartButton::SetFontColor(TColor c) {
    FFontColor = c;
    for (QLabel* l : {lbNum, lbTime, lbName})
        if (l) SetTextColorOf(l, c);
}

QString TCartButton::Caption() const {
    return lbName ? lbName->text() : QString();
}

void TCartButton::SetCaption(const QString& text) {
    if (lbName) lbName->setText(text);
}

QString TCartButton::KeyText() const {
    return lbNum ? lbNum->text() : QString();
}
QString TCartButton::TimeText() const {
    return lbTime ? lbTime->text() : QString();
}
int64_t TCartButton::ProgressMax() const {
    return pbProgress ? pbProgress->Max() : 0;
}

void TCartButton::ChangeFont(const TKxFont& font) {
    const QFont f = QFontOf(font);
    for (QObject* c : children())
        if (auto* l = qobject_cast<QLabel*>(c)) {
            QFont lf = f;
            // The key stays bold whatever style the chosen font has.
            if (l == lbNum) lf.setBold(true);
            l->setFont(lf);
        }
    if (FSurface) FSurface->setFont(f);
}

// Asking for cbsActive on a cell that is already active means "stop": it becomes cbsNormal, which
// is how a second click ends the sound. Any other request for the current state returns early,
// without a callback.
void TCartButton::SetState(TCartButtonState v) {
    if (FState == cbsActive && v == cbsActive)
        v = cbsNormal;
    else if (v == FState)
        return;
    if (pbProgress) pbProgress->setVisible(v == cbsActive);
    switch (v) {
    case cbsNormal:
        // FState still holds the old state here, so Color() returns the stored colour. Were FState
        // set first, Color() would read back the active or disabled background now on screen.
        if (TCartPanelItem* it = CartItem()) SetBackground(it->Color());
        if (lbNum) lbNum->setEnabled(true);
        if (pbProgress) pbProgress->setEnabled(true);
        StopPlayback();
        break;
    case cbsActive: {
        const TColor ac = FPanel ? FPanel->ActiveColor() : clLime;
        SetBackground(ac);
        if (pbProgress) {
            const QColor q = QColorFromTColor(uint32_t(ac));
            pbProgress->SetColors(q, QColorFromTColor(uint32_t(kActiveBack)), q);
            // The bar's height depends on its visibility, which has just changed. In a visible
            // cell 57 pixels high it now sits at y 41 and is 17 high.
            resizeEvent(nullptr);
        }
        if (lbNum) lbNum->setEnabled(true);
        if (pbProgress) pbProgress->setEnabled(true);
        Play();
        break;
    }
    case cbsDisabled:
        SetBackground(kDisabledColor);
        if (lbNum) lbNum->setEnabled(false);
        if (pbProgress) pbProgress->setEnabled(false);
        StopPlayback();
        break;
    }
    FState = v;
    // Reported after FState is stored, so a handler that asks the cell for its state gets the new
    // one.
    if (FPanel) FPanel->CellStateChange(FIdx, v);
}

void TCartButton::PanelMouseUp(Qt::MouseButton button) {
    // The release that ends a drag is not a click.
    if (FDragging) return;
    if (State() != cbsDisabled && button == Qt::LeftButton) {
        // SetState runs the panel's callback, and a handler may delete this cell, for instance by
        // changing the grid.
        QPointer<TCartButton> self(this);
        SetState(cbsActive);
        if (!self) return;
        if (FPanel && FPanel->OneAtATime())
            for (int i = 0; i < FPanel->ItemCount(); ++i) {
                TCartButton* b = FPanel->Cell(i);
                // This cell is left out, or the sound just started would be stopped again.
                if (b && b != this && b->State() == cbsActive) b->SetState(cbsNormal);
            }
    }
    // Reported for each button and for disabled cells too, so a handler can react to a right click
    // on an empty cell.
    if (FPanel) FPanel->CellClick(FIdx, button);
}

void TCartButton::PanelMouseDown(QPoint p) {
    FMouseDown = true;
    FMouse = p;
}

// Five pixels more than Qt's own distance, so that a slightly shaky click still plays. With Qt's
// default of 10, the pointer must move 16 pixels along one axis.
int TCartButton::DragThreshold() {
    return QApplication::startDragDistance() + 5;
}

void TCartButton::PanelMouseMove(QPoint p, bool leftHeld) {
    if (!FMouseDown || !leftHeld) return;
    if (std::abs(p.x() - FMouse.x()) > DragThreshold() || std::abs(p.y() - FMouse.y()) > DragThreshold()) {
        FMouseDown = false;
        if (!FDragging && State() != cbsDisabled) StartDrag();
    }
}

void TCartButton::StartDrag() {
    FDragging = true;
    DragSource() = this;
    QPointer<TCartButton> self(this);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("application/x-kx-cartcell"), QByteArray::number(FIdx));
    drag->setMimeData(mime);
    // exec() runs its own event loop until the drop, so the cell may be gone when it returns; no
    // member may be touched before self is checked.
    drag->exec(Qt::MoveAction | Qt::CopyAction);
    if (!self) return;
    FDragging = false;
    DragSource() = nullptr;
}

// Another cell is welcome, from whichever panel it comes, and the cell itself is not. Anything
// else is up to the panel's handler.
bool TCartButton::PanelDragOver(QObject* source) {
    auto* b = qobject_cast<TCartButton*>(source);
    if (b && b != this) return true;
    if (b == this) return false;
    return FPanel && FPanel->OnDragOver ? FPanel->OnDragOver(source) : false;
}

void TCartButton::PanelDragDrop(QObject* source, QPoint posInPanel) {
    // The handler can veto the drop by clearing the flag, before anything is stopped or swapped.
    if (FPanel && FPanel->OnButtonDragDrop) {
        bool allow = true;
        FPanel->OnButtonDragDrop(allow);
        if (!allow) return;
    }
    auto* src = qobject_cast<TCartButton*>(source);
    if (!src || src == this) {
        // Here src is null for a drag that is not a cell, which goes to the panel's handler. A
        // cell dropped on itself does nothing.
        if (src != this && FPanel && FPanel->OnDragDrop) FPanel->OnDragDrop(source, posInPanel);
        return;
    }
    if (!src->CartPanel() || !FPanel) return;
    // Both sounds end before the carts change places, so neither cell goes on playing a file it no
    // longer holds. The carts are looked up afterwards because the state callbacks have run by
    // then.
    if (src->State() == cbsActive) src->SetState(cbsNormal);
    if (State() == cbsActive) SetState(cbsNormal);
    TCartPanelItem* si = src->CartItem();
    TCartPanelItem* ti = CartItem();
    if (!si || !ti) return;
    // Belongs to no panel and has no button, so filling it triggers nothing; the two carts then
    // swap through it.
    TCartPanelItem copy(nullptr);
    si->AssignTo(copy);
    ti->AssignTo(*si);
    copy.AssignTo(*ti);
}

// ---------------------------------------------------------------- panel

TCartPanel::TCartPanel(QWidget* parent) : QWidget(parent) {
    Panels().push_back(this);
}

TCartPanel::~TCartPanel() {
    auto& l = Panels();
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    // the cells go first (their engines stop at once), then the carts
    FreeCells();
}

void TCartPanel::FreeCells() {
    for (auto& it : FItems)
        if (TCartButton* b = it->Btn()) {
            // The handler gets the button while it is still whole. The cart then lets go of it
            // before the delete, so its setters cannot reach a dead widget, and the carts outlive
            // their buttons because a button looks its cart up through the panel.
            if (OnCellFreed) OnCellFreed(b);
            it->SetBtn(nullptr);
            delete b;
        }
    FItems.clear();
}

void TCartPanel::CreateWnd() {
    FHasWnd = true;
    // OnDragOver is a plain member, so setting it later does not by itself turn drops on; it is
    // looked at here and in SetOnDropFiles.
    setAcceptDrops(bool(FOnDropFiles) || bool(OnDragOver));
}

void TCartPanel::SetOnDropFiles(TCellPanelDropFilesNotify handler) {
    FOnDropFiles = std::move(handler);
    if (FHasWnd) setAcceptDrops(bool(FOnDropFiles) || bool(OnDragOver));
}

// Rebuilds the whole grid with empty carts. Before CreateWnd it just stores the number.
void TCartPanel::SetRowCount(int n) {
    FRowCount = n;
    RecreatePanels();
}

void TCartPanel::SetColCount(int n) {
    FColCount = n;
    RecreatePanels();
}

// A base other than 0 belongs to one panel at a time: whichever panel held it falls back to 0. The
// value 0 can be shared freely.
void TCartPanel::SetHotKeyBase(int v) {
    if (v != 0)
        for (TCartPanel* p : Panels())
            if (p->FHotKeyBase == v) p->FHotKeyBase = 0;
    FHotKeyBase = v;
}

void TCartPanel::RecreatePanels() {
    if (!FHasWnd) return;
    FreeCells();
    for (int r = 0; r < FRowCount; ++r)
        for (int c = 0; c < FColCount; ++c) {
            auto item = std::make_unique<TCartPanelItem>(this);
            TCartPanelItem* ip = item.get();
            // The cart must be in the list before the button is set up, since the button finds it
            // by index.
            FItems.push_back(std::move(item));
            auto* b = new TCartButton(this);
            ip->SetBtn(b);
            b->SetIndex(r * FColCount + c);
            b->CreateWnd();
            // CreateWnd blanks the key label, so the index is set a second time to write it again.
            b->SetIndex(r * FColCount + c);
            b->show();
        }
    Layout();
}

void TCartPanel::Layout() {
    if (!FHasWnd || FColCount <= 0 || FRowCount <= 0) return;
    const int W = width(), H = height();
    const int w = W / FColCount, h = H / FRowCount;
    for (int i = 0; i < ItemCount(); ++i) {
        TCartButton* b = Cell(i);
        if (!b) continue;
        // Cells leave a gap of one pixel, and the last column and row take what the division
        // leaves over. A width of 403 with 4 columns gives three cells of 99 and a last one of
        // 103.
        const int cw = (i + 1) % FColCount == 0 ? W - (FColCount - 1) * w : w - 1;
        const int ch = i >= FColCount * (FRowCount - 1) ? H - (FRowCount - 1) * h : h - 1;
        b->setGeometry((i % FColCount) * w, (i / FColCount) * h, cw, ch);
    }
}

void TCartPanel::resizeEvent(QResizeEvent*) {
    Layout();
}

// Keeps the carts at their row and column by building the new order in a temporary list. From 2
// columns to 3, carts 0 1 2 3 become 0 1 blank 2 3 blank; from 3 to 2, carts 0 to 5 become 0 1 3
// 4, the third of each row being dropped.
void TCartPanel::ResizeGrid(int c, int r) {
    std::vector<std::unique_ptr<TCartPanelItem>> tmp;
    auto copyOf = [](const TCartPanelItem* from) {
        auto x = std::make_unique<TCartPanelItem>(nullptr);
        if (from) from->AssignTo(*x);
        return x;
    };
    int i = 0, a = 0;
    const int n = ItemCount();
    while (i < n) {
        tmp.push_back(copyOf(&Item(i)));
        ++i;
        if (FColCount < c && i % FColCount == 0)
            for (int k = 0; k < c - FColCount; ++k) tmp.push_back(copyOf(nullptr));
        // Here a is the number of old rows finished, so i - a * FColCount counts the carts taken
        // from the current row. Once c are taken, the rest of the row is skipped.
        if (FColCount > c && c > 0 && (i - a * FColCount) % c == 0) {
            i += FColCount - c;
            ++a;
        }
    }
    // Both calls throw the carts away and build new ones, so the copies have to be complete by
    // now.
    SetColCount(c);
    SetRowCount(r);
    // Copies beyond the new grid are dropped, and extra cells stay empty.
    const int m = std::min(ItemCount(), int(tmp.size()));
    for (int k = 0; k < m; ++k) tmp[size_t(k)]->AssignTo(Item(k));
}

// In a 400 × 300 panel of 4 columns and 3 rows, the point (250, 120) lies in column 2 and row 1,
// which is index 6. At y 300 the row is 3 and the index at least 12, so the result is -1.
int TCartPanel::CellIdxFromPos(QPointF p) const {
    if (FColCount <= 0 || FRowCount <= 0 || width() <= 0 || height() <= 0) return -1;
    const int col = int(std::trunc(p.x() / (double(width()) / FColCount)));
    const int row = int(std::trunc(p.y() / (double(height()) / FRowCount)));
    const int idx = row * FColCount + col;
    return idx >= FColCount * FRowCount ? -1 : idx;
}

// Compares with the key shown on the cell, so the numeric pad's 0x61 and the digit '1' both reach
// the first cell. The match is handled as a left click: it starts or stops the sound and obeys
// OneAtATime.
void TCartPanel::ProcessHotKey(int vk) {
    QString ch;
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        ch = QString(QChar(vk));
    else if (vk >= 0x60 && vk <= 0x69) // the numeric pad's digits
        ch = QString(QChar('0' + vk - 0x60));
    if (ch.isEmpty()) return;
    for (int i = 0; i < ItemCount(); ++i) {
        TCartButton* b = Cell(i);
        if (b && b->KeyText() == ch && b->State() != cbsDisabled) b->PanelMouseUp(Qt::LeftButton);
    }
}

void TCartPanel::ChangeFont(const TKxFont& font) {
    for (int i = 0; i < ItemCount(); ++i)
        if (TCartButton* b = Cell(i)) b->ChangeFont(font);
}

void TCartPanel::CellClick(int idx, Qt::MouseButton button) {
    FActiveCellIdx = idx;
    if (OnCellClick) OnCellClick(this, idx, button);
}

void TCartPanel::CellStateChange(int idx, TCartButtonState st) {
    if (OnCellStateChange) OnCellStateChange(this, idx, st);
}

void TCartPanel::DropFiles(const QStringList& names, QPointF pos) {
    const int idx = CellIdxFromPos(pos);
    // A drop that hits no cell, or that brought no local files, is ignored.
    if (FOnDropFiles && !names.isEmpty() && idx >= 0) FOnDropFiles(this, idx, names);
}

// Cells take drops through their own surface; these handlers serve the parts of the panel that no
// cell covers.
void TCartPanel::dragEnterEvent(QDragEnterEvent* e) {
    dragMoveEvent(e);
}

void TCartPanel::dragMoveEvent(QDragMoveEvent* e) {
    if ((!e->source() && e->mimeData()->hasUrls() && FOnDropFiles) || (OnDragOver && OnDragOver(e->source())))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TCartPanel::dropEvent(QDropEvent* e) {
    if (!e->source() && e->mimeData()->hasUrls()) {
        QStringList names;
        for (const QUrl& u : e->mimeData()->urls())
            if (u.isLocalFile()) names << u.toLocalFile();
        DropFiles(names, e->position());
    } else if (OnDragDrop) {
        OnDragDrop(e->source(), e->position().toPoint());
    }
    e->acceptProposedAction();
}

// ---------------------------------------------------------------- cart files

void SaveCartSet(const QString& fileName, TCartPanel& panel) {
    TProfile p;
    p.CartPanelSet->Clear();
    p.FileTypes->Clear();
    p.PlaylistTabs->Clear();
    p.HotKeys->Clear();
    TCartPanelSetItem& set = p.CartPanelSet->Add();
    set.Caption = QString();
    set.PanelType = 0;
    set.Cols = panel.ColCount();
    set.Rows = panel.RowCount();
    for (int i = 0; i < panel.ItemCount(); ++i) panel.Item(i).StoreTo(set.CartItems->Add());
    p.Save(fileName);
}

bool LoadCartSet(const QString& fileName, TCartPanel& panel) {
    TProfile p;
    // Emptied before reading, so that a set already present in a new profile is not taken for one
    // from the file.
    p.CartPanelSet->Clear();
    p.Read(fileName);
    const QString refused = QStringLiteral("\"%1\" is not a cart wall file that can be loaded: %2.");
    if (p.CartPanelSet->Count() == 0) {
        CartDialogs().Error(refused.arg(fileName, QStringLiteral("it holds no cart wall")), QStringLiteral("Error"));
        return false;
    }
    const TCartPanelSetItem& set = p.CartPanelSet->GetItem(0);
    // Checked before the panel is touched: a refused file leaves the current grid and its carts as
    // they were. The limits themselves are allowed, and 0 gives a grid without cells.
    if (set.Cols() < 0 || set.Cols() > kMaxCartGrid || set.Rows() < 0 || set.Rows() > kMaxCartGrid) {
        CartDialogs().Error(refused.arg(fileName, QStringLiteral("its grid of %1 × %2 lies outside 0 to %3")
                                                      .arg(set.Cols())
                                                      .arg(set.Rows())
                                                      .arg(kMaxCartGrid)),
                            QStringLiteral("Error"));
        return false;
    }
    // Without this the two setters below would store the numbers and build no cells.
    if (!panel.HasWnd()) panel.CreateWnd();
    panel.SetColCount(set.Cols());
    panel.SetRowCount(set.Rows());
    // The file may list fewer or more carts than its grid has cells; the surplus on either side is
    // left alone.
    const int n = std::min(set.CartItems->Count(), panel.ItemCount());
    for (int i = 0; i < n; ++i) panel.Item(i).LoadFrom(set.CartItems->GetItem(i));
    // The rebuilt cells have new labels in the default font, so the font is applied last.
    if (SettingsModuleReady()) panel.ChangeFont(*Profile().CartWallFont);
    return true;
}

} // namespace kx
