#include "scheduler/ov_schedulewizseams.h"

#include "audio/frm_dtmfgen.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_translate.h"
#include "platform/system/kx_process.h"
#include "playout/frm_teaser.h"
#include "toolkit/kx_files.h"

namespace kx {

namespace {

class TScheduleWizServices final : public IScheduleWizServices {
public:
    explicit TScheduleWizServices(QWidget* owner) : FOwner(owner) {}

    QStringList OpenFiles(const QString& caption, const QString& folder, const QString& filter,
                          bool multiple) override {
        return ChooseOpenFiles(FOwner, caption, folder, filter, multiple);
    }
    QString SaveFile(const QString& caption, const QString& folder, const QString& name, const QString& filter,
                     const QString& defaultExt) override {
        return ChooseSaveFile(FOwner, caption, folder, name, filter, defaultExt);
    }
    bool ChooseFolder(QString& folder) override { return kx::ChooseFolder(folder, FOwner); }

    // The stream-address, line-input, time-announcement, text-to-speech,
    // track-list and program dialogs are not in the player yet: until they
    // come each answers as cancelled, and the wizard stays where it was.
    bool QueryStreamURLItem(const QStringList&, const QString&, const QString&, bool, QString& text,
                            QString& title) override {
        return Cancelled(text, &title);
    }
    bool QueryLineInItem(QString& text, QString& title) override { return Cancelled(text, &title); }
    bool QuerySayTimeItem(QString& text) override { return Cancelled(text); }
    bool QueryTTSItem(const QString&, QString& text) override { return Cancelled(text); }
    bool QueryTrackListEvent(QString& text) override { return Cancelled(text); }
    bool QueryRunCommand(QString& commandLine) override { return Cancelled(commandLine); }

    bool ShowTeaserEditor(const QString& presetText, const QString& presetTitle, QString& text,
                          QString& title) override {
        return kx::ShowTeaserEditor(text, title, presetText, 0, presetTitle, FOwner);
    }
    bool ShowDTMFGenerator(const QString& preset, QString& text) override {
        return kx::ShowDTMFGenerator(text, preset, FOwner);
    }

    void ShowHelpTopic(const QString& topic) override { ShowHelpFile(HelpFilePath(ResolveLangDir()) + topic); }
    bool StartProgram(const QStringList& args) override { return sys::StartDetached(args); }

private:
    static bool Cancelled(QString& text, QString* title = nullptr) {
        text.clear();
        if (title) title->clear();
        return false;
    }
    QWidget* FOwner;
};

} // namespace

std::unique_ptr<IScheduleWizServices> MakeScheduleWizServices(QWidget* owner) {
    return std::make_unique<TScheduleWizServices>(owner);
}

} // namespace kx
