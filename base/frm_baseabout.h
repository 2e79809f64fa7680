#pragma once
// The About window of the music library program: the program's version.
#include <QtWidgets/QDialog>

class QLabel;

namespace kx {

class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAbout(QWidget* parent = nullptr);
    QLabel* lbVersion = nullptr;
};

} // namespace kx
