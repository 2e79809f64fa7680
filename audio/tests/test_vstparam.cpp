// The parameter window of a running VST (LV2) effect: one row per
// parameter, and a slider moved sets its parameter and shows the plug-in's
// own text of the value.
#include "audio/frm_vstparam.h"
#include "platform/sound/kx_sound.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>

using namespace kx;

TEST(VSTParamWindow, SliderSetsItsParameterAndShowsThePluginsText) {
    ASSERT_TRUE(BASS_Init(0, 48000, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr));
    // The channel only carries the effect; its dummy callback supplies no sound, and nothing here
    // plays it.
    const HSTREAM chan =
        BASS_StreamCreate(48000, 2, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT, STREAMPROC_DUMMY, nullptr);
    const DWORD h = BASS_VST_ChannelSetDSP(chan, "http://drobilla.net/plugins/mda/Delay", 0, 49);
    ASSERT_NE(h, 0u) << "mda-lv2 installed";
    {
        // The inner block destroys the window before the channel is freed, because the window
        // works on the effect handle h.
        TFrmVSTParam frm(h);
        EXPECT_EQ(frm.windowTitle(), "VST");
        const int n = BASS_VST_GetParamCount(h);
        ASSERT_EQ(int(frm.UI().size()), n);
        ASSERT_GT(n, 3);
        // The tag ties a slider to its parameter index, and 0 to 1000 stands for the parameter's
        // range 0 to 1.
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(frm.UI()[size_t(i)].Track->property("tag").toInt(), i);
            EXPECT_EQ(frm.UI()[size_t(i)].Track->maximum(), 1000);
        }
        QSlider* track = frm.findChild<QSlider*>("Track3");
        ASSERT_NE(track, nullptr);
        // Qt reports no change when a slider is set to the value it already has. The first
        // position therefore differs from the current one: a slider at 500 goes to 100 and back,
        // any other goes straight to 500.
        const int other = track->value() == 500 ? 100 : 500;
        for (int pos : {other, 500}) {
            track->setValue(pos);
            EXPECT_FLOAT_EQ(BASS_VST_GetParam(h, 3), float(pos) / 1000);
            BASS_VST_PARAM_INFO info{};
            ASSERT_TRUE(BASS_VST_GetParamInfo(h, 3, &info));
            // The row shows at most 16 characters of the plug-in's text, so the expected text is
            // cut the same way.
            EXPECT_EQ(frm.UI()[3].Val->text(), QString::fromUtf8(info.display).left(16));
            EXPECT_FALSE(frm.UI()[3].Val->text().isEmpty());
        }
        EXPECT_EQ(frm.UI()[3].Val->text(), "0.5");
        EXPECT_NE(BASS_VST_GetParam(h, 2), 0.5f) << "only its own parameter";

        // The screenshot of the parameter window (frm_vstparam).
        frm.show();
        const QImage shot = frm.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        QDir().mkpath("screenshots");
        EXPECT_TRUE(shot.save("screenshots/FrmVSTParam.png"));
    }
    BASS_StreamFree(chan);
    BASS_Free();
}
