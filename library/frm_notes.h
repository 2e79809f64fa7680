#pragma once
// The track notes window ("Note"): a free-text note per track that follows
// the selected or playing track. When the main window reports a track, the
// note being edited is saved, the new track's note is loaded and the window
// shown, or the window hides when the track has no note. Typing saves at
// most every 10 s; the rest is saved on the next switch or on closing.
//
// Note files live in "Txt/" of the data folder, one per track file (see
// GetCommentFileName). They are UTF-16 LE text with a byte-order mark and
// CR LF line ends, written atomically; reading honours a UTF-16 or UTF-8
// mark and takes text without one in the configured legacy code page.
//
// TNotesLogic holds the rules and needs no display; TNotesFrm is the
// window over it. Main thread only.

#include <QtCore/QByteArray>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QPlainTextEdit;

namespace kx {

class TKxPosSave;

// The note file of a track file: in "Txt/" of the data folder, the track's
// absolute path with every "/" made "_" and ".txt" appended. Empty when the
// track file does not exist (a stream, a command, a missing file). A name
// longer than 245 bytes (room left for the atomic save's temporary name
// within the file system's 255) is cut and ended with a hash of the whole
// path, so two long paths never share a note.
QString GetCommentFileName(const QString& FN);
// The folder of the note files ("Txt/" of the data folder).
QString NotesFolder();

// A note file's bytes as text (line ends made "\n", the last line's end
// dropped) and the text as a note file's bytes.
QString DecodeNotesText(const QByteArray& bytes);
QByteArray EncodeNotesText(const QString& text);

// What the notes logic needs of its window.
class INotesView {
public:
    virtual ~INotesView() = default;
    virtual QString MemoText() const = 0;
    // Sets the memo without counting as typing.
    virtual void SetMemoText(const QString& text) = 0;
    virtual void ShowNotes() = 0;
    // Closes (hides) the window; closing saves the note.
    virtual void CloseNotes() = 0;
    virtual void ShowError(const QString& text, const QString& caption) = 0;
};

class TNotesLogic {
public:
    static constexpr int64_t kAutoSaveMs = 10000;

    explicit TNotesLogic(INotesView& view);
    ~TNotesLogic();
    TNotesLogic(const TNotesLogic&) = delete;
    TNotesLogic& operator=(const TNotesLogic&) = delete;

    // The note file to follow; the switch happens from the event loop (a
    // queued call), so a burst of reports ends on the last one. Ignored in
    // simple mode.
    void SetTxFile(const QString& name);
    QString TxFile() const { return FTxFile; }
    QString NewTxFile() const { return FNewTxFile; }
    // Saves the current note and switches to the file requested last.
    void SwitchToNewFile();
    // Writes the memo to the current note file; an empty memo deletes it.
    // False when a write failed (the error was shown).
    bool SaveNote();
    // The memo changed by typing.
    void MemoChanged();

    // The window is not bound to the track: it keeps its note.
    bool SimpleMode = false;
    // Clock ticks of the last automatic save or load.
    int64_t LastNotesAutoSave = 0;

private:
    INotesView& FView;
    QString FTxFile, FNewTxFile;
    bool FSwitchQueued = false;
    std::shared_ptr<TNotesLogic*> FSelf; // the queued switch finds a live logic through it
};

// The window's ways to the rest of the program; the defaults show Qt's
// dialogs.
struct TNotesPorts {
    // The main window's playlist area on the screen; an invalid rectangle
    // when there is none.
    std::function<QRect()> PlaylistArea;
    std::function<void(QWidget* parent, const QString& text, const QString& caption)> ShowError;
    // Lets the operator pick a font; false when cancelled.
    std::function<bool(QWidget* parent, QFont& font)> ChooseFont;
    // The operator picked a memo font / switched the simple mode.
    std::function<void(const QFont& font)> FontChanged;
    std::function<void(bool simple)> SimpleModeChanged;
};

class TNotesFrm : public QWidget, public INotesView {
public:
    explicit TNotesFrm(QWidget* parent = nullptr, TNotesPorts ports = {});
    ~TNotesFrm() override;

    TNotesLogic& Logic() { return FLogic; }
    TNotesPorts& Ports() { return FPorts; }

    // The note file of the track the main window reports.
    void SetTxFile(const QString& name) { FLogic.SetTxFile(name); }
    void SetSimpleMode(bool simple);
    bool SimpleMode() const { return FLogic.SimpleMode; }
    // The file that keeps the window's position (section "OV.NotesWindowPos").
    void SetPositionFile(const QString& fileName);
    // Shown when hidden, hidden when shown.
    void ToggleVisible();
    // The font dialog of "Шрифт...".
    void N1Click();

    QPlainTextEdit* Memo1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* N1 = nullptr; // "Шрифт..."
    QAction* N3 = nullptr; // "Не привязывать к треку"
    QAction* EditCut1 = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* EditPaste1 = nullptr;
    TKxPosSave* KxPosSave1 = nullptr;

    // ---- INotesView
    QString MemoText() const override;
    void SetMemoText(const QString& text) override;
    void ShowNotes() override;
    void CloseNotes() override;
    void ShowError(const QString& text, const QString& caption) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TNotesPorts FPorts;
    TNotesLogic FLogic;
    bool FSettingText = false;
};

} // namespace kx
