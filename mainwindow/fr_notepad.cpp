/*
 * Runs a small rich text editor: a wrapping bar of format controls over a QTextEdit, with loading
 * and saving as RTF or plain text. Stored notes come in through LoadSettings and SetRichText and
 * go back through GetRichText and SaveSettings as RTF, while OpenTextFile and SaveButtonClick work
 * on files the user picks. Buttons, combo boxes and the Ctrl keys each build a format that holds
 * one property and merge it into the editor. CodePage is shared by the readers and writers, so it
 * must be the same when a text is written and read back. Init fills the font lists and has to run
 * before they can be used.
 */
#include "mainwindow/fr_notepad.h"

#include "foundation/ov_settypes.h"
#include "foundation/ov_translate.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/kx_rtf.h"
#include "toolkit/kx_safefile.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QStringDecoder>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace kx {

// Init uses a position in this list as a row of cbFontSize, so both must keep the same order.
const QStringList& NotepadFontSizes() {
    static const QStringList sizes{"6",  "7",  "8",  "9",  "10", "11", "12",
                                   "14", "16", "18", "20", "22", "24", "26"};
    return sizes;
}

QString TextByByteOrderMark(const QByteArray& bytes, const QByteArray& codePage) {
    // The mark is cut off before decoding: the bytes FF FE 41 00 are read as UTF-16LE from the
    // third byte on and give "A". Without a mark nothing is guessed and codePage decides.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                      : QStringConverter::Utf16BE);
        return d.decode(bytes.mid(2));
    }
    return sys::DecodeCodePage(bytes, codePage);
}

namespace {

// The bar's controls side by side, going on in a further row where the
// frame is too narrow for one (a notes tab in a narrow work zone): no
// button is cut.
class TWrapRow : public QLayout {
public:
    explicit TWrapRow(QWidget* parent) : QLayout(parent) {}
    // takeAt(0) gives null once the list is empty, which ends the loop. The items belong to the
    // layout and are deleted here; the widgets they stand for belong to the panel.
    ~TWrapRow() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { FItems.append(item); }
    int count() const override { return int(FItems.size()); }
    // value() gives null for an index past the end, which is how QLayout's own walks find the end.
    QLayoutItem* itemAt(int index) const override { return FItems.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < FItems.size() ? FItems.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the code that places the items, so the height asked for matches the rows
    // setGeometry will make at that width.
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override {
        // One row when there is room.
        int w = 0, h = 0;
        for (QLayoutItem* item : FItems) {
            if (item->isEmpty()) continue;
            w += item->sizeHint().width() + spacing();
            h = std::max(h, item->sizeHint().height());
        }
        const QMargins m = contentsMargins();
        return {w + m.left() + m.right(), h + m.top() + m.bottom()};
    }
    QSize minimumSize() const override {
        // The largest single item sets the minimum, so the bar can shrink until there is one
        // control to a row.
        QSize least;
        for (QLayoutItem* item : FItems)
            if (!item->isEmpty()) least = least.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return least + QSize(m.left() + m.right(), m.top() + m.bottom());
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        Arrange(rect, true);
    }

private:
    // Lays the items out in rows within rect (when place); the height used.
    int Arrange(const QRect& rect, bool place) const {
        const QRect r = rect.marginsRemoved(contentsMargins());
        int x = r.x(), y = r.y(), row = 0;
        for (QLayoutItem* item : FItems) {
            if (item->isEmpty()) continue;
            const QSize size = item->sizeHint();
            // QRect::right() is the last pixel inside, hence the + 1. With width 100, margins 2,
            // spacing 2 and items 30 wide, items start at 2, 34 and 66; a fourth would run from 98
            // to 128, past the limit of 98, and wraps. The test x > r.x() keeps an item wider than
            // the whole row in the row it starts, instead of leaving an empty row above it.
            if (x > r.x() && x + size.width() > r.right() + 1) {
                x = r.x();
                y += row + spacing();
                row = 0;
            }
            if (place) item->setGeometry(QRect(QPoint(x, y), size));
            x += size.width() + spacing();
            row = std::max(row, size.height());
        }
        // y already holds the top margin and the rows above. Two rows 20 high with margins and
        // spacing of 2 give 24 + 20 - 0 + 2 = 46.
        return y + row - rect.y() + contentsMargins().bottom();
    }
    QList<QLayoutItem*> FItems;
};

// The parent must already have its layout, since the button is added to it here. The order of the
// calls is the order on the bar.
QToolButton* Button(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    parent->layout()->addWidget(b);
    return b;
}

// The editor's own formatting keys (Ctrl+B, Ctrl+I, Ctrl+U) win over the
// window's shortcuts of the same keys while the editor has the keyboard:
// the shortcut is claimed first (ShortcutOverride), then the key formats.
class TFormatKeys : public QObject {
public:
    TFormatKeys(QObject* parent, std::function<void(int)> toggle)
        : QObject(parent), FToggle(std::move(toggle)) {}

