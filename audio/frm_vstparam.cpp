/*
 * Builds a scrolling grid of name, slider and value text for a plug-in's parameters and writes
 * slider moves back to the plug-in. The constructor reads the current values once. From then on a
 * slider's valueChanged runs through OnTextUITrackChange and SetVSTParamFromTrack to the plug-in,
 * and the text it reports returns to the label of the same row. FUI is indexed by parameter
 * number, the same number a slider carries in its "tag".
 */
#include "audio/frm_vstparam.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSlider>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace kx {

namespace {

QString DisplayOf(DWORD h, int index) {
    BASS_VST_PARAM_INFO info{};
    if (!BASS_VST_GetParamInfo(h, index, &info)) return {};
    // The buffer may be filled to its last byte; the forced zero gives fromUtf8 an end to stop at.
    info.display[sizeof info.display - 1] = 0;
    return QString::fromUtf8(info.display).left(16);
}

} // namespace

QString SetVSTParamFromTrack(DWORD h, int index, int position) {
    // Position 250 sets 0.25. The text is read after the set, so it describes the value the
    // plug-in now holds.
    BASS_VST_SetParam(h, index, float(position) / 1000.0f);
    return DisplayOf(h, index);
}

TFrmVSTParam::TFrmVSTParam(DWORD h, QWidget* parent) : QDialog(parent), FH(h) {
    setObjectName(QStringLiteral("FrmVSTParam"));
    setWindowTitle(QStringLiteral("VST"));
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    // A negative count becomes zero rows; unchecked, it would turn into a huge size in the resize
    // below.
    const int n = std::max(0, BASS_VST_GetParamCount(h));
    FUI.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        BASS_VST_PARAM_INFO info{};
        BASS_VST_GetParamInfo(h, i, &info);
        info.name[sizeof info.name - 1] = 0;
        auto* name = new QLabel(QString::fromUtf8(info.name), inner);
        auto* track = new QSlider(Qt::Horizontal, inner);
        track->setObjectName(QStringLiteral("Track%1").arg(i));
        track->setRange(0, 1000);
        track->setMinimumWidth(200);
        track->setProperty("tag", i);
        // Set before the signal is connected, so opening the window writes nothing back: a value
        // of 0.3337 shows as position 334 but stays 0.3337 in the plug-in.
        track->setValue(int(std::lround(BASS_VST_GetParam(h, i) * 1000.0f)));
        auto* val = new QLabel(DisplayOf(h, i), inner);
        val->setObjectName(QStringLiteral("Val%1").arg(i));
        val->setMinimumWidth(val->fontMetrics().averageCharWidth() * 16);
        grid->addWidget(name, i, 0);
        grid->addWidget(track, i, 1);
        grid->addWidget(val, i, 2);
        FUI[size_t(i)] = {val, track};
        connect(track, &QSlider::valueChanged, this, [this, track] { OnTextUITrackChange(track); });
    }
    // The empty row below the last one takes the spare height, which keeps a few parameters
    // together at the top.
    grid->setRowStretch(n, 1);
    scroll->setWidget(inner);
    // Ten rows ask for 400 pixels; from 13 rows on (80 + 416 = 496) the height stays at 480 and
    // the rest is scrolled.
    resize(460, std::min(80 + n * 32, 480));
}

void TFrmVSTParam::OnTextUITrackChange(QSlider* sender) {
    if (!sender) return;
    const int index = sender->property("tag").toInt();
    if (index < 0 || size_t(index) >= FUI.size()) return;
    FUI[size_t(index)].Val->setText(SetVSTParamFromTrack(FH, index, sender->value()));
}

} // namespace kx
