// The "Stream Archive" and "DTMF Tone Generator" dialogs: what they load,
// what the format allows, the example name, the overwrite question, what OK
// stores, and a screenshot of each.
#include "audio/frm_dtmfgen.h"
#include "audio/frm_streamarchive.h"
#include "audio/streamarchive.h"
#include "audio/tests/settings_once.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QDate>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

using namespace kx;

namespace {

// Writes screenshots/<objectName>.png under the build folder; the picture
// must not be one colour.
void Screenshot(QWidget& w) {
    w.show();
    const QImage shot = w.grab().toImage();
    // A fatal assertion leaves only this helper, not the test that called it, so the caller goes
    // on with its next statement.
    ASSERT_FALSE(shot.isNull());
    // The top-left pixel is the reference, and every second pixel of every second row is compared
    // with it until one differs. A difference confined to odd rows or columns therefore goes
    // unnoticed.
    bool varied = false;
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height() && !varied; y += 2)
        for (int x = 0; x < shot.width() && !varied; x += 2)
            varied = shot.pixel(x, y) != first;
    EXPECT_TRUE(varied) << "the screenshot is blank";
    const QDir dir(qEnvironmentVariable("KX_BUILD_DIR", QDir::currentPath()));
    // QImage::save does not create folders, so the folder has to exist before the picture is
    // written. An existing one is fine.
    dir.mkpath(QStringLiteral("screenshots"));
    const QString path = dir.filePath(QStringLiteral("screenshots/%1.png").arg(w.objectName()));
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

// Seeds the shared player settings before each test, since the tests themselves change them (a
// rate of 12345, whatever OK stores). Recording starts off and microphone-only on, the opposite of
// what the override has to show.
struct ArchiveDialog : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override {
        audiotest::SettingsOnce();
        TPlayerIni& ini = PlayerIni();
        ini.StreamArchiveOn = false;
        ini.StreamArchiveMicOnly = true;
        // The dialog gets three fields from this one string: the encoder gives OGG, "-b 96" the
        // bit rate, and "--downmix" mono, although the raw input is declared with two channels.
        ini.SAEncoderCmdLine = QStringLiteral("oggenc2.exe -Q --raw --raw-rate=%SRh --raw-chan=2 --raw-bits=16 "
                                              "--downmix -b 96 - -o ::s");
        ini.SASampleRate = 44100;
        ini.SAPath = dir.filePath("arch/%y-%m-%d_%t");
        ini.SASplitOn = true;
        ini.SASplitInterval = 30;
        ini.SASource = 2;
    }
};

TEST_F(ArchiveDialog, LoadsTheSettingsAndTheOverride) {
    TStreamArchiveFrm f;
    EXPECT_FALSE(f.chStreamArchive->isChecked());
    EXPECT_TRUE(f.chSAMicOnly->isChecked());
    EXPECT_EQ(f.cbFormat->currentText(), "OGG");
    EXPECT_EQ(f.cbBitrate->currentText(), "96");
    EXPECT_EQ(f.cbChannels->currentText(), "mono");
    EXPECT_EQ(f.cbSampleFreq->currentText(), "44100");
    EXPECT_EQ(f.cbEncSrc->currentText(), "Input 2");
    EXPECT_TRUE(f.chSplitRecs->isChecked());
    EXPECT_EQ(f.edSplitInterval->value(), 30);
    // The template holds the date and time, so only the fixed folder and the extension can be
    // compared.
    EXPECT_TRUE(f.lbExample->toolTip().startsWith(dir.filePath("arch/")));
    EXPECT_TRUE(f.lbExample->toolTip().endsWith(".ogg"));

    // The override wins over the settings loaded above: recording comes up ticked and
    // microphone-only unticked, though the settings say the reverse.
    TStreamArchiveFrm o(true);
    EXPECT_TRUE(o.chStreamArchive->isChecked());
    EXPECT_FALSE(o.chSAMicOnly->isChecked());

    PlayerIni().SASampleRate = 12345; // not listed: the default stays
    TStreamArchiveLogic l;
    l.Load(false);
    EXPECT_EQ(l.SampleRate, "22050");
}

// FLAC hides the bit rate; OPUS is locked to 48000; the example follows the
// path and the format; "..." keeps the file-name part.
TEST_F(ArchiveDialog, FormatPathAndFolder) {
    TStreamArchiveFrm f;
    // A child widget can count as hidden until its window is first shown, so without this the
    // isHidden() checks could pass whatever the format does.
    f.show();
    f.cbFormat->setCurrentText("FLAC");
    EXPECT_TRUE(f.cbBitrate->isHidden());
    EXPECT_TRUE(f.lbKbps->isHidden());
    EXPECT_TRUE(f.lbExample->toolTip().endsWith(".flac"));
    f.cbFormat->setCurrentText("OPUS");
    EXPECT_FALSE(f.cbBitrate->isHidden());
    EXPECT_EQ(f.cbSampleFreq->currentText(), "48000");
    EXPECT_FALSE(f.cbSampleFreq->isEnabled());
    f.cbFormat->setCurrentText("MP3");
    EXPECT_TRUE(f.cbSampleFreq->isEnabled());

    f.edFolder->setText(QStringLiteral("/srv/a/%y.fixed"));
    // The extension is appended, not swapped in: "%y" becomes the year, ".fixed" stays as part of
    // the name, and ".mp3" follows it.
    EXPECT_EQ(f.lbExample->toolTip(), QStringLiteral("/srv/a/%1.fixed.mp3").arg(QDate::currentDate().year()));
    QString asked;
    // Stands in for the folder picker. It is offered the folder part, "/srv/a", and its answer is
    // joined to the unexpanded name part, so "/media/rec" gives "/media/rec/%y.fixed" with the
    // macro intact.
    f.ChooseFolder = [&](QWidget*, const QString& start) {
        asked = start;
        return QStringLiteral("/media/rec");
    };
    f.btBrowse->click();
    EXPECT_EQ(asked, "/srv/a");
    EXPECT_EQ(f.edFolder->text(), "/media/rec/%y.fixed");
    f.ChooseFolder = [](QWidget*, const QString&) { return QString(); }; // cancelled
    f.btBrowse->click();
    EXPECT_EQ(f.edFolder->text(), "/media/rec/%y.fixed");
}

