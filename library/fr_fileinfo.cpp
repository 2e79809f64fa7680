/*
 * A Qt panel that shows a track's tags, cover and file name, and lets the user edit the tags. The
 * frame owns the widgets, while a TFileInfoCore holds the view, the bitmap and the editing state.
 * Data comes down through the core's OnViewChanged and OnCoverChanged hooks into ShowView and the
 * cover box; typed text goes up through FieldsEdited, Save and Discard. FShowing separates the two
 * directions, because filling a field raises the same signal as typing. LayoutControls places the
 * widgets by hand from measured label widths, so fonts have to be set before it runs.
 */
#include "library/fr_fileinfo.h"

#include "library/fr_fileinfo_host.h"
#include "library/frm_coverview.h"
#include "toolkit/KxButton.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_picture.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QRadioButton>

namespace kx {

namespace {

// The cover box: draws the scaled cover, or the grey placeholder.
class TCoverBox : public QWidget {
public:
    TCoverBox(TFileInfoFr* frame, QWidget* parent) : QWidget(parent), FFrame(frame) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The bitmap is painted at its own size and merely centred. With an 81 pixel box and an 81
        // by 54 bitmap the offsets are 0 and 13, and the window colour filled in first covers the
        // strips left free.
        const QImage& bmp = FFrame->Core().Bmp();
        if (!bmp.isNull()) {
            p.fillRect(rect(), palette().window());
            p.drawImage((width() - bmp.width()) / 2, (height() - bmp.height()) / 2, bmp);
        } else if (auto ph = ResizePictureToBitmap(std::nullopt, width(), height())) {
            p.drawImage(0, 0, *ph);
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) FFrame->CoverClick();
    }

private:
    TFileInfoFr* FFrame;
};

// Sizes the label to its text at once, because LayoutControls takes the column width from the
// labels' current widths.
QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->adjustSize();
    return l;
}

QLineEdit* MakeEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setFixedHeight(21);
    return e;
}

// A 21 pixel field plus a gap of 3.
constexpr int kRowStep = 24;
constexpr int kCoverSide = 81;

} // namespace

