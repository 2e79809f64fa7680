#pragma once
// Listeners' song requests: the list they wait in until the operator moves
// one into the playlist or a "playrequestedsong N" command takes the oldest
// that has waited N minutes; and the "Requested songs" window.
//
// Requests come from outside the station, so TSongRequest::Add takes only an
// existing audio file (a regular file, links resolved) that lies in the data
// folder, the music library folder or an allowed media folder; the message is
// cleaned and cut, and the list has a size limit. A refusal leaves the list
// as it was and says why.
//
// TSongRequestLogic holds everything the window does and needs no display;
// TSongRequestFrm shows it. One window at a time, modeless, freed on close.
// Main thread only.

#include "toolkit/kx_timer.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace kx {

class TPlaylist;

class TSongRequest {
public:
    struct TRequest {
        QString FN;     // the file (as accepted: absolute, links resolved)
        QString Msg;    // the listener's message
        int64_t TS = 0; // Clock().Ticks() when the request arrived
    };

    static constexpr int kMaxRequests = 1000;
    static constexpr int kMaxMessageChars = 500;

    // Appends the request unless its file is already requested (then the
    // first request stays as it was). Empty when the request waits in the
    // list; otherwise the reason it was refused, for the caller's answer.
    // The window is refreshed after a change.
    static QString Add(const TRequest& request);
    // The message as it is kept: control characters gone (line breaks and
    // tabs become blanks), trimmed, at most kMaxMessageChars characters.
    static QString CleanMessage(const QString& message);
    // Empties the list and refreshes the window.
    static void Clear();

    TSongRequest() = delete;
};

// The waiting requests, oldest first.
const std::vector<TSongRequest::TRequest>& SongRequestList();

// The file of the oldest request that has waited at least ageMs, taken out
// of the list; empty when none has.
QString PopSongRequest(int64_t ageMs);
// For "playrequestedsong N": whether a request has waited N minutes (N is 0
// when it is not a number). True for every other command.
bool RequestedSongReady(const QString& cmd);

// ---------------------------------------------------------------- the window

class TSongRequestLogic {
public:
    struct TRow {
        QString Artist, Title, Message, Requested;
        QString FileName;
    };
    // Reads a file's artist and title from its tags (empty when none).
    using TTagReader = std::function<void(const QString& file, QString& artist, QString& title)>;

    // pl: the controller of the main playing list ("To playlist"); may be null.
    explicit TSongRequestLogic(TPlaylist* pl);

    TTagReader ReadTags;

    // Rebuilds the rows from the list; the selection stays when still a row.
    void Refresh();
    // The 30-second pass: rewrites the "Requested" column when the rows
    // still are the requests.
    void UpdateAges();
    const std::vector<TRow>& Rows() const { return FRows; }
    int Selected() const { return FSelected; }
    void SetSelected(int index) { FSelected = index; }

    // "To playlist": the selected request goes into the main playing list
    // after the playing row (at the top when none plays) and leaves the list.
    bool ToPlaylist();
    // "Clear": when confirm() agrees, empties the list.
    bool Clear(const std::function<bool()>& confirm);
    // The selected request's file (Ctrl+C); empty without a selection.
    QString SelectedFile() const;

    static QString AgeText(int64_t ms);

private:
    TPlaylist* FPlaylist;
    std::vector<TRow> FRows;
    int FSelected = -1;
};

class TSongRequestFrm : public QDialog {
public:
    explicit TSongRequestFrm(TPlaylist* pl, QWidget* owner = nullptr);

    TSongRequestLogic& Logic() { return FLogic; }

    QLabel* Label1;
    QTreeWidget* ListView1;
    QPushButton* btRefresh;
    QPushButton* btClear;
    QPushButton* btToPlaylist;
    QPushButton* btClose;
    TTimer Timer1{30000, true};

    // The question of "Clear" (tests answer it without a message box).
    std::function<bool()> ConfirmClear;

    void FillList();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowAges();
    TSongRequestLogic FLogic;
};

// Creates the window when none exists, then shows it.
TSongRequestFrm* ShowSongRequests(TPlaylist* pl, QWidget* owner);
// Refreshes the window when it exists.
void RefreshSongRequestForm();
// The window while it exists, else null.
TSongRequestFrm* SongRequestFrm();

} // namespace kx