    static int Which(const QKeyEvent* k) {
        // Ctrl must be the sole modifier apart from the keypad flag, so Ctrl+Shift+B is left to
        // others. The numbers returned are those ToggleCharFlag takes.
        if ((k->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return -1;
        switch (k->key()) {
        case Qt::Key_B:
            return 0;
        case Qt::Key_I:
            return 1;
        case Qt::Key_U:
            return 2;
        default:
            return -1;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, e);
        const int which = Which(static_cast<QKeyEvent*>(e));
        if (which < 0) return QObject::eventFilter(watched, e);
        e->accept();
        // One key stroke can come through twice, first as ShortcutOverride and then as KeyPress.
        // Toggling on both would undo the change at once.
        if (e->type() == QEvent::KeyPress) FToggle(which);
        return true;
    }

private:
    std::function<void(int)> FToggle;
};
} // namespace

TNotepadFr::TNotepadFr(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("NotepadFr"));
    setProperty("kxFrame", true);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* bar = new TWrapRow(Panel1);
    bar->setContentsMargins(2, 2, 2, 2);
    bar->setSpacing(2);
    SpeedButton4 = Button(Panel1, "SpeedButton4", QStringLiteral("Save"), QStringLiteral("Save"));
    SpeedButton5 = Button(Panel1, "SpeedButton5", QStringLiteral("Open"), QStringLiteral("Open"));
    SpeedButton2 = Button(Panel1, "SpeedButton2", QStringLiteral("B"), QStringLiteral("Bold"));
    SpeedButton1 = Button(Panel1, "SpeedButton1", QStringLiteral("I"), QStringLiteral("Italic"));
    SpeedButton3 = Button(Panel1, "SpeedButton3", QStringLiteral("U"), QStringLiteral("Underline"));
    SpeedButton6 = Button(Panel1, "SpeedButton6", QStringLiteral("\u2022"), QStringLiteral("Bullets"));
    QFont f = SpeedButton2->font();
    f.setBold(true);
    SpeedButton2->setFont(f);
    f = SpeedButton1->font();
    f.setItalic(true);
    SpeedButton1->setFont(f);
    f = SpeedButton3->font();
    f.setUnderline(true);
    SpeedButton3->setFont(f);
    cbFont = new QComboBox(Panel1);
    cbFont->setObjectName(QStringLiteral("cbFont"));
    cbFont->setMaxVisibleItems(16);
    cbFont->setMinimumContentsLength(10);
    bar->addWidget(cbFont);
    cbFontSize = new QComboBox(Panel1);
    cbFontSize->setObjectName(QStringLiteral("cbFontSize"));
    cbFontSize->setEditable(true);
    cbFontSize->setMaxVisibleItems(16);
    cbFontSize->addItems(NotepadFontSizes());
    cbFontSize->setMinimumContentsLength(3);
    bar->addWidget(cbFontSize);
    SpeedButton8 = Button(Panel1, "SpeedButton8", QStringLiteral("L"), QStringLiteral("Align left"));
    SpeedButton9 = Button(Panel1, "SpeedButton9", QStringLiteral("C"), QStringLiteral("Centre"));
    SpeedButton7 = Button(Panel1, "SpeedButton7", QStringLiteral("R"), QStringLiteral("Align right"));
    v->addWidget(Panel1);

    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setAccessibleName(QStringLiteral("Notes"));
    RichEdit1->setAcceptRichText(true);
    RichEdit1->setTabChangesFocus(false);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    v->addWidget(RichEdit1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const QString& caption) {
        QAction* a = PopupMenu1->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    Undo1 = item("Undo1", QStringLiteral("Undo"));
    PopupMenu1->addSeparator();
    Cut1 = item("Cut1", QStringLiteral("Cut"));
    Copy1 = item("Copy1", QStringLiteral("Copy"));
    Paste1 = item("Paste1", QStringLiteral("Paste"));
    Delete1 = item("Delete1", QStringLiteral("Delete"));
    PopupMenu1->addSeparator();
    SelectAll1 = item("SelectAll1", QStringLiteral("Select All"));
    connect(Undo1, &QAction::triggered, RichEdit1, &QTextEdit::undo);
    connect(Cut1, &QAction::triggered, RichEdit1, &QTextEdit::cut);
    connect(Copy1, &QAction::triggered, RichEdit1, &QTextEdit::copy);
    connect(Paste1, &QAction::triggered, RichEdit1, &QTextEdit::paste);
    // textCursor() returns a copy, but removing through it changes the document itself.
    connect(Delete1, &QAction::triggered, this, [this] { RichEdit1->textCursor().removeSelectedText(); });
    connect(SelectAll1, &QAction::triggered, RichEdit1, &QTextEdit::selectAll);
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    connect(RichEdit1, &QTextEdit::customContextMenuRequested, this,
            [this](QPoint p) { PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(p)); });