// OK stores every field (unreadable numbers fall back to 64 kbps and
// 22050 Hz); with recording on and the file there it asks first, and No
// keeps the dialog open.
TEST_F(ArchiveDialog, OkStoresAndAsksBeforeOverwriting) {
    TStreamArchiveFrm f;
    // Without macros the target name is known beforehand, so "fixed.mp3" can be created below to
    // provoke the question.
    f.edFolder->setText(dir.filePath("fixed"));
    f.cbFormat->setCurrentText("MP3");
    f.cbBitrate->setCurrentText("lots");
    f.cbChannels->setCurrentText("stereo");
    f.cbSampleFreq->setCurrentText("fast");
    f.cbEncSrc->setCurrentIndex(0);
    f.chStreamArchive->setChecked(true);
    f.chSAMicOnly->setChecked(false);
    f.chSplitRecs->setChecked(false);
    f.edSplitInterval->setValue(5);
    QFile existing(dir.filePath("fixed.mp3"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();
    int asked = 0;
    // Counts the questions and answers No. The settings must still be untouched afterwards, which
    // shows that the question comes before any storing.
    f.Confirm = [&](QWidget*, const QString& text, const QString& caption) {
        ++asked;
        EXPECT_EQ(text, "File already exists. Overwrite?");
        EXPECT_EQ(caption, "Overwrite");
        return false;
    };
    f.btOK->click();
    EXPECT_EQ(asked, 1);
    EXPECT_NE(f.result(), QDialog::Accepted);
    EXPECT_FALSE(PlayerIni().StreamArchiveOn); // nothing stored yet
    f.Confirm = [&](QWidget*, const QString&, const QString&) { return ++asked, true; };
    f.btOK->click();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(f.result(), QDialog::Accepted);
    const TPlayerIni& ini = PlayerIni();
    EXPECT_TRUE(ini.StreamArchiveOn);
    EXPECT_FALSE(ini.StreamArchiveMicOnly);
    // Format 0 is MP3 and 2 is stereo; 64 is the fallback for the unreadable "lots".
    EXPECT_EQ(QString(ini.SAEncoderCmdLine), MakeEncoderCmdLine(0, 64, 2));
    EXPECT_EQ(int(ini.SASampleRate), 22050);
    EXPECT_EQ(QString(ini.SAPath), dir.filePath("fixed"));
    EXPECT_FALSE(ini.SASplitOn);
    EXPECT_EQ(int(ini.SASplitInterval), 5);
    EXPECT_EQ(int(ini.SASource), 0);

    // recording off: no question
    TStreamArchiveFrm g;
    // This dialog loads what was just stored, with recording on and the file still there, so
    // unticking the box is what prevents the question. The count stays at 2, and a question would
    // be answered No and keep the dialog open.
    g.chStreamArchive->setChecked(false);
    g.Confirm = [&](QWidget*, const QString&, const QString&) { return ++asked, false; };
    g.btOK->click();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(g.result(), QDialog::Accepted);
}

TEST_F(ArchiveDialog, Screenshot) {
    TStreamArchiveFrm f(true);
    f.resize(f.sizeHint());
    Screenshot(f);
}

// The generator shows an entry's keys upper-cased and returns the edit's
// text unchanged after "DTMF="; Cancel gives nothing.
TEST(DtmfGenerator, KeysResultAndScreenshot) {
    TDtmfGenFrm f(QStringLiteral("dtmf=12ab*#"));
    EXPECT_EQ(f.windowTitle(), "DTMF Tone Generator");
    EXPECT_EQ(f.edSequence->text(), "12AB*#");
    f.edSequence->setText(QStringLiteral("9c"));
    EXPECT_EQ(f.Result(), "DTMF=9c");
    Screenshot(f);

    QString seq = QStringLiteral("old");
    // Must be called before ShowDTMFGenerator, which does not return until its dialog closes: the
    // zero timer fires inside that dialog's event loop, types "0#" and presses the button. Widgets
    // are found by object name, so those names must match. The dialog shown for the screenshot is
    // still visible the first time and may be answered too, which is harmless because its result
    // has already been checked.
    auto answer = [](const char* button) {
        QTimer::singleShot(0, [button] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) {
                    d->findChild<QLineEdit*>("edSequence")->setText("0#");
                    d->findChild<QPushButton*>(button)->click();
                }
        });
    };
    answer("btOK");
    EXPECT_TRUE(ShowDTMFGenerator(seq, QString()));
    EXPECT_EQ(seq, "DTMF=0#");
    answer("btCancel");
    // Cancelling clears the variable as well as returning false: the "DTMF=0#" from the first
    // round is gone, so a caller that wants to keep its old entry must hold a copy.
    EXPECT_FALSE(ShowDTMFGenerator(seq, QStringLiteral("dtmf=1")));
    EXPECT_EQ(seq, "");
}

} // namespace
