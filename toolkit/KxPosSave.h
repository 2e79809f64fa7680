#pragma once
// TKxPosSave: keeps a window's position, size and maximised state in a
// section of an INI file (keys X, Y, W, H, S; W and H are 0 and S is 1 for a
// maximised window). Saving is allowed only after the position was restored
// once, so a window that never got its stored place cannot overwrite it.
//
// TKxPosSaveLogic is the part without a display; TKxPosSave applies it to a
// top-level widget. Owners call RestorePos when the window is shown and
// SavePos when it closes. Main thread only.

#include <QtCore/QObject>
#include <QtCore/QString>

class QWidget;

namespace kx {

struct TWindowGeometry {
    int X = 0;
    int Y = 0;
    int W = 0;
    int H = 0;
    bool Maximized = false;
    bool operator==(const TWindowGeometry&) const = default;
};

class TKxPosSaveLogic {
public:
    QString IniFileName; // the INI file
    QString Key;         // its section

    bool MayWrite() const { return FMayWrite; }
    // The geometry to apply: the stored values, each missing or unusable one
    // (an unreadable file, a size of 0 or less) taken from current. From now
    // on Save may write.
    TWindowGeometry Restore(const TWindowGeometry& current);
    // Writes the section when allowed and IniFileName is set; INI errors are
    // ignored. Returns true when the file was written.
    bool Save(const TWindowGeometry& geometry) const;

private:
    bool FMayWrite = false;
};

class TKxPosSave : public QObject {
public:
    // owner must be a top-level window; it also becomes the QObject parent.
    // Throws std::invalid_argument otherwise.
    explicit TKxPosSave(QWidget* owner);

    QString IniFileName() const { return FLogic.IniFileName; }
    void SetIniFileName(const QString& fileName) { FLogic.IniFileName = fileName; }
    QString Key() const { return FLogic.Key; }
    void SetKey(const QString& key) { FLogic.Key = key; }
    bool MayWrite() const { return FLogic.MayWrite(); }

    void RestorePos();
    void SavePos();

    // The owner's geometry as stored: its position, its size, maximised or not.
    static TWindowGeometry Capture(const QWidget& window);
    static void Apply(QWidget& window, const TWindowGeometry& geometry);

private:
    QWidget* FOwner;
    TKxPosSaveLogic FLogic;
};

} // namespace kx