    RichEdit1->installEventFilter(new TFormatKeys(this, [this](int which) { ToggleCharFlag(which); }));
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton6, &QToolButton::clicked, this, [this] { SpeedButton6Click(); });
    connect(SpeedButton8, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignLeft); });
    connect(SpeedButton9, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignHCenter); });
    connect(SpeedButton7, &QToolButton::clicked, this, [this] { SetAlignment(Qt::AlignRight); });
    connect(SpeedButton5, &QToolButton::clicked, this, [this] { OpenTextFile(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SaveButtonClick(); });
    // activated comes from the user's choice and not from setCurrentIndex, so filling and
    // presetting the boxes in Init formats no text.
    connect(cbFont, &QComboBox::activated, this, [this] { cbFontChange(); });
    connect(cbFontSize, &QComboBox::activated, this, [this] { cbFontSizeChange(); });
}

void TNotepadFr::Init() {
    TranslateWindow(this, QStringLiteral("Notepad.Captions"));
    // Cleared first, so that a second Init does not list the fonts twice.
    cbFont->clear();
    cbFont->addItems(QFontDatabase::families());
    const QFont f = RichEdit1->document()->defaultFont();
    const int at = cbFont->findText(f.family());
    if (at >= 0) cbFont->setCurrentIndex(at);
    // A default size of 9.75 rounds to "10" and selects row 4. A size not in the list, such as 13,
    // gives -1: no row is selected and the field is emptied.
    const int size = NotepadFontSizes().indexOf(QString::number(qRound(f.pointSizeF())));
    cbFontSize->setCurrentIndex(size);
    if (size < 0) cbFontSize->setEditText(QString());
    cbFontSize->update();
}

void TNotepadFr::LoadSettings() {
    if (T) SetRichText(T->NotepadContents());
}

// Notes that were loaded as plain text go back as RTF; SetRichText accepts either form.
void TNotepadFr::SaveSettings() {
    if (T) T->NotepadContents = GetRichText();
}

QString TNotepadFr::GetRichText() const {
    // Latin-1 maps each byte to one character and back, so the RTF bytes pass unchanged through
    // the QString; SetRichText reverses this with toLatin1.
    return QString::fromLatin1(WriteRtf(*RichEdit1->document(), CodePage));
}

