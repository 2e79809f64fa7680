#include "mainwindow/ov_mainlayout.h"

#include <algorithm>

namespace kx {

bool PlaylistZoneSplitterMayMove(bool moveUI, int rightWidth, int newSize, int splitterWidth,
                                 int playlistMinWidth) {
    return moveUI && rightWidth - newSize - splitterWidth > playlistMinWidth;
}

int VolumeHintLeft(int mouseX, int barLeft, int barWidth, int hintWidth) {
    const int half = hintWidth / 2;
    // A bar narrower than the hint keeps the hint's centre on the bar's.
    const int centre = barWidth < 2 * half ? barWidth / 2 : std::clamp(mouseX, half, barWidth - half);
    return barLeft + centre - half;
}

int ControlPanelRoomHeight(int leftPanelHeight, int controlPanelHeight) {
    if (leftPanelHeight - controlPanelHeight >= 75) return -1;
    return leftPanelHeight - 76;
}

} // namespace kx
