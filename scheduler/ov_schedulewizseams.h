#pragma once
// IScheduleWizServices: the dialogs and outside routines the schedule wizard
// opens: the file and folder choosers, the special-item dialogs (with the
// same shapes as the playlist panel's, so one implementation can serve
// both), the track-list dialog in event mode, the program chooser, the help
// file and the start of an outside program. Every method is pure: the
// program's implementation (MakeScheduleWizServices) serves them all;
// tests install an answering fake that records what was asked.
// Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QWidget;

namespace kx {

class IScheduleWizServices {
public:
    virtual ~IScheduleWizServices() = default;

    // ---- File and folder choosers (empty / false: cancelled)
    virtual QStringList OpenFiles(const QString& caption, const QString& folder, const QString& filter,
                                  bool multiple) = 0;
    virtual QString SaveFile(const QString& caption, const QString& folder, const QString& name,
                             const QString& filter, const QString& defaultExt) = 0;
    virtual bool ChooseFolder(QString& folder) = 0;

    // ---- Item dialogs: true with the item text when confirmed.
    virtual bool QueryStreamURLItem(const QStringList& history, const QString& presetTitle,
                                    const QString& presetText, bool hideTitle, QString& text, QString& title) = 0;
    virtual bool QueryLineInItem(QString& text, QString& title) = 0;
    virtual bool QuerySayTimeItem(QString& text) = 0;
    virtual bool QueryTTSItem(const QString& preset, QString& text) = 0;
    virtual bool ShowTeaserEditor(const QString& presetText, const QString& presetTitle, QString& text,
                                  QString& title) = 0;
    virtual bool ShowDTMFGenerator(const QString& preset, QString& text) = 0;
    // The track-list dialog in event mode: its OK gives the source, "*" and
    // the flags; its "Create event..." gives "series advance " and the same.
    virtual bool QueryTrackListEvent(QString& text) = 0;
    // The "Select program" dialog: the command line of the chosen program.
    virtual bool QueryRunCommand(QString& commandLine) = 0;

    // ---- Outside routines
    // Opens a topic ("::/name.htm") of the help file.
    virtual void ShowHelpTopic(const QString& topic) = 0;
    // Starts a program without waiting for it; false when it did not start.
    virtual bool StartProgram(const QStringList& args) = 0;
};

// The player's services for a wizard owned by owner.
std::unique_ptr<IScheduleWizServices> MakeScheduleWizServices(QWidget* owner);

} // namespace kx
