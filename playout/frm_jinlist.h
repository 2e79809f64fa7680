#pragma once
// The jingle-list dialog ("Jingles list"): the nine files of the jingle
// buttons and the level the main playlist is lowered to while such a jingle
// plays; nine-line presets (".lst", UTF-16 LE with a byte-order mark, CR LF
// after every line) under "Presets/Jingles" of the data folder.
// TJinListLogic holds the rows and needs no display; TfrmJinList shows it.
// Main thread only.

#include "toolkit/kx_timer.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class QTreeWidget;

namespace kx {

// A preset's bytes for nine paths (an empty path: an empty line).
QByteArray JingleListPresetBytes(const QStringList& paths);
// The nine paths of a preset; nine empty paths for a file of any other
// number of lines (or none).
QStringList ReadJingleListPreset(const QString& fileName);

class TJinListLogic {
public:
    TJinListLogic() : Paths(9) {}
    QStringList Paths; // rows 1 to 9
    int Selected = -1; // the selected row (0-based), -1 none
    // A chosen file for the selected row; the selection moves on unless it
    // is the ninth row.
    void Choose(const QString& file);
    void Clear();
    // From and to the running profile: jingles 1 to 9.
    void LoadFromProfile();
    void StoreToProfile() const;
};

// What the dialog asks of the window around it.
struct TJinListPorts {
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)> OpenFile;
    std::function<QString(const QString& caption, const QString& folder, const QString& filter)> SaveFile;
    std::function<void(const QString& file)> Prelisten;
    // After OK: the menu item "jin<k>" gets its caption; then the window
    // re-checks its jingle buttons.
    std::function<void(int k, const QString& caption)> SetMenuCaption;
    std::function<void()> CheckJingles;
};

class TfrmJinList final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmJinList(TJinListPorts ports, QWidget* parent = nullptr);
    TJinListLogic L;

    QTreeWidget* ListView1;
    QPushButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6, *Button7;
    QSlider* tbVolume;
    QLabel* lbVol;
    TTimer Timer1{50, true};

    void Button1Click(); // choose
    void Button4Click(); // load a preset
    void Button5Click(); // save a preset
    void Button6Click(); // OK
    void ShowRows();

private:
    TJinListPorts P;
};

// Opens the dialog modally (the runner answers it in tests).
using TJinListRunner = std::function<void(TfrmJinList& dialog)>;
void SetJinListRunner(TJinListRunner runner);
void ShowJingleList(TJinListPorts ports, QWidget* parent);

} // namespace kx
