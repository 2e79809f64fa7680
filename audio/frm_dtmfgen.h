#pragma once
// The "DTMF Tone Generator" dialog: the operator types a key sequence for a
// "DTMF=" playlist entry. TDtmfGenLogic holds what it does (no display);
// TDtmfGenFrm shows it. Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kx {

class TDtmfGenLogic {
public:
    // The keys the edit shows for an entry ("dtmf=…"): the text after the
    // prefix, upper-cased; empty without an entry.
    static QString InitialKeys(const QString& entry);
    // The entry made of the edit's text as typed.
    static QString MakeEntry(const QString& keys) { return QStringLiteral("DTMF=") + keys; }
};

class TDtmfGenFrm : public QDialog {
public:
    explicit TDtmfGenFrm(const QString& entry = {}, QWidget* owner = nullptr);

    QLabel* lbSequence;
    QLineEdit* edSequence;
    QPushButton* btOK;
    QPushButton* btCancel;

    // The entry for the typed keys.
    QString Result() const;
};

// Shows the dialog (on the keys of entry, when given). OK: sequence =
// "DTMF=" + the keys typed, true; Cancel: empty, false.
bool ShowDTMFGenerator(QString& sequence, const QString& entry, QWidget* owner = nullptr);

} // namespace kx
