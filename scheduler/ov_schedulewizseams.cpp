/*
 * Connects the schedule wizard's service interface to the program's real dialogs, help viewer and
 * process start. Each call is forwarded at once to a free function, with the owner widget passed
 * along to the dialogs. The adapter keeps nothing between calls except that widget pointer, and
 * results go back through the return value and the caller's reference arguments.
 */
#include "scheduler/ov_schedulewizseams.h"

#include "audio/frm_dtmfgen.h"
#include "dialogs/items/frm_addtracklist.h"
#include "dialogs/items/frm_itemdialogs.h"
#include "dialogs/items/frm_run.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_translate.h"
#include "platform/system/kx_process.h"
#include "playout/frm_teaser.h"
#include "toolkit/kx_files.h"

namespace kx {

namespace {

class TScheduleWizServices final : public IScheduleWizServices {
public:
    // The owner is borrowed, not owned, and must outlive this object.
    explicit TScheduleWizServices(QWidget* owner) : FOwner(owner) {}

    QStringList OpenFiles(const QString& caption, const QString& folder, const QString& filter,
                          bool multiple) override {
        return ChooseOpenFiles(FOwner, caption, folder, filter, multiple);
    }
    QString SaveFile(const QString& caption, const QString& folder, const QString& name, const QString& filter,
                     const QString& defaultExt) override {
        return ChooseSaveFile(FOwner, caption, folder, name, filter, defaultExt);
    }
    // The kx:: prefix is needed here and below: without it the name would find the member itself,
    // not the free function.
    bool ChooseFolder(QString& folder) override { return kx::ChooseFolder(folder, FOwner); }

    bool QueryStreamURLItem(const QStringList& history, const QString& presetTitle, const QString& presetText,
                            bool hideTitle, QString& text, QString& title) override {
        // The argument order differs from the interface: text comes before title in both pairs.
        // All four are QString, so a swap would still compile.
        return kx::QueryStreamURLItem(text, title, history, hideTitle, presetText, presetTitle, FOwner);
    }
    bool QueryLineInItem(QString& text, QString& title) override {
        return kx::QueryLineInItem(text, title, true, FOwner);
    }
    bool QuerySayTimeItem(QString& text) override { return kx::QuerySayTimeItem(text, FOwner); }
    bool QueryTTSItem(const QString& preset, QString& text) override {
        return kx::QueryTTSItem(text, preset, FOwner);
    }
    bool QueryTrackListEvent(QString& text) override { return kx::QueryTrackListEvent(text, FOwner); }
    bool QueryRunCommand(QString& commandLine) override { return kx::QueryRunCommand(commandLine, FOwner); }

    bool ShowTeaserEditor(const QString& presetText, const QString& presetTitle, QString& text,
                          QString& title) override {
        return kx::ShowTeaserEditor(text, title, presetText, 0, presetTitle, FOwner);
    }
    bool ShowDTMFGenerator(const QString& preset, QString& text) override {
        return kx::ShowDTMFGenerator(text, preset, FOwner);
    }

    // The topic brings its own "::/" and is simply appended; the language folder is resolved anew
    // at each call.
    void ShowHelpTopic(const QString& topic) override { ShowHelpFile(HelpFilePath(ResolveLangDir()) + topic); }
    bool StartProgram(const QStringList& args) override { return sys::StartDetached(args); }

private:
    QWidget* FOwner;
};

} // namespace

// The caller owns the result and sees only the interface, as the class is local to this source.
std::unique_ptr<IScheduleWizServices> MakeScheduleWizServices(QWidget* owner) {
    return std::make_unique<TScheduleWizServices>(owner);
}

} // namespace kx