TFileInfoFr::TFileInfoFr(IFileInfoHost* host, QWidget* parent, QStringList helperArgs) : QFrame(parent) {
    setObjectName(QStringLiteral("FileInfoFr"));
    // The core has to exist before the widgets are wired up: the hooks set below and the closing
    // ShowView call go through it.
    FCore = std::make_unique<TFileInfoCore>(host, std::move(helperArgs));
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Without tracking, Qt sends mouse moves only while a button is held, and the event filter
    // needs plain moves to hide the hover frame.
    Panel1->setMouseTracking(true);
    Panel1->installEventFilter(this);
    B = new QFrame(Panel1);
    B->setObjectName(QStringLiteral("B"));
    // The style selector matches by object name, so the name set above and the "B" in this rule
    // must stay the same.
    static_cast<QFrame*>(B)->setStyleSheet(QStringLiteral("QFrame#B { background: #B4B4B4; }"));
    B->hide();
    PaintBox1 = new TCoverBox(this, Panel1);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setCursor(Qt::PointingHandCursor);
    lbTitle = MakeLabel("lbTitle", QStringLiteral("Title"), Panel1);
    lbArtist = MakeLabel("lbArtist", QStringLiteral("Artist"), Panel1);
    lbAlbum = MakeLabel("lbAlbum", QStringLiteral("Album"), Panel1);
    lbYear = MakeLabel("lbYear", QStringLiteral("Year"), Panel1);
    lbGenre = MakeLabel("lbGenre", QStringLiteral("Genre"), Panel1);
    lbComment = MakeLabel("lbComment", QStringLiteral("Comment"), Panel1);
    title = MakeEdit("title", Panel1);
    artist = MakeEdit("artist", Panel1);
    album = MakeEdit("album", Panel1);
    year = MakeEdit("year", Panel1);
    ComboBox1 = MakeEdit("ComboBox1", Panel1);
    comm = MakeEdit("comm", Panel1);
    lbTagFileName = MakeEdit("lbTagFileName", Panel1);
    lbTagFileName->setReadOnly(true);
    // A screen reader names each field by its label.
    const std::pair<QLineEdit*, QLabel*> named[] = {{title, lbTitle},     {artist, lbArtist},
                                                    {album, lbAlbum},     {year, lbYear},
                                                    {ComboBox1, lbGenre}, {comm, lbComment}};
    // The accessible name is a copy of the label's text at this moment; a label changed later
    // needs its field renamed as well.
    for (const auto& [edit, label] : named) {
        edit->setAccessibleName(label->text());
        label->setBuddy(edit);
    }
    lbTagFileName->setAccessibleName(QStringLiteral("File name"));
    mpinfo = MakeLabel("mpinfo", QString(), Panel1);
    mpinfo->hide();
    rbID3v1 = new QRadioButton(QStringLiteral("ID3v1"), Panel1);
    rbID3v1->setObjectName(QStringLiteral("rbID3v1"));
    rbID3v2 = new QRadioButton(QStringLiteral("ID3v2"), Panel1);
    rbID3v2->setObjectName(QStringLiteral("rbID3v2"));
    rbID3v1->hide();
    rbID3v2->hide();
    btSaveTag2 = new TKxButton(Panel1);
    btSaveTag2->setObjectName(QStringLiteral("btSaveTag2"));
    btSaveTag2->SetHint(QStringLiteral("Save"));
    btSaveTag2->SetCaption(QStringLiteral("Save"));
    btSaveTag2->setFixedSize(48, 22);
    btSaveTag2->OnClick = [this] { Save(); };
    btDiscard = new TKxButton(Panel1);
    btDiscard->setObjectName(QStringLiteral("btDiscard"));
    btDiscard->SetHint(QStringLiteral("Discard changes"));
    btDiscard->SetCaption(QStringLiteral("Discard"));
    btDiscard->setFixedSize(56, 22);
    btDiscard->OnClick = [this] { FCore->Discard(); };
    btDiscard->hide();
    btSaveTag2->hide();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto* open = PopupMenu1->addAction(QStringLiteral("Open File Location"));
    open->setObjectName(QStringLiteral("OpenFileLocation1"));
    connect(open, &QAction::triggered, this, [this] {
        const QString f = FCore->CurrentFile();
        if (!f.isEmpty()) ShowInExplorer(window(), f);
    });
    auto* extract = PopupMenu1->addAction(QStringLiteral("Extract artist/title from filename"));
    extract->setObjectName(QStringLiteral("Extractartisttitlefromfilename1"));
    connect(extract, &QAction::triggered, this, [this] {
        // The result is a local copy taken before either field changes, so the edit signal raised
        // by setting the artist can't disturb the title. Only these two values are used from it.
        const TFileInfoFields f = FCore->ExtractFromFileName(Fields());
        artist->setText(f.Artist); // the edits mark the panel as edited
        title->setText(f.Title);
    });
    PopupMenu1->addSeparator();
    const char* names[] = {"Undo", "Cut", "Copy", "Paste", "Delete", "Select All"};
    // The tag is the position in names counted from 1 and selects the case in EditCommand, so the
    // two orders must match. Object names drop the spaces: tag 6, "Select All", becomes
    // "SelectAll1".
    for (int tag = 1; tag <= 6; ++tag) {
        auto* a = PopupMenu1->addAction(QString::fromLatin1(names[tag - 1]));
        a->setObjectName(QString::fromLatin1(names[tag - 1]).remove(u' ') + QStringLiteral("1"));
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { EditCommand(tag); });
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu1->popup(mapToGlobal(at)); });

    for (QLineEdit* e : FieldEdits()) {
        e->installEventFilter(this);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        // textChanged fires for setText as well as for typing. That lets the extract command count
        // as an edit, and it is why ShowView raises FShowing around its own writes.
        connect(e, &QLineEdit::textChanged, this, [this] {
            if (!FShowing) FCore->FieldsEdited(Fields());
        });
    }
    // With this policy Qt hands the request on to the parent, so a right click here ends at the
    // frame's own menu. The editable fields get theirs from the event filter instead.
    lbTagFileName->setContextMenuPolicy(Qt::NoContextMenu);
    // Shown, or to be shown with its window.
    FCore->IsShown = [this] { return window() == this ? !isHidden() : isVisibleTo(window()); };
    FCore->OnViewChanged = [this] { ShowView(); };
    FCore->OnCoverChanged = [this] { PaintBox1->update(); };
    // The fifth row starts at 4 + 4 * 24 = 100, so the minimum of 134 leaves it 34 pixels.
    setMinimumHeight(5 * kRowStep + 14);
    ShowView();
}

TFileInfoFr::~TFileInfoFr() = default;