void TNotepadFr::SetRichText(const QString& text) {
    // The editor's change signals stay silent while notes are loaded. The former state is put back
    // at the end, so a caller that had blocked them already keeps them blocked.
    const bool wasBlocked = RichEdit1->blockSignals(true);
    RichEdit1->setUpdatesEnabled(false);
    if (IsRtf(text))
        ReadRtf(text.toLatin1(), *RichEdit1->document(), CodePage);
    else
        RichEdit1->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // Notes are written in the active style's text colour, whatever colour
    // they were stored in.
    QTextCursor c(RichEdit1->document());
    // The merge sets the foreground alone, so fonts, sizes and styles survive. Selecting the
    // document leaves the cursor at its end, and that is where the caret stands after
    // clearSelection.
    c.select(QTextCursor::Document);
    QTextCharFormat fg;
    fg.setForeground(RichEdit1->palette().color(QPalette::Text));
    c.mergeCharFormat(fg);
    c.clearSelection();
    RichEdit1->setTextCursor(c);
    RichEdit1->setUpdatesEnabled(true);
    RichEdit1->blockSignals(wasBlocked);
}

void TNotepadFr::LoadTextOrFile(const QString& f) {
    QString text = f;
    // Text that names no existing file is itself the note. If the file exists but cannot be read,
    // the note becomes empty rather than showing the path.
    if (QFileInfo(f).isFile()) {
        try {
            text = TextByByteOrderMark(ReadWholeFile(f), CodePage);
        } catch (const EFileStreamError&) {
            text.clear();
        }
    }
    SetRichText(text);
}

