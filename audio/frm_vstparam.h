#pragma once
// TFrmVSTParam: the parameter window of one running VST (LV2) item, caption
// "VST": one row per plug-in parameter with its name, a slider 0…1000 whose
// "tag" property is the parameter's index, and the value as the plug-in
// shows it. Moving a slider sets the parameter to position / 1000.
//
// Main thread only.

#include "platform/sound/kx_sound.h"

#include <QtCore/QString>
#include <QtWidgets/QDialog>

#include <vector>

class QLabel;
class QSlider;

namespace kx {

// Sets parameter index of the plug-in h to position / 1000 and returns the
// plug-in's display text of the value (at most 16 characters).
QString SetVSTParamFromTrack(DWORD h, int index, int position);

struct TVSTUI {
    QLabel* Val = nullptr;
    QSlider* Track = nullptr;
};

class TFrmVSTParam : public QDialog {
public:
    explicit TFrmVSTParam(DWORD h, QWidget* parent = nullptr);
    DWORD H() const { return FH; }
    const std::vector<TVSTUI>& UI() const { return FUI; }
    void OnTextUITrackChange(QSlider* sender);

private:
    DWORD FH;
    std::vector<TVSTUI> FUI;
};

} // namespace kx