QList<QLineEdit*> TFileInfoFr::FieldEdits() const {
    return {title, artist, album, year, ComboBox1, comm};
}

// The values are positional and comment comes before genre here, whereas FieldEdits lists the
// genre field first. Swapping them would compile and silently exchange the two tags.
TFileInfoFields TFileInfoFr::Fields() const {
    return {title->text(), artist->text(), album->text(), year->text(), comm->text(), ComboBox1->text()};
}

void TFileInfoFr::UpdateFileInfo(bool force, int index) {
    FCore->UpdateFileInfo(force, index);
}

void TFileInfoFr::ClearInfo() {
    FCore->ClearInfo();
}

// Fonts change the label widths, so the labels are measured again before the layout reads them.
void TFileInfoFr::Initialize(const QFont& windowFont) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{title, artist, album, year, comm, ComboBox1, lbTagFileName, lbTitle,
                                         lbArtist, lbAlbum, lbYear, lbComment, lbGenre})
        w->setFont(windowFont);
    QFont tech = windowFont;
    // The technical line is capped at 9 points: a window font of 11 gives 9, one of 8 stays 8. A
    // font sized in pixels reports -1 and is left alone.
    if (tech.pointSizeF() > 9) tech.setPointSizeF(9);
    mpinfo->setFont(tech);
    for (QLabel* l : {lbTitle, lbArtist, lbAlbum, lbYear, lbComment, lbGenre})
        l->adjustSize();
    LayoutControls();
}

void TFileInfoFr::SetFieldColor(const QColor& color) {
    for (QWidget* w : std::initializer_list<QWidget*>{title, artist, album, year, comm, ComboBox1,
                                                      lbTagFileName, mpinfo}) {
        QPalette p = w->palette();
        // Line edits draw with the Text role and the mpinfo label with WindowText, so setting both
        // lets one loop serve both kinds.
        p.setColor(QPalette::Text, color);
        p.setColor(QPalette::WindowText, color);
        w->setPalette(p);
    }
}

// Copies the core's view into the widgets. While the user is editing, the six tag fields keep what
// was typed and only the file name, technical line, buttons and cover are refreshed.
void TFileInfoFr::ShowView() {
    const TFileInfoView& v = FCore->View();
    FShowing = true;
    if (!FCore->Editing()) {
        title->setText(v.Title);
        artist->setText(v.Artist);
        album->setText(v.Album);
        year->setText(v.Year);
        comm->setText(v.Comment);
        ComboBox1->setText(v.Genre);
        for (QLineEdit* e : FieldEdits())
            e->setCursorPosition(0);
    }
    FShowing = false;
    // Leaves 8 pixels of the field's width unused and never asks for a path narrower than 20. The
    // full path stays available in the tooltip.
    const int room = std::max(20, lbTagFileName->width() - 8);
    lbTagFileName->setText(
        v.FileName == QStringLiteral("...")
            ? v.FileName
            : ShortenPathToWidth(QDir::toNativeSeparators(v.FileName), lbTagFileName->fontMetrics(), room));
    lbTagFileName->setToolTip(v.FileName);
    lbTagFileName->setCursorPosition(0);
    mpinfo->setText(v.TechLine);
    mpinfo->adjustSize();
    mpinfo->setVisible(v.TechVisible);
    rbID3v1->setVisible(v.TagButtonsVisible);
    rbID3v2->setVisible(v.TagButtonsVisible);
    (v.ID3v1 ? rbID3v1 : rbID3v2)->setChecked(true);
    btSaveTag2->setVisible(v.SaveVisible);
    btSaveTag2->setEnabled(v.SaveEnabled);
    btDiscard->setVisible(v.DiscardVisible);
    PaintBox1->update();
}

void TFileInfoFr::Save() {
    FCore->Save(Fields(), rbID3v1->isChecked());
}

void TFileInfoFr::CoverClick() {
    // Nothing opens while the box shows the placeholder.
    if (FCore->CoverBytes().isEmpty() || FCore->Bmp().isNull()) return;
    // Decodes the stored bytes again instead of passing on the bitmap drawn in the small box.
    const auto picture = LoadPictureByMagic(FCore->CoverBytes());
    if (!picture) return;
    TCoverViewFrm::Open(*picture, window());
}

