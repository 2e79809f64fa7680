#pragma once
// The schedule wizard: composes one action text of a scheduled event (a
// file, stream, folder, command or special item) in a few steps and hands
// it back in Res. It creates no event: the event editor, the event-actions
// dialog and the insert-command dialog put the text where they need it.
//
// TScheduleWizLogic holds the pages, the choices and what "Next >" makes of
// them, without a display; TScheduleWizFrm shows it. The item dialogs it
// opens are reached through IScheduleWizServices. Nothing is validated: what
// the operator typed is written as it stands. Main thread only.

#include "scheduler/ov_schedulewizseams.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace kx {

class TScheduleWizLogic {
public:
    enum TPage { pgChoice = 0, pgComms, pgAnnounce, pgOneTrack, pgGenerate, pgDownload, pgRelay };
    // Page 0's choices, top to bottom.
    enum TAction {
        waFile = 0,
        waStream,
        waOneTrack,
        waFolder,
        waRandomPlaylist,
        waLineIn,
        waGenerate,
        waAnnounce,
        waCommand,
        waProgram,
        waDownload,
        waRelay
    };
    enum TCommand { wcStop = 0, wcNext, wcSetVol, wcBackup, wcEncoderSource, wcStopOverlays };
    enum TAnnouncement { wnTeaser = 0, wnSayTime, wnTTS, wnDTMF };

    // What the pages' controls hold.
    struct TChoices {
        int Action = waFile;
        int Command = wcStop;
        int Volume = 100; // 0..100
        int Fade = 0;     // ms, 0..30000
        QString BackupFile;
        int EncoderSource = 0; // 0 audio mix, 1 input 1, 2 input 2
        int Announcement = wnTeaser;
        bool TrackList = true; // page 3: the track-list dialog, else getfile
        QString GetFileFolder;
        int GetFileMethod = 0; // 0 random, 1 newest, 2 oldest
        bool GetFileDelete = false;
        QString Preset; // as the list shows it
        bool SaveToFile = false;
        QString GenFile;
        bool Podcast = false;
        QString DownloadUrl, DownloadTarget;
        bool RelayStart = true;
        QString RelayUrl;
    };

    // dataFolder: where the generator presets lie ('/' at the end);
    // programFolder: where the outside generator is; extensions: the
    // playable extensions without dots; urlHistory: the stream dialog's.
    TScheduleWizLogic(IScheduleWizServices& services, QString dataFolder, QString programFolder,
                      const QStringList& extensions, QStringList urlHistory);

    TChoices C;
    bool OnlyProPresets = false;
    QString Res;

    int Page() const { return FPage; }
    bool PrevEnabled() const { return FPage != pgChoice; }
    bool Finished() const { return FFinished; }
    // "Generate a playlist" is offered (the event editor) or not.
    bool GenerateEnabled() const { return FGenerate; }
    void DisableGenerate() { FGenerate = false; }

    // The open dialog's filter: media files and playlists.
    const QString& MediaFilter() const { return FFilter; }

    // "< Prev": back to page 0.
    void Prev() { FPage = pgChoice; }
    // "Next >": finishes (Res set, true), or moves to a page, or stays.
    bool Next();

    // The preset box's items, read again from the preset folders (sets
    // OnlyProPresets).
    QStringList ReadPresets();

    // The "..." buttons: each asks its chooser and puts the answer in C
    // (a cancelled chooser changes nothing). True when answered.
    bool PickBackupFile();
    bool PickGetFileFolder();
    bool PickGenFile();
    bool PickDownloadTarget();

    // The links: the help topic and the outside generator.
    void OpenHelp();
    void RunSetCrafter();

private:
    bool NextOnChoice();
    bool Finish(const QString& res);
    QString CommandResult() const;
    QString GetFileResult() const;
    QString GenerateResult() const;
    QString DownloadResult() const;

    IScheduleWizServices& S;
    QString FDataFolder, FProgramFolder, FFilter;
    QStringList FUrlHistory;
    int FPage = pgChoice;
    bool FFinished = false;
    bool FGenerate = true;
};

class TScheduleWizFrm : public QDialog {
    Q_OBJECT
public:
    // The program's services when services is null.
    explicit TScheduleWizFrm(QWidget* owner = nullptr, std::unique_ptr<IScheduleWizServices> services = {});
    ~TScheduleWizFrm() override;

    TScheduleWizLogic& Logic() { return *FLogic; }
    // The composed text after OK.
    QString Res() const { return FLogic->Res; }
    bool OnlyProPresets() const { return FLogic->OnlyProPresets; }
    // For the event-actions and insert-command dialogs.
    void DisableGenerate();

    QStackedWidget* PageControl1;
    QPushButton *Button1, *Button2, *Button3;
    // Page 0
    QRadioButton *rbPlayFile, *rbStream, *rbOneTrack, *rbFolder, *rbRandomPlaylist, *rbLineIn, *RadioButton9,
        *rbAnnounce, *rbAction, *rbProgram, *rbDownload, *rbRelay;
    // Page 1
    QLabel* Label103;
    QRadioButton *rbStop, *rbNext, *rbSetVol, *rbBackup, *rbEncSrc, *rbStopOverlays;
    QSpinBox *UpDown1, *UpDown2;
    QLabel *StaticText1, *StaticText2;
    QLineEdit* edBackupFN;
    QPushButton* btBackupFN;
    QComboBox* cbEncSrc;
    QLabel* lbHelpLink;
    // Page 2
    QLabel* Label8;
    QRadioButton *rbTeaser, *rbSayTime, *rbTTS, *rbDTMF;
    // Page 3
    QLabel* Label7;
    QRadioButton *rbTrackList, *rbGetFile;
    QLineEdit* edGetFileFolder;
    QPushButton* btGetFileFolder;
    QComboBox* cbGetFileMethod;
    QCheckBox* cbGetFileDelete;
    // Page 4
    QLabel *Label6, *lbTemplate;
    QComboBox* ComboBox1;
    QCheckBox* cbSaveGenerated;
    QLineEdit* edGenFilename;
    QPushButton* btGenFilename;
    QLabel* lbRunSetCrafter;
    // Page 5
    QLabel* lbURL;
    QCheckBox* cbPodcast;
    QLineEdit *edDownloadUrl, *edDownloadSave;
    QPushButton* btDownloadSave;
    // Page 6
    QLabel* lbRelayTitle;
    QRadioButton *rbRelayStart, *rbRelayStop;
    QLineEdit* edRelayUrl;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void Translate();
    void ReadControls();
    void WriteControls();
    void ShowPage();
    void NextClick();
    void FillPresets();
    void UpdateEnabled();

    std::unique_ptr<IScheduleWizServices> FServices;
    std::unique_ptr<TScheduleWizLogic> FLogic;
    // The choices of pages 0, 1 and 2 in the order of their numbers.
    std::array<QRadioButton*, 12> FActions{};
    std::array<QRadioButton*, 6> FCommands{};
    std::array<QRadioButton*, 4> FAnnouncements{};
};

// Shows the wizard modally; true with the composed text in res on OK.
// generate: whether "Generate a playlist" is offered.
bool ShowScheduleWizard(QWidget* owner, bool generate, QString& res);

} // namespace kx
