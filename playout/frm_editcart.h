#pragma once
// The cart editor ("Edit Cart"): one cart's file or special item (time
// announcement, text-to-speech, teaser, "stopall"), name, colours and
// volume, with a test on the pre-listen output. OK writes the cart through
// its writers: FN, Title, Color, FontColor, Len, Volume.
// Main thread only.

#include "toolkit/kx_color.h"

#include <QtWidgets/QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;

namespace kx {

class TCartPanelItem;

// The special items' dialogs and the other windows the editor opens; each
// answers false (cancelled) when unset.
struct TEditCartPorts {
    std::function<bool(QString& item)> QuerySayTimeItem;
    std::function<bool(QString& item)> QueryTTSItem;
    std::function<bool(QString& item)> ShowTeaserEditor;
    std::function<QString()> ChooseFile;
    // A colour chosen starting from one; false: cancelled.
    std::function<bool(TColor& color)> ChooseColor;
    // The test: plays a file on the pre-listen output (true when it plays)
    // or stops it.
    std::function<bool(const QString& file)> TestPlay;
    std::function<void()> TestStop;
};

class TfrmEditCart final : public QDialog {
    Q_OBJECT
public:
    TfrmEditCart(TCartPanelItem& cart, TEditCartPorts ports, QWidget* parent = nullptr);
    ~TfrmEditCart() override;

    QComboBox* Edit1; // file name or special item, with the four entries
    QLineEdit* Edit2; // name
    QLabel* Panel1;   // the colour sample
    QSlider* tbVol;
    QPushButton *Button1, *Button3, *Button4;
    QMenu* pmColor;
    TColor SampleBack, SampleText;

    // A list entry chosen (0 time announcement … 3 stop cart wall).
    void Edit1Change(int entry);
    void Button4Click(); // Test
    void Button3Click(); // OK
    void SetSampleColors(TColor back, TColor text);
    bool Testing() const { return FTesting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Captions and the four entries from the language file ("CartMachine",
    // "Item0" to "Item3"), the dialog font.
    void showEvent(QShowEvent* event) override;

private:
    TCartPanelItem& C;
    TEditCartPorts P;
    bool FTesting = false;
};

// The entries of the file box.
extern const char* const kEditCartEntries[4];

} // namespace kx
