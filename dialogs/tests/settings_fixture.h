/*
 * SetUp builds a folder tree under one temporary directory, points the process-wide settings and
 * host settings at it, then loads the language strings; TearDown undoes the process-wide parts.
 * Open makes a dialog wired to the recording host, so a test can compare Host.Calls and Messages
 * after driving it. Tests that extend the fixture have to run this SetUp before their own use of
 * the settings.
 */
#pragma once
// The settings dialog on the process's settings objects in a scratch
// program and data folder (the English language file copied in), with the
// autostart folder under a scratch XDG_CONFIG_HOME and a host that records.
#include "dialogs/frm_settings.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <system_error>

namespace settingstest {

struct TRecordingHost : kx::ISettingsHost {
    QStringList Calls;
    bool Mic = false;
    bool RestartFails = false;
    QString SchedulerCaption() override { return QStringLiteral("&Scheduler"); }
    // A bool is formatted as a number here, so switching on reads "resume 1" and off "resume 0".
    void SetResumeOption(bool on) override { Calls << QStringLiteral("resume %1").arg(on); }
    void SetTaskbarButton(bool shown) override { Calls << QStringLiteral("taskbar %1").arg(shown); }
    void SetVolumeCurve(bool log) override { Calls << QStringLiteral("curve %1").arg(log); }
    void SetMicGain(int dB) override { Calls << QStringLiteral("micgain %1").arg(dB); }
    void SetLocalEchoMuted(bool m) override { Calls << QStringLiteral("echo %1").arg(m); }
    void SetDTMFDelay(int ms) override { Calls << QStringLiteral("dtmfdelay %1").arg(ms); }
    void MicBtnClick() override {
        Mic = !Mic;
        Calls << QStringLiteral("mic");
    }
    bool MicOn() override { return Mic; }
    void ApplyVolumeSlider() override { Calls << QStringLiteral("volume"); }
    void SaveProfile() override { Calls << QStringLiteral("saveprofile"); }
    void RestartThroughGuard() override {
        // Recorded before the throw, so a failed restart still shows in Calls.
        Calls << QStringLiteral("restart");
        if (RestartFails) throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    }
};

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        // The closing slash matters, since the paths below are made by plain concatenation.
        const QString prog = Dir.filePath("prog") + "/";
        // QFile::copy does not create folders, so the target must exist first.
        QDir().mkpath(prog + "Lang/En");
        QFile::copy(QStringLiteral(KX_SOURCE_DIR "/data/Lang/En/lang.ini"), prog + "Lang/En/lang.ini");
        qputenv("XDG_CONFIG_HOME", Dir.filePath("config").toUtf8());
        kx::InitSettingsModule({prog, "player", Dir.filePath("xdg"), Dir.filePath("all")});
        kx::THostSettings host;
        host.ProgramFolder = prog;
        kx::SetHostSettings(host);
        kx::LoadLangStrings(kx::GetLangFileName());
    }
    void TearDown() override {
        // Host settings belong to the process and would otherwise carry this test's folder into
        // the next.
        kx::SetHostSettings({});
        kx::FinalizeSettingsModule();
        qunsetenv("XDG_CONFIG_HOME");
    }
    // A dialog filled as showing it fills it; message boxes are recorded
    // and answered with Answer.
    std::unique_ptr<kx::TfrmSettings> Open(int itemSel = 0) {
        auto d = std::make_unique<kx::TfrmSettings>(&Host);
        d->ItemSel = itemSel;
        d->ProgramPath = Dir.filePath("prog/player");
        // Installed before LoadSettings, so a box raised while loading is recorded too. Answer is
        // read when the box comes up, so a test may change it between boxes.
        d->Message = [this](const QString& text, const QString& caption, QMessageBox::Icon,
                            QMessageBox::StandardButtons) {
            Messages << caption + u'|' + text;
            return Answer;
        };
        d->LoadSettings();
        return d;
    }
    QString Data(const char* name) const { return kx::DataFolder() + QLatin1String(name); }

    // Deleted by its destructor, which runs after TearDown, so the folder still exists while the
    // settings module is finalized.
    QTemporaryDir Dir;
    TRecordingHost Host;
    QStringList Messages;
    QMessageBox::StandardButton Answer = QMessageBox::No;
};

} // namespace settingstest
