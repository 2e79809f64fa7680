#pragma once
// The style page of the settings dialog: colours and fonts of the main
// window shown on preview panels, the playback button style, the visual
// style, and named style presets (".ovstyle" files of the data folder's
// "Style" folder). The previews hold the edited values until OK stores them
// into the profile; saving and deleting presets act on the files at once.
// Main thread only.

#include "dialogs/ov_settingspage.h"
#include "foundation/ov_settypes.h"
#include "toolkit/kx_color.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kx {

class TKxFont;
class TProfileStd;

// The page's working values without a display. The preview is a style
// whose playing and played backgrounds and font colours are resolved (never
// clNone), as the panels show them.
class TStylePageLogic {
public:
    TStylePageLogic() = default;

    // The "Style" folder of the data folder.
    static QString StyleFolder();
    // Preset names (".ovstyle" files, any case, without extension) and
    // button styles (sub-folders but "UI"), sorted without regard to case;
    // empty when the folder cannot be listed.
    static QStringList StyleNames(const QString& folder);
    static QStringList ButtonStyleNames(const QString& folder);
    // A preset name made safe as a file name ("" when nothing is left).
    static QString CleanName(const QString& name);

    TOVStyle& Preview() { return FPreview; }
    // Combo texts kept with the preview.
    QString CurrentStyleName;

    // Fills the preview from the profile.
    void Load(const TProfileStd& profile);
    // Stores the preview into the profile (backgrounds equal to the
    // playlist background as clNone).
    void Store(TProfileStd& profile) const;
    // Loads a preset into the preview (a missing file gives the defaults);
    // the window style it names (desktop style for "Windows10").
    void ApplyPreset(const QString& name);
    // Writes the preview as a preset; false (nothing written) for a name
    // that is empty once cleaned, or when the file could not be written.
    bool SaveAs(const QString& name);
    // Deletes a preset's file; false for an empty cleaned name.
    bool DeletePreset(const QString& name);
    // Reset of the played-track preview: it takes the playlist font.
    void ResetPlayed();

private:
    TOVStyle FPreview;
};

class TStylePageFr : public TSettingsPageFr {
public:
    explicit TStylePageFr(ISettingsPageHost& host, QWidget* parent = nullptr);

    void LoadPage() override;
    void SavePage() override;

    TStylePageLogic& Logic() { return FLogic; }
    void FillStyleList();
    void FillButtonStyleList();
    void ApplyStyleToPage(const QString& name);
    void SaveStyleClick();   // btSaveOVStyle
    void DeleteStyleClick(); // BitBtn10
    void ResetPlayedClick(); // btResetPlayed
    // A click on a colour or font panel (its picker); the track previews'
    // menu entries.
    void PanelClick(QLabel* panel);
    void ChangeTrackFont(QLabel* preview);
    void ChangeTrackBack(QLabel* preview);
    // Shows the preview values on the panels.
    void ShowPreview();

    // Pickers (dialogs by default; tests answer): false when cancelled.
    std::function<bool(TColor& color)> PickColor;
    // effects false: no colour, underline or strike-out can be chosen.
    std::function<bool(TKxFont& font, bool effects)> PickFont;
    std::function<bool(QString& name)> AskStyleName;

    QLabel *Panel2, *Panel3, *Panel4, *Panel5, *Panel6, *Panel7, *Panel8, *Panel9, *Panel11, *Panel12, *Panel13,
        *Panel14, *Panel15, *pnSplitterColor, *pnPlaylistSelectionColor, *pnTrackPreview, *pnPlayedTrack;
    QSpinBox* Edit7; // tab size, 27 … 100
    QComboBox *cbBtnStyle, *cbControlsStyle, *cbStyle;
    QPushButton *btSaveOVStyle, *btResetPlayed;
    QToolButton* BitBtn10;
    QMenu *PopupMenu2, *PopupMenu3;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TColorProp* ColorOf(QLabel* panel);
    TKxFont* FontOf(QLabel* panel);
    TStylePageLogic FLogic;
    bool FLoading = false;
};

} // namespace kx
