#pragma once
// The two list editors of the settings dialog that work on collections of
// the player settings in place (Cancel keeps their changes): the stream
// outputs with their live state, switched on and off at once from their
// check boxes, reordered by dragging; and the notification requests.
// Main thread only; every access to the outputs is under the broadcast lock.

#include "dialogs/ov_settingspage.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QListWidget;

namespace kx {

class TBroadcastOutput;
class TBroadcastSettings;
class THTTPRequests;
class TTimer;

class TEncoderListLogic {
public:
    TEncoderListLogic(TBroadcastSettings& settings, ISettingsPageHost& host) : FSettings(settings), FHost(host) {}

    // "1. name", or "1. MP3 128k (server)" when the name is blank.
    static QString Describe(const TBroadcastOutput& output, int index);
    struct TRow {
        bool Enabled = false;
        QString Description;
    };
    std::vector<TRow> Rows() const;
    // The status text of every output after a refresh ("idle" shown as
    // "connecting").
    QStringList Statuses();
    // A row's check box changed: stores bEnabled, starts (only with the
    // page's broadcast box ticked) or stops the output.
    void SetEnabled(int index, bool checked);
    // Moves output from to index to.
    void Move(int from, int to);
    // Stops the output, removes its statistics and the output.
    void Delete(int index);
    int Count() const;

private:
    TBroadcastSettings& FSettings;
    ISettingsPageHost& FHost;
};

// The stream outputs list with its Add, Edit and Delete buttons.
class TEncoderListFr : public TSettingsPageFr {
public:
    TEncoderListFr(TBroadcastSettings& settings, ISettingsPageHost& host, QWidget* parent = nullptr);
    ~TEncoderListFr() override;

    // Fills the list and starts the status refresh.
    void LoadPage() override;
    // The dialog is closing: the status refresh stops.
    void SavePage() override;
    void CancelPage() override;

    TEncoderListLogic& Logic() { return FLogic; }
    void FillEncoderList();
    void RefreshStatus(); // tmrStatusChecker
    void AddOrEdit(bool edit); // BitBtn1 / BitBtn2
    void DeleteClick();        // BitBtn3
    // A drop of the selected row on row target (-1: on no row).
    void DropOn(int target);
    int SelectedRow() const;
    TTimer& StatusTimer() { return *tmrStatusChecker; }

    // The encoder editor on output idx (-1: a new output), modal; true on
    // OK. The real editor by default; tests answer.
    std::function<bool(int idx)> EditOutput;

    QTreeWidget* lvEncoders;
    QToolButton *BitBtn1, *BitBtn2, *BitBtn3;

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ItemChanged(QTreeWidgetItem* item);
    TEncoderListLogic FLogic;
    TBroadcastSettings& FSettings;
    std::unique_ptr<TTimer> tmrStatusChecker;
    bool bInUpdateList = false;
};

// The notification requests list with its Add, Edit and Delete buttons.
class TRequestListFr : public TSettingsPageFr {
public:
    TRequestListFr(THTTPRequests& requests, ISettingsPageHost& host, QWidget* parent = nullptr);

    void LoadPage() override { FillHTTPRequestList(); }
    void SavePage() override {}

    void FillHTTPRequestList();
    void AddOrEdit(bool edit); // BitBtn4 / BitBtn5
    void DeleteClick();        // BitBtn6

    // The request dialog on request idx (-1: new), modal; true on OK.
    std::function<bool(int idx)> EditRequest;

    QListWidget* lvHTTPRequests;
    QToolButton *BitBtn4, *BitBtn5, *BitBtn6;

private:
    THTTPRequests& FRequests;
};

} // namespace kx
