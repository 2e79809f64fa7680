/*
 * Binds one memo to the note file of the reported track. SetTxFile records the name and queues a
 * SwitchToNewFile, which saves the memo to the old file and then loads the new one, or clears the
 * memo and closes the window. TNotesLogic decides and reaches the window through INotesView;
 * TNotesFrm hands typing and closing back to it. SaveNote writes whatever the memo holds to
 * FTxFile, so the two must change together.
 */
#include "library/frm_notes.h"

#include "foundation/ov_datafolder.h"
#include "platform/system/kx_codepage.h"
#include "toolkit/KxPosSave.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringConverter>
#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

// File names hold 255 bytes; the atomic save's temporary name adds up to 10.
constexpr int kMaxNameBytes = 245;

// The longest start of text whose UTF-8 form fits into maxBytes, cut
// between whole characters.
QString Utf8Prefix(const QString& text, int maxBytes) {
    // Counts UTF-8 bytes while stepping through UTF-16 units. With maxBytes 5, a Latin letter, a
    // Cyrillic letter and an emoji take 1, 2 and 4 bytes: the sum goes 1, 3, then 7 is too much,
    // and the first two are kept.
    int bytes = 0, end = 0;
    while (end < text.size()) {
        // A surrogate pair is measured and taken as one, as half of it is no character.
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        const int len = pair ? 2 : 1;
        const int size = int(text.mid(end, len).toUtf8().size());
        if (bytes + size > maxBytes) break;
        bytes += size;
        end += len;
    }
    return text.left(end);
}

} // namespace

QString NotesFolder() {
    return DataFolder() + QStringLiteral("Txt/");
}

// "/music/a.mp3" gives "_music_a.mp3.txt". Callers get an empty string when there is no track
// file, which the logic takes as "no note".
QString GetCommentFileName(const QString& FN) {
    if (FN.isEmpty()) return {};
    const QFileInfo track(FN);
    if (!track.exists() || track.isDir()) return {};
    const QString path = track.absoluteFilePath();
    QString name = path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString ext = QStringLiteral(".txt");
    // Measured in UTF-8 bytes, not characters: a Cyrillic path reaches the limit at about half the
    // length.
    if (name.toUtf8().size() + ext.size() > kMaxNameBytes) {
        const QByteArray hash =
            QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        const QString tail = QLatin1Char('~') + QString::fromLatin1(hash) + ext;
        // The tail takes 1 + 16 + 4 = 21 bytes, which leaves 224 for the readable start of the
        // path.
        name = Utf8Prefix(name, kMaxNameBytes - int(tail.size())) + tail;
    } else {
        name += ext;
    }
    return NotesFolder() + name;
}

// The byte-order mark picks the decoder and is skipped before decoding.
QString DecodeNotesText(const QByteArray& bytes) {
    QString text;
    auto decode = [&](QStringConverter::Encoding e, int skip) {
        QStringDecoder d(e);
        return QString(d(bytes.mid(skip)));
    };
    if (bytes.startsWith("\xFF\xFE"))
        text = decode(QStringConverter::Utf16LE, 2);
    else if (bytes.startsWith("\xFE\xFF"))
        text = decode(QStringConverter::Utf16BE, 2);
    else if (bytes.startsWith("\xEF\xBB\xBF"))
        text = decode(QStringConverter::Utf8, 3);
    else
        text = sys::AnsiToUnicode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Runs after the CR LF replacement; the other way round each CR LF would turn into two line
    // ends.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Takes off just the one line end that EncodeNotesText adds, so blank lines at the end
    // survive: "a\n" is written as "a", an empty line and their two ends, read as "a\n\n" and cut
    // back to "a\n".
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    return text;
}

QByteArray EncodeNotesText(const QString& text) {
    QString lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Without this a line that already ends in CR would be written with CR CR LF.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        lines += line + QStringLiteral("\r\n");
    }
    QStringEncoder e(QStringConverter::Utf16LE);
    // The encoder writes no mark by default, so it is put in front here; DecodeNotesText needs it
    // to tell UTF-16 from the legacy code page.
    return QByteArray("\xFF\xFE", 2) + QByteArray(e(lines));
}

// ---------------------------------------------------------------- TNotesLogic

TNotesLogic::TNotesLogic(INotesView& view) : FView(view), FSelf(std::make_shared<TNotesLogic*>(this)) {}

