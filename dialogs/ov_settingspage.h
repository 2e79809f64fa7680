#pragma once
// A page of the settings dialog built as its own unit, and what such a page
// needs of the dialog that holds it. The dialog creates each page with its
// host, calls LoadPage when it is shown, CheckPage for every page when OK is
// pressed (the first refusal keeps the dialog open on that page), SavePage
// for every page once all have agreed, and CancelPage when it is cancelled.
// Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QWidget>

namespace kx {

class TProfileStd;

// What a page asks of the settings dialog.
class ISettingsPageHost {
public:
    virtual ~ISettingsPageHost() = default;

    // The dialog must ask for a restart after OK (e.g. a new visual style).
    virtual void SetNeedRestart() = 0;
    // The dialog has finished filling its pages: change events raised
    // before this are the dialog's own and store nothing.
    virtual bool InitFinished() const = 0;

    // The profile the dialog edits (Profile() in the program).
    virtual TProfileStd& EditedProfile() = 0;

    // The "Broadcasting enabled" box of the Broadcast page as it stands in
    // the dialog (not the stored setting): a ticked output starts only when
    // it is ticked.
    virtual bool BroadcastBoxChecked() const = 0;
    // Stream outputs by index of PlayerIni().BOutputs; called under the
    // broadcast lock (TBroadcastLock).
    virtual void StartEncoder(int index) = 0;
    virtual void StopEncoder(int index) = 0;
    virtual bool EncoderRunning(int index) const = 0;
    // Refreshes the Status text of every output (UpdateEncoderStatus).
    virtual void UpdateEncoderStatus() = 0;
    // Removes the listener statistics of a deleted output.
    virtual void DeleteStatsForEncoder(const QString& encoderId) = 0;

    // Questions and notices, answered by message boxes in the program and by
    // a recorder in tests. Ask returns true for Yes.
    virtual bool Ask(const QString& text, const QString& caption) = 0;
    virtual void Inform(const QString& text, const QString& caption) = 0;
    virtual void ShowError(const QString& text) = 0;
};

// Base of every page unit. The page's widgets are its children.
class TSettingsPageFr : public QWidget {
public:
    explicit TSettingsPageFr(ISettingsPageHost& host, QWidget* parent = nullptr)
        : QWidget(parent), FHost(host) {}
    ~TSettingsPageFr() override = default;

    // The dialog is being shown: fill the controls from the settings.
    virtual void LoadPage() = 0;
    // OK was pressed: false (with error set) keeps the dialog open; the page
    // has already selected what is wrong.
    virtual bool CheckPage(QString& error) {
        (void)error;
        return true;
    }
    // OK was accepted: store the controls into the settings objects.
    virtual void SavePage() = 0;
    // The dialog was cancelled (lists edited in place stay changed).
    virtual void CancelPage() {}

    ISettingsPageHost& Host() const { return FHost; }

private:
    ISettingsPageHost& FHost;
};

} // namespace kx
