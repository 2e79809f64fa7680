#pragma once
// The generator's log window: a read-only memo that follows the window's
// size and an "OK" button that closes it. Every generation empties it and
// writes its lines.

#include <QtWidgets/QWidget>

class QPlainTextEdit;
class QPushButton;

namespace kx {

class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);

    void ClearReport();
    void Log(const QString& line);
    QStringList Lines() const;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;
};

// Writes a line to the one log window (none: nothing).
void AddLog(const QString& line);
// The window AddLog writes to (null: none).
void SetLogWindow(TForm3* window);

} // namespace kx