// Clears the pointer that a posted switch looks through, so that call finds no logic and does
// nothing.
TNotesLogic::~TNotesLogic() {
    *FSelf = nullptr;
}

void TNotesLogic::SetTxFile(const QString& name) {
    if (SimpleMode) return;
    FNewTxFile = name;
    // One queued call is enough, because it reads FNewTxFile only when it runs.
    if (FSwitchQueued) return;
    FSwitchQueued = true;
    // Posted, not run: the report comes from inside a list's change
    // notification, and the switch may show a message box.
    std::weak_ptr<TNotesLogic*> self = FSelf;
    auto run = [self] {
        // Cleared before the switch: a report that arrives while the switch shows a message box
        // can then queue another one.
        if (auto p = self.lock(); p && *p) {
            (*p)->FSwitchQueued = false;
            (*p)->SwitchToNewFile();
        }
    };
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, run, Qt::QueuedConnection);
    else
        run();
}

void TNotesLogic::SwitchToNewFile() {
    // A note that cannot be saved stays where it is: switching would lose it.
    if (!SaveNote()) return;
    const QString previous = FTxFile;
    FTxFile = FNewTxFile;
    // Loading restarts the autosave interval, so the first key typed after a switch does not write
    // the file at once.
    LastNotesAutoSave = GetTicks64();
    if (!FTxFile.isEmpty() && QFileInfo::exists(FTxFile)) {
        try {
            FView.SetMemoText(DecodeNotesText(ReadWholeFile(FTxFile)));
        } catch (const EFileStreamError& e) {
            // The memo still holds the previous note: it stays bound to its
            // own file, so it is never written over the unreadable one.
            FTxFile = previous;
            FView.ShowError(QStringLiteral("Error loading notes file: ") + e.Message(),
                            QStringLiteral("Error"));
            return;
        }
        FView.ShowNotes();
    } else {
        // The memo must be emptied before the window closes: closing saves, and FTxFile already
        // names the new track, which would otherwise receive the previous track's text.
        FView.SetMemoText(QString());
        FView.CloseNotes();
    }
}

bool TNotesLogic::SaveNote() {
    QDir().mkpath(NotesFolder());
    // No bound file counts as success, so SwitchToNewFile can go on from the state without a
    // track.
    if (FTxFile.isEmpty()) return true;
    const QString text = FView.MemoText();
    try {
        if (text.isEmpty()) {
            QFile f(FTxFile);
            // A failed removal is thrown as the same exception as a failed write, so both end in
            // the one message below. A file that is already gone is no error.
            if (f.exists() && !f.remove()) throw EFileStreamError(f.errorString());
        } else {
            WriteFileAtomic(FTxFile, EncodeNotesText(text));
        }
    } catch (const EFileStreamError& e) {
        FView.ShowError(QStringLiteral("Error saving notes: ") + e.Message(), QStringLiteral("Error"));
        return false;
    }
    return true;
}

void TNotesLogic::MemoChanged() {
    const int64_t now = GetTicks64();
    // With the last stamp at 5000, a change at 15000 is still skipped and one at 15001 saves.
    if (now - LastNotesAutoSave <= kAutoSaveMs) return;
    // Stamped before saving, so that a failing save shows its message once per interval and not at
    // each key.
    LastNotesAutoSave = now;
    SaveNote();
}

// ---------------------------------------------------------------- TNotesFrm

