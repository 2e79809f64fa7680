#pragma once
// The "Custom encoders" dialog: the list of user-defined command-line
// encoders (name, command line, MIME type). Every edit changes the settings
// at once; deleting an encoder moves the outputs that use it to MP3 and
// those on later custom encoders down by one. There is no undo.
//
// TCustomEncodersLogic holds the list and what its buttons do and needs no
// display; TCustomEncodersFrm shows it. Modal. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kx {

class TBroadcastSettings;

class TCustomEncodersLogic {
public:
    explicit TCustomEncodersLogic(TBroadcastSettings& settings) : FSettings(settings) {}

    // The names in order (FillEncoderList); nothing selected afterwards.
    QStringList FillEncoderList();
    const QStringList& Names() const { return FNames; }

    // Selecting an entry (-1: none) loads its fields; they are enabled only
    // while one is selected.
    void Select(int index);
    int Selected() const { return FSelected; }
    bool FieldsEnabled() const { return FSelected >= 0; }
    QString Name, CommandLine, ContentType;
    // Loading the fields is under way: their change events are no edits.
    bool InUpdate = false;

    // An edit of any field: all three go into the selected encoder and its
    // list entry is renamed.
    void FieldsEdited();
    // Appends "ENC<new count>" and refills the list.
    void Add();
    // With an entry selected and confirm() agreeing: deletes it, moves the
    // outputs (under the broadcast lock) and refills the list.
    bool Delete(const std::function<bool()>& confirm);

private:
    TBroadcastSettings& FSettings;
    QStringList FNames;
    int FSelected = -1;
};

class TCustomEncodersFrm : public QDialog {
public:
    explicit TCustomEncodersFrm(TBroadcastSettings& settings, QWidget* owner = nullptr);

    TCustomEncodersLogic& Logic() { return FLogic; }
    // "Are you sure?" (tests answer without a window).
    std::function<bool()> ConfirmDelete;

    void FillEncoderList();

    QListWidget* lbEncoders;
    QLabel* lbName;
    QLineEdit* edName;
    QLabel* lbCommandLine;
    QLineEdit* edCommandLine;
    QLabel* lbMime;
    QLineEdit* edMime;
    QPushButton* btAdd;
    QPushButton* btDelete;
    QPushButton* btClose;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowFields();
    TCustomEncodersLogic FLogic;
    bool FShown = false;
};

// Shows the dialog modally on the settings' custom encoders and outputs.
void ShowCustomEncoders(TBroadcastSettings& settings, QWidget* owner = nullptr);

} // namespace kx
