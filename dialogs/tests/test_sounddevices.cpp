// The sound device groups of the settings dialog and the dialogs they open,
// on a private PulseAudio server: the device lists hold what the server
// reports, an accepted dialog stores the record and notes the output for
// re-initialisation, labels follow the server, and the small dialogs
// (virtual sound cards, side-chain, start-up options) store what they show.
#include "dialogs/frm_devicegroups.h"
#include "dialogs/frm_devices.h"
#include "dialogs/frm_inputdevices.h"
#include "dialogs/frm_sidechain.h"
#include "dialogs/frm_vac.h"
#include "dialogs/tests/settings_fixture.h"
#include "platform/sound/kx_sound.h"
#include "platform/sound/kx_sounddevicelist.h"
#include "shell/ov_init.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_pulseserver.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/TBar.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSet>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>

using namespace kx;
using settingstest::SettingsFixture;

namespace {

// ---------------------------------------------------------------- tables

TEST(SoundDeviceLogic, SampleRateTexts) {
    // Whole numbers from 8000 to 384000 are kept, with blanks around them ignored. Other text is
    // stored as 48000: 7999 and 384001 lie one step outside the range, 99999999999 does not fit an
    // int, and "48000.5" is not cut down to a whole number.
    const struct {
        const char* text;
        int stored;
    } cases[] = {
        {"44100", 44100},      {" 96000 ", 96000},   {"8000", 8000},     {"384000", 384000}, {"abc", 48000},
        {"0", 48000},          {"-44100", 48000},    {"99999999999", 48000}, {"", 48000},     {"7999", 48000},
        {"384001", 48000},     {"48000.5", 48000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SampleRateFromText(QString::fromLatin1(c.text)), c.stored) << c.text;
}

TEST(SoundDeviceLogic, RightChannelFollowsAnEvenLeftOne) {
    // An even left channel pulls the right one to left + 1, replacing what was there: left 2 of 4
    // gives 3, not the old 0. An odd left channel keeps the right one, even when it lies lower.
    // With left 4 of 5 channels, 5 would be past the end, so the right stays 1.
    const struct {
        int left, right, count, expected;
    } cases[] = {
        {0, -1, 4, 1}, {2, 0, 4, 3}, {3, 0, 4, 0}, {1, 2, 4, 2}, {4, 1, 5, 1}, // no channel after the last
    };
    for (const auto& c : cases)
        EXPECT_EQ(PairedRightChannel(c.left, c.right, c.count), c.expected) << c.left;
}

TEST(SoundDeviceLogic, RowsAndStoredRecords) {
    // The last number in a row is the index it carries, chosen here to differ from its position,
    // so that a mix-up of the two lookups below shows.
    const std::vector<TDeviceRow> rows{{"A", "pulse:a", 1}, {"B", "pulse:b", 4}, {"C", "pulse:c", 7}};
    // ":default" means the first row in either letter case, while an identifier that is not
    // listed, or an empty list, gives -1.
    EXPECT_EQ(RowForInput(rows, ":default"), 0);
    EXPECT_EQ(RowForInput(rows, ":DEFAULT"), 0);
    EXPECT_EQ(RowForInput(rows, "pulse:c"), 2);
    EXPECT_EQ(RowForInput(rows, "pulse:gone"), -1);
    EXPECT_EQ(RowForInput({}, ":default"), -1);
    // Index 4 belongs to B at position 1. The value 2 matches no carried index, yet for method 0
    // it is the position of C, so the same number must be read by method.
    EXPECT_EQ(RowForDevice(rows, 1, 4), 1); // ALSA: by the index a row carries
    EXPECT_EQ(RowForDevice(rows, 1, 2), -1);
    EXPECT_EQ(RowForDevice(rows, 0, 2), 2); // the others: by position
    EXPECT_EQ(RowForDevice(rows, 0, 3), -1);

    TOutputDevice out;
    // Method numbers in these records: -1 is no device, 0 PulseAudio, 1 ALSA, 2 JACK and 3 the
    // mixer input.
    out.Method = 0;
    out.DeviceID = "pulse:a";
    TOutputChoice none;
    none.Method = -1;
    // A row is left selected on purpose: method -1 has to win over it and empty the identifier,
    // while the unreadable rate still becomes 48000.
    none.Row = 1;
    none.RowId = "pulse:b";
    none.RowText = "B";
    none.SampleText = "abc";
    StoreOutputChoice(none, out);
    EXPECT_EQ(out.Method(), -1);
    EXPECT_EQ(out.DeviceID(), "");
    EXPECT_EQ(out.SampleFreq(), 48000);

    TOutputChoice jack;
    jack.Method = 2;
    jack.Row = 0;
    jack.RowId = "jack:x";
    jack.RowText = "x";
    // Channel 2 is even, but storing does not apply the pairing rule: the -1 on the right is a
    // choice of its own and must arrive unchanged.
    jack.Chan1 = 2;
    jack.Chan2 = -1;
    jack.Chan1Name = "[2]: out_3";
    StoreOutputChoice(jack, out);
    EXPECT_EQ(out.Method(), 2);
    EXPECT_EQ(out.Chan2(), -1); // mono
    EXPECT_EQ(out.DeviceName2(), "x");

    // The mixer input keeps its method; the device is emptied.
    TInputDevice in;
    // The record starts with a device and a name, so the empty strings expected below show that
    // storing cleared them. The stereo flag is still taken from the choice.
    in.Method = 3;
    in.DeviceID = "pulse:a";
    in.DeviceName2 = "A";
    TInputChoice mixer;
    mixer.Method = 3;
    mixer.Stereo = true;
    StoreInputChoice(mixer, in);
    EXPECT_EQ(in.Method(), 3);
    EXPECT_EQ(in.DeviceID(), "");
    EXPECT_EQ(in.DeviceName2(), "");
    EXPECT_TRUE(in.Stereo());
}

TEST(SoundDeviceLogic, VirtualCardListsOfPactl) {
    // The sink name is the second tab-separated column. A name counts when a number follows the
    // prefix, so kxnull and orvalis_vac_x drop out.
    const QString sinks = "0\tkxnull\tmodule-null-sink.c\ts16le 2ch 44100Hz\tIDLE\n"
                          "3\torvalis_vac_1\tmodule-null-sink.c\ts16le 2ch 44100Hz\tIDLE\n"
                          "4\torvalis_vac_4\tmodule-null-sink.c\ts16le 2ch 44100Hz\tIDLE\n"
                          "5\torvalis_vac_x\tmodule-null-sink.c\ts16le 2ch 44100Hz\tIDLE\n";
    EXPECT_EQ(VacSinks(sinks), (QStringList{"orvalis_vac_1", "orvalis_vac_4"}));
    // The new number goes past the 4 already in use instead of filling the gap at 2. With no cards
    // it starts at 1.
    EXPECT_EQ(NextVacName(VacSinks(sinks)), "orvalis_vac_5");
    EXPECT_EQ(NextVacName({}), "orvalis_vac_1");
    const QString modules = "9\tmodule-null-sink\tsink_name=kxnull\t\n"
                            "21\tmodule-null-sink\tsink_name=orvalis_vac_4 sink_properties=x\t\n"
                            "17\tmodule-null-sink\tsink_name=orvalis_vac_10\t\n"
                            "30\tmodule-native-protocol-unix\tsink_name=orvalis_vac_99\t\n";
    // Module 17 holds orvalis_vac_10 and is chosen over module 21 with orvalis_vac_4, so a higher
    // module id does not make a card newer. Module 30 is passed over because it is not a null
    // sink, whatever its argument says.
    EXPECT_EQ(NewestVacModule(modules), "17");
    EXPECT_EQ(NewestVacModule("1\tmodule-null-sink\tsink_name=kxnull\n"), "");
}

// ---------------------------------------------------------------- on the server

QStringList PactlNames(const char* what) {
    // Takes the second column of each line of pactl's short list, the same column VacSinks reads.
    // Empty output gives an empty list.
    QStringList names;
    const test::TToolResult r = test::RunTool("pactl", {"list", "short", what}, {}, 5000);
    for (const QString& line : QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts))
        names << line.split('\t').value(1);
    return names;
}

// Fixture for tests on the settings record and the dialogs. The server is started by the tests
// that ask for it through StartPulse, so the logic of the widgets can also be tested without one.
class SoundDevicesTest : public SettingsFixture {
protected:
    // Owned by the fixture and null until StartPulse runs. A test may reset it early to see how
    // the dialogs behave without a server.
    std::unique_ptr<test::TPulseServer> Pulse;
    // The lister goes first and the server after it, so nothing is left installed that would list
    // a stopped server. The held lists are dropped last, so the next test does not start with this
    // server's devices.
    void TearDown() override {
        SetAudioDeviceLister({});
        Pulse.reset();
        sound::DropHeldDeviceLists();
        SettingsFixture::TearDown();
    }
    // Returns false when the server or its extra sink cannot be set up, which the tests pass to
    // KX_NEED. The sink is loaded before the held lists are dropped and the lister is installed,
    // so the first list read already contains kxsecond.
    bool StartPulse() {
        Pulse = std::make_unique<test::TPulseServer>();
        if (!Pulse->Start()) return false;
        if (!Pulse->Pactl({"load-module", "module-null-sink", "sink_name=kxsecond", "rate=48000",
                           "sink_properties=device.description=KxSecond"}))
            return false;
        sound::DropHeldDeviceLists();
        InstallSoundDeviceLister();
        return true;
    }
    // Gives a reference into the live settings, so assigning through it prepares a test and
    // reading it shows what was stored. Index 0 is the main output, 1 the monitor, 2 pre-listen, 3
    // jingles and 5 AUX 1.
    TOutputDevice& Out(int i) { return (*SystemIni().OutputDevice)[i]; }
    // Picks the device whose identifier is id in an open output dialog.
    static void Pick(TDevicesFrm& dlg, const QString& id) {
        const int row = dlg.DeviceIds.indexOf(id);
        // A failed ASSERT leaves just this helper, not the calling test. It keeps row -1 from
        // being selected below.
        ASSERT_GE(row, 0) << id.toStdString() << " in " << dlg.DeviceIds.join(',').toStdString();
        dlg.cbDevice->setCurrentIndex(row);
        // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is
        // sent by hand to run the dialog's handler.
        emit dlg.cbDevice->activated(row);
    }
    QLabel* Label(TfrmSettings& d, const char* name) { return d.findChild<QLabel*>(QLatin1String(name)); }
};

TEST_F(SoundDevicesTest, ListsHoldEverySinkSourceAndMonitorOfTheServer) {
    KX_NEED_TOOL("pactl");
    KX_NEED(StartPulse(), "a private PulseAudio server");
    TDevicesFrm out;
    // Clicking the driver's button is what fills the device list, so the identifiers are read
    // after it.
    out.cbDirectSound->click();
    QStringList ids = out.DeviceIds;
    for (const QString& sink : PactlNames("sinks"))
        EXPECT_TRUE(ids.contains("pulse:" + sink)) << sink.toStdString() << " in " << ids.join(',').toStdString();
    EXPECT_EQ(out.cbDevice->itemText(0), "No sound");
    EXPECT_EQ(out.uBuffer->value(), 500);
    // The dialog is not shown here, so isVisible would be false for any child. isVisibleTo asks
    // whether the box would appear together with the dialog.
    EXPECT_FALSE(out.chExclusive->isVisibleTo(&out));

    TInputDevice rec;
    rec.Method = 0;
    rec.DeviceID = ":default";
    TInputDevicesFrm in;
    // The dialog works on the caller's record through this pointer, so it is set before
    // LoadFromRecord and the record is declared first to outlive the dialog.
    in.D = &rec;
    in.LoadFromRecord();
    EXPECT_EQ(in.cbDevice->currentIndex(), 0); // ":default": the first entry
    const QStringList sources = PactlNames("sources");
    // PulseAudio gives a null sink a monitor source, so the two sinks account for at least two
    // sources.
    EXPECT_GE(sources.size(), 2);
    for (const QString& source : sources)
        EXPECT_TRUE(in.DeviceIds.contains("pulse:" + source)) << source.toStdString();
}

TEST_F(SoundDevicesTest, PickingASinkForMainReinitialisesOutputZeroOnOkAndEveryTime) {
    KX_NEED_TOOL("pactl");
    KX_NEED(StartPulse(), "a private PulseAudio server");
    // Both outputs start on kxnull, so that a later kxsecond can come from the dialogs alone.
    Out(0).Method = 0;
    Out(0).DeviceID = "pulse:kxnull";
    Out(2).Method = 0;
    Out(2).DeviceID = "pulse:kxnull";
    auto d = Open(spPlayback);
    std::vector<int> reinit;
    // The hook records the output numbers in call order, so both the number of calls and their
    // targets can be checked.
    d->ReinitOutput = [&](int i) { reinit.push_back(i); };
    EXPECT_EQ(Label(*d, "lbMixerDev")->text(), "[PulseAudio] KxNull");
    const QString target[3] = {"pulse:kxsecond", "pulse:kxsecond", "pulse:kxsecond"};
    int step = 0;
    // Exec replaces the modal run of a dialog: it makes the choices and returns the result code,
    // so the test does not block. The step counter advances once for each of the three dialogs
    // opened below.
    d->Devices().Exec = [&](QDialog& dlg) {
        auto& f = dynamic_cast<TDevicesFrm&>(dlg);
        Pick(f, target[step++]);
        f.cbFreq->setCurrentText("44100");
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(d->findChild<QPushButton*>("Button16"), Qt::LeftButton);
    QTest::mouseClick(d->findChild<QPushButton*>("Button16"), Qt::LeftButton);
    QTest::mouseClick(d->findChild<QPushButton*>("Button21"), Qt::LeftButton); // pre-listen
    EXPECT_EQ(Out(0).DeviceID(), "pulse:kxsecond");
    EXPECT_EQ(Out(0).SampleFreq(), 44100);
    // The rate chosen for the main output is also the mixer's rate, so both settings have to
    // change together.
    EXPECT_EQ(SystemIni().MixerFreq(), 44100);
    EXPECT_EQ(Out(2).DeviceID(), "pulse:kxsecond"); // stored ...
    EXPECT_EQ(Label(*d, "lbMixerDev")->text(), "[PulseAudio] KxSecond");
    EXPECT_TRUE(reinit.empty()) << "only on OK";
    int reports = 0;
    d->ReportDeviceErrors = [&] { ++reports; };
    ASSERT_TRUE(d->ApplyOk());
    // Main was accepted twice and appears twice: the notes are not merged, even for the same
    // device. Output 2 was accepted as well but is absent.
    EXPECT_EQ(reinit, (std::vector<int>{0, 0})); // ... but not re-initialised
    // Errors are reported once for the whole OK, not once for each of the two re-initialisations.
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(Host.Calls.contains("volume"));

    // The device gone: the reopened label says so.
    ASSERT_TRUE(Pulse->Pactl({"unload-module", "module-null-sink"}));
    // Unloading by module name removes all null sinks, kxsecond included. Without this drop the
    // reopened page could still find it in the held list, while the record keeps the identifier
    // that is now gone.
    sound::DropHeldDeviceLists();
    auto again = Open(spPlayback);
    EXPECT_EQ(Label(*again, "lbMixerDev")->text(), "[PulseAudio] Error!");
}

TEST_F(SoundDevicesTest, GroupEdgeCases) {
    KX_NEED_TOOL("pactl");
    KX_NEED(StartPulse(), "a private PulseAudio server");
    // A jingles output on the no-sound device shows the no-device text.
    Out(3).Method = 0;
    // The method is a valid driver here, so the label has to judge by the identifier. Output 1
    // below reaches the same text the other way, through method -1.
    Out(3).DeviceID = ":decode";
    Out(3).DevType = odRegular;
    Out(4).DevType = odRegular;
    Out(5).DevType = odNotUsed;
    Out(1).Method = -1;
    Out(0).Method = 0;
    Out(0).DeviceID = "pulse:kxnull";
    auto d = Open(spPlayback);
    EXPECT_EQ(Label(*d, "lbJingleDev")->text(), "No device");
    EXPECT_EQ(Label(*d, "lbMonitorDev")->text(), "No device");

    // The options a role offers; AUX 1 cancelled still becomes a regular output.
    QStringList seen;
    d->Devices().Exec = [&](QDialog& dlg) {
        auto& f = dynamic_cast<TDevicesFrm&>(dlg);
        // A bool prints as 1 or 0, so each entry reads no device, JACK, ALSA: "111" has all three
        // enabled and "000" none of them.
        seen << QStringLiteral("%1%2%3").arg(f.cbNoDevice->isEnabled()).arg(f.cbAsio->isEnabled()).arg(
                    f.cbWasapi->isEnabled());
        return int(QDialog::Rejected);
    };
    // The order of the buttons is the order of the entries compared below. The first two roles may
    // use every driver button noted, the other five none of them.
    for (const char* b : {"Button16", "Button22", "Button21", "btJinDev", "btCartDev", "btAUX1", "btAUX2"})
        QTest::mouseClick(d->findChild<QPushButton*>(b), Qt::LeftButton);
    EXPECT_EQ(seen, (QStringList{"111", "111", "000", "000", "000", "000", "000"}));
    EXPECT_EQ(Out(5).DevType(), odRegular);

    // "Main soundcard" for jingles: the group goes grey at once, the record
    // changes on OK.
    auto* jin = d->findChild<QCheckBox*>("chJinMixer");
    QTest::mouseClick(jin, Qt::LeftButton);
    EXPECT_FALSE(d->findChild<QPushButton*>("btJinDev")->isEnabled());
    EXPECT_FALSE(Label(*d, "lbJingleDev")->isEnabled());
    EXPECT_EQ(Out(3).DevType(), odRegular);

    // Main to no device with the monitor silent too: a restart is offered.
    d->Devices().Exec = [&](QDialog& dlg) {
        // Only the result code is returned and accept is not called, so storing the output choice
        // is the work of the code that ran Exec.
        dynamic_cast<TDevicesFrm&>(dlg).cbNoDevice->click();
        return int(QDialog::Accepted);
    };
    QTest::mouseClick(d->findChild<QPushButton*>("Button16"), Qt::LeftButton);
    EXPECT_EQ(Out(0).Method(), -1);
    EXPECT_EQ(Out(0).DeviceID(), "");
    std::vector<int> reinit;
    // The throw stands for a device that cannot be opened. ApplyOk must catch it, still return
    // true and store the rest, and turn the exception's text into the message checked below.
    d->ReinitOutput = [&](int i) {
        reinit.push_back(i);
        throw std::runtime_error("device busy");
    };
    ASSERT_TRUE(d->ApplyOk());
    EXPECT_EQ(Out(3).DevType(), odNotUsed);
    EXPECT_EQ(reinit, (std::vector<int>{0}));
    // Output 1 was set to method -1 at the start and its dialog was cancelled, so with main now at
    // -1 both are silent, which is the case that asks for a restart.
    EXPECT_TRUE(d->NeedRestart);
    EXPECT_TRUE(Messages.contains("Error|Unable to reinit ASIO device: device busy")) << Messages.join('\n').toStdString();
}

TEST_F(SoundDevicesTest, DriverSwitchesAndInputChannels) {
    // No server is started, so this covers what the widgets do by themselves.
    TDevicesFrm out;
    out.cbWasapi->click();
    EXPECT_EQ(out.uBuffer->value(), 50);
    EXPECT_TRUE(out.chExclusive->isVisibleTo(&out));
    // A typed buffer length does not survive a change of driver: each switch loads the driver's
    // own default, 500 for PulseAudio and 50 for ALSA, so 1234 is gone on the way back.
    out.uBuffer->setValue(1234);
    out.cbDirectSound->click();
    EXPECT_EQ(out.uBuffer->value(), 500);
    out.cbWasapi->click();
    EXPECT_EQ(out.uBuffer->value(), 50);
    // Qt ignores click on a disabled button, so it is enabled first.
    out.cbNoDevice->setEnabled(true);
    out.cbNoDevice->click();
    EXPECT_EQ(out.cbDevice->count(), 0);
    EXPECT_FALSE(out.PageControl1->isVisibleTo(&out));

    // The mixer input opens with no driver and no devices, and stays.
    TInputDevice mixer;
    mixer.Method = 3;
    mixer.DeviceID = "pulse:x";
    TInputDevicesFrm in;
    in.D = &mixer;
    in.LoadFromRecord();
    for (QRadioButton* r : {in.cbAsio, in.cbWasapi, in.cbDirectSound, in.cbNoDevice})
        EXPECT_FALSE(r->isChecked());
    EXPECT_EQ(in.cbDevice->count(), 0);
    // The input dialog writes its record in accept. Method 3 has no radio button, so it has to be
    // kept even though none is checked, while the old identifier is emptied.
    in.accept();
    EXPECT_EQ(mixer.Method(), 3);
    EXPECT_EQ(mixer.DeviceID(), "");

    // Ports: an even left port takes the next right one; Delete gives mono.
    const QStringList ports{"[0]: a", "[1]: b", "[2]: c", "[3]: d"};
    // The port names are put in by hand because there is no JACK server to supply them.
    in.cbAsioChan0->addItems(ports);
    in.cbAsioChan1->addItems(ports);
    in.cbAsioChan1->setCurrentIndex(0);
    // Left 2 is even, so the right list moves from 0 to 3. Further down, left 3 is odd and the
    // right list stays at 1.
    in.cbAsioChan0->setCurrentIndex(2);
    emit in.cbAsioChan0->activated(2);
    EXPECT_EQ(in.cbAsioChan1->currentIndex(), 3);
    in.cbAsioChan1->setCurrentIndex(1);
    in.cbAsioChan0->setCurrentIndex(3);
    emit in.cbAsioChan0->activated(3);
    EXPECT_EQ(in.cbAsioChan1->currentIndex(), 1);
    QTest::keyClick(in.cbAsioChan1, Qt::Key_Delete);
    EXPECT_EQ(in.cbAsioChan1->currentIndex(), -1);
}

TEST_F(SoundDevicesTest, AcceptedInputDialogMarksTheInputsChanged) {
    KX_NEED_TOOL("pactl");
    KX_NEED(StartPulse(), "a private PulseAudio server");
    auto d = Open(spRecording);
    d->Devices().Exec = [&](QDialog& dlg) {
        auto& f = dynamic_cast<TInputDevicesFrm&>(dlg);
        f.cbDirectSound->click();
        const int row = f.DeviceIds.indexOf("pulse:kxsecond.monitor");
        EXPECT_GE(row, 0) << f.DeviceIds.join(',').toStdString();
        f.cbDevice->setCurrentIndex(row);
        f.chStereo->setChecked(true);
        // Unlike the output dialog, this one has to run accept itself, because that is where the
        // record is filled. The result code it leaves is then handed back as Exec's answer.
        f.accept();
        return f.result();
    };
    QTest::mouseClick(d->findChild<QPushButton*>("btLine1Input"), Qt::LeftButton);
    const TInputDevice& in = (*SystemIni().Inputs)[1];
    EXPECT_EQ(in.Method(), 0);
    EXPECT_EQ(in.DeviceID(), "pulse:kxsecond.monitor");
    EXPECT_TRUE(in.Stereo());
    EXPECT_TRUE(d->FInputChanged);
    // The label is built from the stored name, so it also shows that DeviceName2 was filled along
    // with the identifier.
    EXPECT_EQ(Label(*d, "lbInput1Dev")->text(), "[PulseAudio] " + in.DeviceName2());
    EXPECT_TRUE(d->Result().FInputChanged);
}

TEST_F(SoundDevicesTest, SidechainAndStartupOptionsReachTheSettingsOnlyOnOk) {
    SystemIni().MicSidechainAttack = 80;
    PlayerIni().StartupDelay = 3;
    {
        auto d = Open();
        // The side-chain dialog was not opened in this round, so OK must not write its values over
        // the stored 80.
        ASSERT_TRUE(d->ApplyOk()); // never opened: nothing changes
        EXPECT_EQ(SystemIni().MicSidechainAttack(), 80);
    }
    auto d = Open();
    d->Devices().Exec = [](QDialog&) { return int(QDialog::Accepted); };
    QTest::mouseClick(d->findChild<QPushButton*>("btSidechain"), Qt::LeftButton);
    QTest::mouseClick(d->findChild<QPushButton*>("lStartupOptions"), Qt::LeftButton);
    TSidechainFrm* s = d->Sidechain();
    ASSERT_TRUE(s);
    // The dialog was loaded from the settings when its button created it, which is why 80 shows
    // here.
    EXPECT_FLOAT_EQ(s->tbAttack->Value(), 80);
    QTest::mouseClick(s->btReset, Qt::LeftButton);
    EXPECT_FLOAT_EQ(s->tbThreshold->Value(), -10);
    EXPECT_FLOAT_EQ(s->tbFadeOut->Value(), 75);
    // The attack is stored as a whole number with its fraction cut off, so 49.9 becomes 49 and not
    // 50. The threshold keeps its fraction, within float precision.
    s->tbAttack->SetValue(49.9f);
    s->tbThreshold->SetValue(-12.3f);
    d->StartupOptions()->seDelay->setValue(7);
    d->StartupOptions()->chStartMinimized->setChecked(true);
    // Opening it again must not reload the settings: the edited 49.9 has to survive until OK
    // although 80 is still stored.
    QTest::mouseClick(d->findChild<QPushButton*>("btSidechain"), Qt::LeftButton); // the same dialog again
    EXPECT_EQ(d->Sidechain(), s);
    EXPECT_EQ(SystemIni().MicSidechainAttack(), 80);
    ASSERT_TRUE(d->ApplyOk());
    EXPECT_EQ(SystemIni().MicSidechainAttack(), 49);
    EXPECT_NEAR(SystemIni().MicSidechainThreshold(), -12.3, 1e-5);
    EXPECT_EQ(SystemIni().MicSidechainRelease(), 300);
    EXPECT_EQ(PlayerIni().StartupDelay(), 7);
    EXPECT_TRUE(PlayerIni().StartMinimized());
}

// Waits for the card dialog's background work while events keep running. It waits at least once
// before asking Busy, and returns false if the work is still going when the time is up.
bool WaitCount(TVacFrm& f) {
    QElapsedTimer t;
    t.start();
    do
        QTest::qWait(10);
    while (f.Busy() && t.elapsed() < test::RealTimeMs(10000));
    return !f.Busy();
}

TEST(VirtualCardNames, OnlyTheProgramsOwnNamesAreTakenFromTheSetting) {
    // Blanks are trimmed, a repeated name is taken once and the order of the setting is kept. An
    // entry with more after the number is dropped whole, not shortened to its valid beginning.
    const struct {
        const char* setting;
        QStringList names;
    } cases[] = {
        {"", {}},
        {"orvalis_vac_1", {"orvalis_vac_1"}},
        {" orvalis_vac_2 ,orvalis_vac_10,orvalis_vac_2", {"orvalis_vac_2", "orvalis_vac_10"}},
        // Not ours, or more than a name: never handed to pactl.
        {"alsa_output,orvalis_vac_,orvalis_vac_x,orvalis_vac_3 rate=1,orvalis_vac_-1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VacNamesFromSetting(QString::fromUtf8(c.setting)), c.names) << c.setting;
}

TEST_F(SoundDevicesTest, VirtualCardsAreNullSinksAddedAndRemoved) {
    KX_NEED_TOOL("pactl");
    KX_NEED(StartPulse(), "a private PulseAudio server");
    TVacFrm f;
    f.RefreshCount();
    ASSERT_TRUE(WaitCount(f));
    EXPECT_EQ(f.Count(), 0);
    // Each click is waited out before the next, since the second card's number follows from the
    // first one being there.
    QTest::mouseClick(f.btAdd, Qt::LeftButton);
    ASSERT_TRUE(WaitCount(f));
    QTest::mouseClick(f.btAdd, Qt::LeftButton);
    ASSERT_TRUE(WaitCount(f));
    EXPECT_EQ(f.Count(), 2);
    EXPECT_EQ(f.lbCount->text(), "Virtual sound cards installed: 2");
    EXPECT_EQ(VacSinks(QString::fromUtf8(test::RunTool("pactl", {"list", "short", "sinks"}, {}, 5000).out)),
              (QStringList{"orvalis_vac_1", "orvalis_vac_2"}));
    // Remove takes the newest card, so orvalis_vac_2 goes and orvalis_vac_1 stays.
    QTest::mouseClick(f.btRemove, Qt::LeftButton);
    ASSERT_TRUE(WaitCount(f));
    EXPECT_EQ(f.Count(), 1);
    EXPECT_FALSE(PactlNames("sinks").contains("orvalis_vac_2"));
    // The cards present after a change are the setting the program loads
    // them from at start: a server that lost them gets them back, once.
    EXPECT_EQ(SystemIni().VirtualSoundCards(), "orvalis_vac_1");
    // The file itself is read to show that the change is already saved, with no settings dialog or
    // OK involved.
    EXPECT_TRUE(test::ReadAll(DataFolder() + "system.ini").contains("VirtualSoundCards = 'orvalis_vac_1'"));
    // This unloads all null sinks and so plays the part of a server that lost its cards.
    ASSERT_EQ(test::RunTool("pactl", {"unload-module", "module-null-sink"}, {}, 5000).exitCode, 0);
    ASSERT_FALSE(PactlNames("sinks").contains("orvalis_vac_1"));
    const QStringList stored = VacNamesFromSetting(SystemIni().VirtualSoundCards());
    // The result lists the cards that had to be created. The second call below finds the card
    // present and returns an empty list, so no duplicate is made.
    EXPECT_EQ(RecreateVirtualSoundCards(stored), QStringList{"orvalis_vac_1"});
    EXPECT_TRUE(PactlNames("sinks").contains("orvalis_vac_1"));
    EXPECT_TRUE(RecreateVirtualSoundCards(stored).isEmpty());
    // A new card is heard in the device dialog's list.
    TDevicesFrm out;
    // The held lists may date from before the card existed, so they are dropped before the click
    // fills the list.
    sound::DropHeldDeviceLists();
    out.cbDirectSound->click();
    EXPECT_TRUE(out.DeviceIds.contains("pulse:orvalis_vac_1")) << out.DeviceIds.join(',').toStdString();
    Pulse.reset(); // no server: 0 and no message
    f.RefreshCount();
    ASSERT_TRUE(WaitCount(f));
    EXPECT_EQ(f.Count(), 0);
}

// A screenshot of frm_devices for each driver, and of frm_inputdevices and frm_vac.
TEST_F(SoundDevicesTest, Screenshots) {
    KX_NEED_TOOL("pactl");
    KX_NEED(StartPulse(), "a private PulseAudio server");
    const struct {
        const char* driver;
        const char* name;
    } drivers[] = {{"cbDirectSound", "frm_devices_pulseaudio"},
                   {"cbWasapi", "frm_devices_alsa"},
                   {"cbAsio", "frm_devices_jack"},
                   {"cbNoDevice", "frm_devices_nodevice"}};
    // A new dialog for each driver keeps one picture's choices out of the next.
    for (const auto& c : drivers) {
        TDevicesFrm f;
        f.cbNoDevice->setEnabled(true);
        f.findChild<QRadioButton*>(c.driver)->click();
        f.show();
        QApplication::processEvents();
        test::SaveScreenshot(f.grab().toImage(), c.name);
    }
    TInputDevice rec;
    rec.Method = 0;
    rec.DeviceID = ":default";
    TInputDevicesFrm in;
    in.D = &rec;
    in.show();
    QApplication::processEvents();
    test::SaveScreenshot(in.grab().toImage(), "frm_inputdevices");
    TVacFrm vac;
    vac.show();
    // The count arrives after the dialog is shown, so the picture waits for it.
    ASSERT_TRUE(WaitCount(vac));
    test::SaveScreenshot(vac.grab().toImage(), "frm_vac");
    TSidechainFrm side;
    // Reset gives the sliders known values, so the picture does not depend on stored settings.
    side.Reset();
    side.show();
    QApplication::processEvents();
    test::SaveScreenshot(side.grab().toImage(), "frm_sidechain");
    TStartupOptionsFrm start;
    start.show();
    QApplication::processEvents();
    test::SaveScreenshot(start.grab().toImage(), "frm_startupoptions");
    auto d = Open(spPlayback);
    d->resize(900, 900);
    d->show();
    QApplication::processEvents();
    test::SaveScreenshot(d->grab().toImage(), "frm_devicegroups");
}

} // namespace
