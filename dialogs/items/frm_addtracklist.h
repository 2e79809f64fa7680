#pragma once
// "Add Track List": a playlist file or folder from which one track is played
// each time the item is launched, in random order, in order, or as a series
// that moves on across launches. In event mode (the schedule wizard) its
// "Create event..." gives the "series advance" command as its result; in
// the playlist it hands that command to the scheduler's event editor and
// stays open. Main thread only.

#include "dialogs/items/frm_itemdialogs.h"
#include "dialogs/items/ov_itemtexts.h"

class QGroupBox;
class QRadioButton;

namespace kx {

class TfrmAddTrackList : public QDialog {
public:
    explicit TfrmAddTrackList(QWidget* owner = nullptr);
    // Fills the source and choices from an existing item (empty: new).
    void Load(const QString& item);
    TTrackListChoice Choice() const;
    // The state rule: a series always ignores repeat protection; "Create
    // event..." shows for a series with a source.
    void UpdateState();
    void OKClick();
    void CreateEventClick();

    QString _res;           // the result on OK (or the event command in event mode)
    bool EventRes = false;  // event mode: "Create event..." ends the dialog
    // Outside event mode: takes the "series advance" command to the
    // scheduler's event editor.
    std::function<void(const QString& command)> CreateEvent;
    // The track-list repeat protection dialog (default: TfrmRepeat).
    std::function<void()> ShowRepeat;

    QLineEdit* edSource;
    QPushButton *btSelectPlaylist, *btSelectFolder;
    QGroupBox* gbSelection;
    QRadioButton *rbRandom, *rbInOrder, *rbSeries;
    QGroupBox* gbSettings;
    QCheckBox *cbRecurse, *cbIgnoreRepeat;
    QPushButton *btRepeat, *btHelp, *btCreateEvent;
    QPushButton *btOK, *btCancel;
    TItemDialogChoosers Choosers;

protected:
    void showEvent(QShowEvent* e) override;
};

// current: the item being edited (empty for a new one); createEvent: see
// TfrmAddTrackList::CreateEvent.
bool QueryTrackListItem(QString& text, const QString& current, QWidget* owner = nullptr,
                        std::function<void(const QString&)> createEvent = {});
// Event mode for the schedule wizard: OK gives source + "*" + flags,
// "Create event..." gives the "series advance" command.
bool QueryTrackListEvent(QString& text, QWidget* owner = nullptr);

} // namespace kx