void TFileInfoFr::EditCommand(int tag) {
    // The target is the line edit holding the keyboard focus, not the one under the mouse; with
    // the focus on another kind of widget the command does nothing.
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!edit) return;
    switch (tag) {
    case 1:
        edit->undo();
        break;
    case 2:
        edit->cut();
        break;
    case 3:
        edit->copy();
        break;
    case 4:
        edit->paste();
        break;
    case 5:
        // Removes the selection, or the character right of the cursor when nothing is selected.
        edit->del();
        break;
    case 6:
        edit->selectAll();
        break;
    default:
        break;
    }
}

bool TFileInfoFr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1) {
        // The pointer has reached the bare panel, so no field is hovered. The event is still
        // passed on.
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) B->hide();
        return false;
    }
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit) return false;
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return is the main key and Enter the keypad one. Reporting the event as handled keeps it
        // from the field and from the window's default button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Save();
            return true;
        }
        if (key == Qt::Key_Escape) {
            FCore->Discard();
            return true;
        }
        break;
    }
    case QEvent::Enter:
        // A grey frame 2 pixels around the hovered field (1 below).
        B->setGeometry(edit->x() - 2, edit->y() - 2, edit->width() + 4, edit->height() + 3);
        B->show();
        // Keeps the frame behind the field so that just its border shows. Qt requires the two to
        // be siblings, which holds as both are children of Panel1.
        B->stackUnder(edit);
        break;
    case QEvent::Leave:
        B->hide();
        break;
    case QEvent::ContextMenu:
        PopupMenu1->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        // Stops the event here, so the frame doesn't raise the menu a second time.
        return true;
    default:
        break;
    }
    return false;
}

void TFileInfoFr::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    LayoutControls();
}

void TFileInfoFr::LayoutControls() {
    Panel1->setGeometry(rect());
    const int top = 4;
    PaintBox1->setGeometry(4, top, kCoverSide, kCoverSide);
    // Tells the core the size of the box its bitmap is painted into.
    FCore->CoverBox = PaintBox1->size();
    const int left = PaintBox1->geometry().right() + 8;
    const int labelsWidth = std::max({lbTitle->width(), lbArtist->width(), lbAlbum->width(), lbYear->width(),
                                      lbGenre->width(), lbComment->width()});
    // The right column starts at half the panel less 25 (at most 500).
    const int x = std::min(Panel1->width() / 2 - 25, 500);
    // Both columns share one label width, so the fields line up.
    const int fieldX = x + labelsWidth + 5;
    // For a panel 600 wide and labels of 60: left is 92, x is 275, the left fields start at 157
    // and are 118 wide, ending where the right labels begin. The right fields start at 340 with
    // the same width. From 1050 up x stays at 500, so extra width remains empty on the right.
    const int fieldW = std::max(20, x - left - labelsWidth - 5);
    QLabel* labels[] = {lbTitle, lbArtist, lbAlbum};
    QLineEdit* leftEdits[] = {title, artist, album};
    QLabel* rightLabels[] = {lbYear, lbGenre, lbComment};
    QLineEdit* rightEdits[] = {year, ComboBox1, comm};
    for (int i = 0; i < 3; ++i) {
        const int y = top + i * kRowStep;
        labels[i]->move(left, y + 3);
        leftEdits[i]->setGeometry(left + labelsWidth + 5, y, fieldW, 21);
        rightLabels[i]->move(x, y + 3);
        rightEdits[i]->setGeometry(fieldX, y, fieldW, 21);
    }
    const int y = top + 3 * kRowStep;
    btSaveTag2->move(Panel1->width() - btSaveTag2->width() - 4, y);
    btDiscard->move(btSaveTag2->x() - btDiscard->width() - 3, y);
    // The name field ends 3 pixels before the next button. At a panel width of 600 Save sits at
    // 548, so the name runs from 92 to 545; a visible Discard at 489 takes a further 59 and it
    // ends at 486.
    const int nameRight = btSaveTag2->x() - 3;
    lbTagFileName->setGeometry(
        left, y, std::max(20, nameRight - left - (btDiscard->isVisible() ? btDiscard->width() + 3 : 0)), 21);
    // The tag version and the technical line share the row under the name.
    rbID3v1->move(left, y + kRowStep);
    // Uses the size hints because this method never sizes the radio buttons, and a hint is
    // available even while they are hidden.
    rbID3v2->move(rbID3v1->x() + rbID3v1->sizeHint().width() + 4, rbID3v1->y());
    mpinfo->move(rbID3v2->x() + rbID3v2->sizeHint().width() + 10, y + kRowStep);
}

} // namespace kx
