// The device dialogs with JACK on a private JACK server (dummy driver, two
// playback and two capture ports): the JACK driver lists the server's
// device, its ports fill the left and right lists, the pair chosen is what
// OK stores, and the capture ports are the input dialog's.
#include "dialogs/frm_devices.h"
#include "dialogs/frm_inputdevices.h"
#include "dialogs/tests/settings_fixture.h"
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_soundasio.h"
#include "platform/sound/kx_sounddevicelist.h"
#include "shell/ov_init.h"
#include "tests/support/kx_jackserver.h"
#include "tests/support/kx_need.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QRadioButton>

using namespace kx;
using settingstest::SettingsFixture;

namespace {

class JackDevicesTest : public SettingsFixture {
protected:
    void TearDown() override {
        BASS_ASIO_Free(); // the dialogs leave the device open for the output it is chosen for
        SetAudioDeviceLister({});
        sound::DropHeldDeviceLists();
        SettingsFixture::TearDown();
    }
    static QStringList Items(QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // Picks the JACK server's device in an open dialog; its row, -1 when
    // the list does not hold it.
    template <class Dialog> static int PickSystem(Dialog& dlg) {
        dlg.cbAsio->click();
        for (int i = 0; i < dlg.DeviceIds.size(); ++i)
            if (dlg.DeviceIds[i].contains("system")) {
                dlg.cbDevice->setCurrentIndex(i);
                emit dlg.cbDevice->activated(i);
                return i;
            }
        return -1;
    }
};

TEST_F(JackDevicesTest, PortsOfTheServerAreTheChannelListsAndThePairIsStored) {
    KX_NEED_TOOL("jackd");
    test::TJackServer jack;
    KX_NEED(jack.Start(), "a JACK server with the dummy driver");
    sound::DropHeldDeviceLists();
    InstallSoundDeviceLister();

    TDevicesFrm out;
    const int row = PickSystem(out);
    ASSERT_GE(row, 0) << out.DeviceIds.join(',').toStdString();
    const QStringList playback = Items(out.cbAsioChan0);
    ASSERT_EQ(playback.size(), 2) << playback.join(',').toStdString();
    EXPECT_TRUE(playback[0].startsWith("[0]: ") && playback[0].contains("playback"))
        << playback[0].toStdString();
    EXPECT_TRUE(playback[1].startsWith("[1]: ") && playback[1].contains("playback"))
        << playback[1].toStdString();
    EXPECT_EQ(Items(out.cbAsioChan1), playback);
    EXPECT_EQ(out.cbAsioChan0->currentIndex(), 0);
    EXPECT_EQ(out.cbAsioChan1->currentIndex(), 1);

    // Right swapped to the first port: stored as the operator chose.
    out.cbAsioChan0->setCurrentIndex(1);
    out.cbAsioChan1->setCurrentIndex(0);
    TOutputChoice c = out.Choice();
    EXPECT_EQ(c.Method, 2);
    EXPECT_EQ(c.Row, row);
    EXPECT_EQ(c.Chan1, 1);
    EXPECT_EQ(c.Chan2, 0);
    EXPECT_EQ(c.Chan1Name, playback[1]);
    EXPECT_EQ(c.Chan2Name, playback[0]);

    // The input dialog's lists are the capture ports.
    TInputDevice rec;
    rec.Method = 2;
    TInputDevicesFrm in;
    in.D = &rec;
    in.LoadFromRecord();
    ASSERT_GE(PickSystem(in), 0) << in.DeviceIds.join(',').toStdString();
    const QStringList capture = Items(in.cbAsioChan0);
    ASSERT_EQ(capture.size(), 2) << capture.join(',').toStdString();
    EXPECT_TRUE(capture[0].contains("capture")) << capture[0].toStdString();
    EXPECT_TRUE(capture[1].contains("capture")) << capture[1].toStdString();
}

} // namespace
