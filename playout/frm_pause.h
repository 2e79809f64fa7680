#pragma once
// The "Timed pause" dialog: builds the item text of a pause of 1 to 30000
// seconds ("pause #90") and the title broadcast while it lasts. Made for
// each call, modal, freed afterwards. Main thread only.

#include <QtCore/QString>
#include <QtWidgets/QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kx {

class TTimedPauseFrm : public QDialog {
public:
    static constexpr int kMinSeconds = 1;
    static constexpr int kMaxSeconds = 30000;

    explicit TTimedPauseFrm(QWidget* owner = nullptr);

    // Starts the fields at an existing pause item and its title.
    void Load(const QString& existing, const QString& existingTitle);
    // The item text and title the fields give now.
    QString ItemText() const;
    QString Title() const;

    // The duration in seconds a pause item stands for ("#N" seconds, a
    // plain N minutes), kept within 1 to 30000.
    static int PauseSeconds(const QString& item);

    QLabel* Label1;
    QSpinBox* Edit2; // the number field with its up-down arrows
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;
};

// Item and title are cleared first; with existing set the fields start at
// that item and existingTitle. True with item and title on OK.
bool ShowTimedPauseDialog(QString& item, QString& title, const QString& existing,
                          const QString& existingTitle, QWidget* owner);

} // namespace kx
