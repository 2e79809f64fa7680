// A stream output set up through the encoder editor and its connection
// wizard (typed and clicked as the operator does) is what the player casts:
// the settings the dialogs wrote start the real player's output on a
// private Icecast server, and ffprobe reads the mount.
//
// The dialogs run in this test's process, with the wizard's pages; the
// same dialogs opened from the player's own settings window are driven in
// test_output_request_dialogs.cpp.
#include "tests/e2e/e2e_support.h"

#include "broadcast/frm_encoderedit.h"
#include "broadcast/frm_encoderwizard.h"
#include "foundation/ov_playerini.h"
#include "tests/support/kx_answerwindow.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_need.h"
#include "toolkit/kx_settings.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>

using namespace kx;
using namespace kx::e2e;

namespace {

void ClickRadio(QRadioButton* r) { QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(6, r->height() / 2)); }

void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

} // namespace

TEST(EncoderDialog, AnOutputSetUpInTheDialogsReachesIcecast) {
    KX_NEED_TOOL("icecast2");
    KX_NEED_TOOL("ffprobe");
    KX_NEED_TOOL("lame");
    test::TIcecast ic;
    KX_NEED(ic.Start(), "a private icecast2 server");
    TStation st;
    st.Tone("t330.wav", 330, test::RealTimeMs(60000) / 1000.0);

    TPlayerIni ini;
    ini.bEnableBroadcast = true;
    ini.AskOnExit = false;
    {
        TEncoderEditFrm editor;
        editor.BroadcastSettings = &ini;
        editor.Idx = -1;
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        // "Configuration Wizard": Icecast, its values, "Finish"
        const bool answered = test::AnswerModal<TEncoderWizardFrm>(
            [&] { QTest::mouseClick(editor.lbEncoderWizard, Qt::LeftButton); },
            [&](TEncoderWizardFrm& w) {
                ClickRadio(w.rbIcecast);
                QTest::mouseClick(w.Button2, Qt::LeftButton);
                Type(w.edAddress, "127.0.0.1");
                w.sePort->setFocus();
                w.sePort->selectAll();
                QTest::keyClicks(w.sePort, QString::number(ic.Port));
                Type(w.edUser, "source");
                Type(w.edPassword, ic.SourcePass);
                Type(w.edLast, "dialog.mp3");
                QTest::mouseClick(w.Button2, Qt::LeftButton);
            });
        ASSERT_TRUE(answered);
        EXPECT_EQ(editor.ed_server->text(), QStringLiteral("127.0.0.1:%1/dialog.mp3").arg(ic.Port));
        Type(editor.edDisplayName, "From the dialog");
        QTest::mouseClick(editor.Button1, Qt::LeftButton);
        ASSERT_EQ(editor.result(), QDialog::Accepted);
    }
    ASSERT_EQ(ini.BOutputs->Count(), 1);
    // The settings window's list switches a new output on.
    ini.BOutputs->GetItem(0).bEnabled = true;
    QDir().mkpath(st.Data());
    SaveComponentToTextFile(ini, st.Data() + "player.ini");

    auto player = st.Start({"file", "t330.wav"});
    ASSERT_TRUE(WaitFor([&] { return st.AllDone(); }, test::RealTimeMs(60000))) << st.Errors(0).constData();
    ASSERT_TRUE(WaitFor([&] { return ic.Mounts().contains("/dialog.mp3"); }, test::RealTimeMs(30000)))
        << st.Report().join('\n').toStdString();
    EXPECT_EQ(ic.Codecs("/dialog.mp3"), "mp3");
}
