#pragma once
// The settings of one auxiliary player ("AUX"): its output (none, the main
// sound card, Aux1 or Aux2) and whether every start and end fades. OK writes
// them into the zone tab; a track already playing keeps its output until
// the next start. Modal, made for each call. Main thread only.

#include <QtWidgets/QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace kx {

class TPlaylistTab;

class TAuxSettingsFrm : public QDialog {
public:
    explicit TAuxSettingsFrm(TPlaylistTab& tab, QWidget* owner = nullptr);

    // OK: the choices go into the tab.
    void Store();

    QComboBox* chOutIdx = nullptr;
    QCheckBox* chUseFade = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;

private:
    TPlaylistTab& FTab;
};

} // namespace kx