void TNotepadFr::OpenTextFile() {
    std::optional<QString> file;
    if (ChooseOpenFile)
        file = ChooseOpenFile();
    else {
        const QString chosen = QFileDialog::getOpenFileName(
            this, QString(), QString(), QStringLiteral("Rich Text (RTF), TXT (*.rtf *.txt);;Any file (*)"));
        if (!chosen.isEmpty()) file = chosen;
    }
    // A cancelled choice ends here. The file is also read in full before the editor is touched, so
    // a read error leaves the present notes in place.
    if (!file) return;
    QByteArray bytes;
    try {
        bytes = ReadWholeFile(*file);
    } catch (const EFileStreamError& e) {
        const QString text = QStringLiteral("Unable to open file %1 (%2)").arg(*file, e.Message());
        if (ShowError)
            ShowError(text, QStringLiteral("Error"));
        else
            QMessageBox::critical(this, QStringLiteral("Error"), text);
        return;
    }
    // This path does not go through SetRichText: the text is not recoloured and the editor's
    // signals are raised.
    if (IsRtf(bytes)) {
        // RTF beyond the reader's limits is shown as the text it is.
        if (ReadRtf(bytes, *RichEdit1->document(), CodePage)) return;
    }
    RichEdit1->setPlainText(
        TextByByteOrderMark(bytes, CodePage).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

bool TNotepadFr::SaveButtonClick() {
    std::optional<std::pair<QString, int>> chosen;
    if (ChooseSaveFile)
        chosen = ChooseSaveFile();
    else {
        QString filter;
        const QString file = QFileDialog::getSaveFileName(
            this, QString(), QString(), QStringLiteral("RTF (*.rtf);;TXT (*.txt)"), &filter);
        // The number is the format: 2 for plain text, 1 for RTF, which is also taken when the
        // dialog reports no filter.
        if (!file.isEmpty()) chosen = std::make_pair(file, filter.startsWith(QLatin1String("TXT")) ? 2 : 1);
    }
    if (!chosen) return false;
    QString file = chosen->first;
    const bool txt = chosen->second == 2;
    // A suffix is added just where there is none: "notes" with format 2 becomes "notes.txt", while
    // "notes.doc" stays. The format written follows the number, not the suffix.
    if (QFileInfo(file).suffix().isEmpty()) file += txt ? QStringLiteral(".txt") : QStringLiteral(".rtf");
    QByteArray bytes;
    if (txt) {
        const QString text = RichEdit1->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
        // Decoding the result again shows whether characters were lost. The mark put before the
        // UTF-8 text lets TextByByteOrderMark recognise it when the file is opened.
        bytes = sys::EncodeCodePage(text, CodePage);
        // A code page that cannot hold the text: UTF-8 with its mark.
        if (sys::DecodeCodePage(bytes, CodePage) != text) bytes = "\xEF\xBB\xBF" + text.toUtf8();
    } else {
        bytes = WriteRtf(*RichEdit1->document(), CodePage);
    }
    try {
        WriteFileAtomic(file, bytes);
    } catch (const EFileStreamError& e) {
        const QString text = e.Message();
        if (ShowError)
            ShowError(text, QStringLiteral("Error"));
        else
            QMessageBox::critical(this, QStringLiteral("Error"), text);
        return false;
    }
    return true;
}

void TNotepadFr::ToggleCharFlag(int which) {
    // The format at the cursor decides for a whole mixed selection, which so ends up uniform. With
    // no selection the change applies to the text typed next.
    const QTextCharFormat cur = RichEdit1->currentCharFormat();
    QTextCharFormat f;
    // DemiBold already counts as bold, so such text goes to Normal, not up to Bold.
    if (which == 0) f.setFontWeight(cur.fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold);
    if (which == 1) f.setFontItalic(!cur.fontItalic());
    if (which == 2) f.setFontUnderline(!cur.fontUnderline());
    RichEdit1->mergeCurrentCharFormat(f);
}

// The button numbers do not follow the flags: button 2 is bold (0) and button 1 is italic (1).
void TNotepadFr::SpeedButton2Click() {
    ToggleCharFlag(0);
}

void TNotepadFr::SpeedButton1Click() {
    ToggleCharFlag(1);
}

void TNotepadFr::SpeedButton3Click() {
    ToggleCharFlag(2);
}

void TNotepadFr::SpeedButton6Click() {
    QTextCursor c = RichEdit1->textCursor();
    if (QTextList* list = c.currentList()) {
        // This copy is taken while the block is still in the list and so carries the list's object
        // index. Without the reset to -1, setBlockFormat would put the block back into the list.
        // Indent 0 takes away the indent that remove() hands over from the list.
        QTextBlockFormat bf = c.blockFormat();
        list->remove(c.block());
        bf.setIndent(0);
        bf.setObjectIndex(-1);
        c.setBlockFormat(bf);
    } else {
        QTextListFormat lf;
        lf.setStyle(QTextListFormat::ListDisc);
        c.createList(lf);
    }
}

void TNotepadFr::SetAlignment(Qt::Alignment a) {
    RichEdit1->setAlignment(a);
}

void TNotepadFr::cbFontChange() {
    QTextCharFormat f;
    f.setFontFamilies({cbFont->currentText()});
    RichEdit1->mergeCurrentCharFormat(f);
}

void TNotepadFr::cbFontSizeChange() {
    bool ok = false;
    int size = cbFontSize->currentText().trimmed().toInt(&ok);
    // The field is editable, so anything may be typed. " 14 " gives 14; "abc", "12.5", 0 and
    // negative numbers give 10, because a point size must be above zero.
    if (!ok || size <= 0) size = 10;
    QTextCharFormat f;
    f.setFontPointSize(size);
    RichEdit1->mergeCurrentCharFormat(f);
}

void TNotepadFr::PopupMenu1Popup() {
    const bool selected = RichEdit1->textCursor().hasSelection();
    Undo1->setEnabled(RichEdit1->document()->isUndoAvailable());
    Cut1->setEnabled(selected);
    Copy1->setEnabled(selected);
    Delete1->setEnabled(selected);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    // The clipboard may offer no data at all, hence the null test. A clipboard that holds just an
    // image leaves Paste off.
    Paste1->setEnabled(clip && clip->hasText());
}

} // namespace kx