TNotesFrm::TNotesFrm(QWidget* parent, TNotesPorts ports)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), FPorts(std::move(ports)), FLogic(*this) {
    setObjectName(QStringLiteral("NotesFrm"));
    setWindowTitle(QStringLiteral("Note"));
    resize(260, 200);
    // ShowError and N1Click call these two ports without a test, so they get defaults here; the
    // other ports may stay empty and are tested where they are used.
    if (!FPorts.ShowError)
        FPorts.ShowError = [](QWidget* p, const QString& text, const QString& caption) {
            QMessageBox::critical(p, caption, text);
        };
    if (!FPorts.ChooseFont)
        FPorts.ChooseFont = [](QWidget* p, QFont& font) {
            bool ok = false;
            const QFont f = QFontDialog::getFont(&ok, font, p);
            if (ok) font = f;
            return ok;
        };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(Memo1);
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        if (!FSettingText) FLogic.MemoChanged();
    });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto action = [this](const char* name, const QString& caption) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        PopupMenu1->addAction(a);
        return a;
    };
    EditCut1 = action("EditCut1", QStringLiteral("Cu&t"));
    EditCut1->setShortcut(QKeySequence::Cut);
    connect(EditCut1, &QAction::triggered, Memo1, &QPlainTextEdit::cut);
    EditCopy1 = action("EditCopy1", QStringLiteral("&Copy"));
    EditCopy1->setShortcut(QKeySequence::Copy);
    connect(EditCopy1, &QAction::triggered, Memo1, &QPlainTextEdit::copy);
    EditPaste1 = action("EditPaste1", QStringLiteral("&Paste"));
    EditPaste1->setShortcut(QKeySequence::Paste);
    connect(EditPaste1, &QAction::triggered, Memo1, &QPlainTextEdit::paste);
    PopupMenu1->addSeparator();
    N1 = action("N1", QStringLiteral("Шрифт..."));
    connect(N1, &QAction::triggered, this, [this] { N1Click(); });
    N3 = action("N3", QStringLiteral("Не привязывать к треку"));
    N3->setCheckable(true);
    // Connected to triggered, which setChecked does not emit: SetSimpleMode can set the mark
    // without reporting the change back through SimpleModeChanged.
    connect(N3, &QAction::triggered, this, [this](bool checked) {
        FLogic.SimpleMode = checked;
        if (FPorts.SimpleModeChanged) FPorts.SimpleModeChanged(checked);
    });
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(Memo1->mapToGlobal(p)); });

    KxPosSave1 = new TKxPosSave(this);
    KxPosSave1->setObjectName(QStringLiteral("KxPosSave1"));
    KxPosSave1->SetKey(QStringLiteral("OV.NotesWindowPos"));
}

TNotesFrm::~TNotesFrm() = default;

void TNotesFrm::SetSimpleMode(bool simple) {
    FLogic.SimpleMode = simple;
    N3->setChecked(simple);
}

void TNotesFrm::SetPositionFile(const QString& fileName) {
    KxPosSave1->SetIniFileName(fileName);
}

void TNotesFrm::ToggleVisible() {
    // Uses close() and not hide(), since closeEvent is what saves the note and the position.
    if (isVisible())
        close();
    else
        show();
}

void TNotesFrm::N1Click() {
    QFont font = Memo1->font();
    if (!FPorts.ChooseFont(this, font)) return;
    Memo1->setFont(font);
    if (FPorts.FontChanged) FPorts.FontChanged(font);
}

QString TNotesFrm::MemoText() const {
    return Memo1->toPlainText();
}

void TNotesFrm::SetMemoText(const QString& text) {
    // setPlainText emits textChanged before it returns; the flag makes the constructor's handler
    // drop that signal.
    FSettingText = true;
    Memo1->setPlainText(text);
    FSettingText = false;
}

void TNotesFrm::ShowNotes() {
    show();
}

void TNotesFrm::CloseNotes() {
    close();
}

void TNotesFrm::ShowError(const QString& text, const QString& caption) {
    FPorts.ShowError(this, text, caption);
}

void TNotesFrm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as after minimising; the window then
    // keeps its place.
    if (event->spontaneous()) return;
    // The top right corner of the playlist area, unless a place was stored.
    const QRect area = FPorts.PlaylistArea ? FPorts.PlaylistArea() : QRect();
    // QRect::right() is the last pixel inside: an area at x 100, 800 wide, has right() 899, so a
    // window 260 wide goes to 640 and ends flush with the area.
    if (area.isValid())
        move(area.right() + 1 - width(), area.top());
    else
        move(10, 10);
    // The order matters: the stored place overrides the default one, and the screen check comes
    // last to correct either.
    KxPosSave1->RestorePos();
    EnsureFormOnScreen(this);
}

void TNotesFrm::closeEvent(QCloseEvent* event) {
    // A failed save does not stop the close. The memo keeps its text, and the next save tries
    // again.
    FLogic.SaveNote();
    // CloseNotes can close a window that is already hidden; its position is then not stored.
    if (isVisible()) KxPosSave1->SavePos();
    QWidget::closeEvent(event);
}

void TNotesFrm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kx
