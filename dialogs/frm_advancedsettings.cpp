/*
 * Lets the user edit a fixed table of settings that come from two stores, the player's and the
 * system's. A row's internal name leads to its store and property, and the property's run-time
 * type decides how the value is shown, checked and written back. On show, the logic loads the rows
 * and the window copies them into a table. On OK the window collects the texts, has them all
 * checked, and stores them only if none was refused. Texts and rows are matched by position
 * throughout, so both must keep the same order and count.
 */
#include "dialogs/frm_advancedsettings.h"

#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_modal.h"
#include "toolkit/kx_settings.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {
// The dot belongs to the prefix, so what follows it is exactly the property's key.
const QString kPlayerPrefix = QStringLiteral("PlayerIni.");
const QString kSystemPrefix = QStringLiteral("SystemIni.");
// Used for showing as well as for reading back, so the picker's texts and the checks agree.
const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");
} // namespace

// The two lists grow and are cleared together; entry i of both describes row i.
void TSettingsStringList::Add(const QString& description, const QString& value, const QString& internalName) {
    FLines.append({description, value});
    FInternalNames.append(internalName);
}

void TSettingsStringList::Clear() {
    FLines.clear();
    FInternalNames.clear();
}

// The order here is the order on screen. A new row needs one of the two prefixes and the key of a
// bool, int or string property. A key that is not found does not stop the program: the row shows
// an empty text and StoreRows passes it over.
const std::vector<TAdvancedSettingsLogic::TRowDef>& TAdvancedSettingsLogic::RowDefs() {
    static const std::vector<TRowDef> rows{
        {"Event editor - File browser starts in event directory", "PlayerIni.EventDirFromFilename"},
        {"Events - Legacy behavior for \"Do not action event when playlist is stopped\" option",
         "PlayerIni.DoNotActionWhenStoppedLegacy"},
        {"Playlist Text - Track List", "PlayerIni.StrTrackList"},
        {"Playlist Text - Time Announcement", "PlayerIni.StrTimeAnnouncement"},
        {"Playlist Text - Playlist item", "PlayerIni.StrPlaylist"},
        {"Playlist Text - Teaser", "PlayerIni.StrTeaser"},
        {"Text - Nowplaying text when stopped", "PlayerIni.StrNowPlayingEmpty"},
        {"Playlist - Start Time calculation track limit", "PlayerIni.CountStartTimeFor"},
        {"Drag-n-Drop - Sort tracks alphabetically", "PlayerIni.DragNDropSort"},
        {"Logging - Create Teaser log", "PlayerIni.TeaserLog"},
        {"Audio - Improve gap killer and mix point precision for MP3/chained OGG tracks (slows down track "
         "start)",
         "PlayerIni.PrescanMP3"},
        {"Audio - Disable floating point processing", "SystemIni.DisableFP"},
        {"Audio - Identify sound cards using interface names", "SystemIni.UseInterfaceName"},
        {"Audio - Disable tag reading", "SystemIni.DisableTags"},
        {"Audio - Read tags in a separate process", "SystemIni.TagReadHelper"},
        {"Fading - fade out on pause (ms)", "PlayerIni.PauseFadeOut"},
        {"Disable screensaver", "SystemIni.DisableScreensaver"},
        {"Broadcast - Internal server buffer size (ms)", "PlayerIni.InternalServerBufferSizeMs"},
        {"Track List - Track selection timeout (ms)", "PlayerIni.TrackListSelectTimeout"},
        {"Stream playback - Disable title sync", "PlayerIni.DisableTitleSync"},
        {"Stream playback - Network connect attempts", "PlayerIni.StreamRestartAttempts"},
        {"Stream playback - Delay between connect attempts (ms)", "PlayerIni.StreamRestartTimeoutMS"},
        {"getfile command - delete files to recycle bin", "PlayerIni.GetFileDeleteToRecycleBin"},
        {"Album Cover - try reading cover art from folder", "SystemIni.ReadCoverArtFromFolder"},
        {"Accessibility - Use text UI for VST plugins", "SystemIni.ScreenReaderVSTTextUI"},
        {"Legacy - Use APEv2 tag for FLAC", "SystemIni.UseAPEv2TagForFlac"},
    };
    return rows;
}

// Splits the name: "PlayerIni.TeaserLog" sets key to "TeaserLog" and returns the player's store.
// With another prefix it returns null and leaves key as it was, so callers test the pointer before
// looking up the property.
TKxPersistent* TAdvancedSettingsLogic::Target(const QString& internalName, QString& key) const {
    if (internalName.startsWith(kPlayerPrefix)) {
        key = internalName.mid(kPlayerPrefix.size());
        return &FPlayer;
    }
    if (internalName.startsWith(kSystemPrefix)) {
        key = internalName.mid(kSystemPrefix.size());
        return &FSystem;
    }
    return nullptr;
}

// A dynamic_cast of a null pointer gives null, so an unknown property falls through to Text just
// like a string.
TAdvancedSettingsLogic::TKind TAdvancedSettingsLogic::Kind(int row) const {
    QString key;
    TKxPersistent* obj = Target(FSettings.GetInternalName(row), key);
    TPropBase* prop = obj ? obj->FindProp(key) : nullptr;
    if (dynamic_cast<TBoolProp*>(prop)) return TKind::Bool;
    if (dynamic_cast<TIntProp*>(prop)) return TKind::Int;
    return TKind::Text;
}

// Reads the current values anew and drops the former rows. A row whose property is not found is
// still added, with empty text, so that the row numbers keep matching RowDefs.
void TAdvancedSettingsLogic::LoadRows() {
    FSettings.Clear();
    for (const TRowDef& def : RowDefs()) {
        const QString internal = QString::fromUtf8(def.InternalName);
        QString key, text;
        TKxPersistent* obj = Target(internal, key);
        TPropBase* prop = obj ? obj->FindProp(key) : nullptr;
        if (auto* b = dynamic_cast<TBoolProp*>(prop))
            text = b->Get() ? kTrue : kFalse;
        else if (auto* i = dynamic_cast<TIntProp*>(prop))
            text = QString::number(i->Get());
        else if (auto* s = dynamic_cast<TStrProp*>(prop))
            text = s->Get();
        FSettings.Add(QString::fromUtf8(def.Description), text, internal);
    }
}

// Stops at the first bad row; badRow and error are set only then. Text rows accept anything. If
// values is shorter than the table, value(i) yields an empty string, which fails for a Bool or Int
// row and passes for a Text row.
bool TAdvancedSettingsLogic::CheckRows(const QStringList& values, int& badRow, QString& error) const {
    for (int i = 0; i < FSettings.Count(); ++i) {
        const QString v = values.value(i);
        const TKind kind = Kind(i);
        bool ok = true;
        // Case does not matter here, so "true" passes, but "yes" or "1" does not.
        if (kind == TKind::Bool)
            ok = v.compare(kTrue, Qt::CaseInsensitive) == 0 || v.compare(kFalse, Qt::CaseInsensitive) == 0;
        else if (kind == TKind::Int)
            v.trimmed().toInt(&ok); // also refuses values outside the 32-bit range
        if (!ok) {
            badRow = i;
            error = QStringLiteral("'%1' is not a valid value for \"%2\".").arg(v, FSettings.Name(i));
            return false;
        }
    }
    return true;
}

// Expects values that CheckRows has accepted, as it reports nothing itself: a number it cannot
// read leaves the setting alone, and a Bool text other than "True" in any case is stored as false.
void TAdvancedSettingsLogic::StoreRows(const QStringList& values) {
    for (int i = 0; i < FSettings.Count(); ++i) {
        QString key;
        TKxPersistent* obj = Target(FSettings.GetInternalName(i), key);
        TPropBase* prop = obj ? obj->FindProp(key) : nullptr;
        if (!prop) continue;
        const QString v = values.value(i);
        if (auto* b = dynamic_cast<TBoolProp*>(prop)) {
            *b = v.compare(kTrue, Qt::CaseInsensitive) == 0;
        } else if (auto* n = dynamic_cast<TIntProp*>(prop)) {
            bool ok = false;
            // Trimmed as in CheckRows, so " 250 " is accepted there and stored here as 250.
            const int value = v.trimmed().toInt(&ok);
            if (!ok) continue;
            // this key keeps its value in range through its setter
            if (obj == &FPlayer && key == QLatin1String("TrackListSelectTimeout"))
                FPlayer.SetTrackListSelectTimeout(value);
            else
                *n = value;
        } else if (auto* s = dynamic_cast<TStrProp*>(prop)) {
            *s = v;
        }
    }
}

// ---------------------------------------------------------------- window

TAdvancedSettingsFrm::TAdvancedSettingsFrm(TPlayerIni& player, TSystemIni& system, QWidget* owner)
    : QDialog(owner), FLogic(player, system) {
    // The logic holds the two stores; the window holds just texts. Inform and ShowError are
    // defaults that can be replaced after construction.
    setObjectName(QStringLiteral("AdvancedSettingsFrm"));
    setWindowTitle(QStringLiteral("Advanced"));
    auto* layout = new QVBoxLayout(this);
    VL = new QTableWidget(this);
    VL->setObjectName(QStringLiteral("VL"));
    VL->setColumnCount(2);
    VL->setHorizontalHeaderLabels({QStringLiteral("Key"), QStringLiteral("Value")});
    VL->verticalHeader()->hide();
    VL->setSelectionBehavior(QAbstractItemView::SelectRows);
    VL->setSelectionMode(QAbstractItemView::SingleSelection);
    VL->setColumnWidth(0, 309);
    VL->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(VL, 1);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMinimumHeight(40);
    layout->addWidget(Label1);
    // The call hands back the two buttons through its arguments, so the connections have to follow
    // it.
    layout->addLayout(OkCancelRow(this, btOK, btCancel));
    connect(btOK, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(VL, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        // The label wraps and so shows a description that the key column may cut off. The row is
        // -1 when no cell is current, for instance while the table is emptied.
        if (row >= 0) Label1->setText(FLogic.Settings().Name(row));
    });
    resize(500, 560);
    Inform = [this](const QString& text, const QString& caption) {
        QMessageBox::information(this, caption, text);
    };
    ShowError = [this](const QString& text) { QMessageBox::critical(this, QStringLiteral("Error"), text); };
}

// The rows are filled here and not in the constructor, so the table shows the settings as they
// stand when the window appears.
void TAdvancedSettingsFrm::showEvent(QShowEvent* event) {
    PrepareDialog(this);
    FillList();
    QDialog::showEvent(event);
}

void TAdvancedSettingsFrm::FillList() {
    FLogic.LoadRows();
    const TSettingsStringList& rows = FLogic.Settings();
    VL->clearContents();
    VL->setRowCount(rows.Count());
    for (int i = 0; i < rows.Count(); ++i) {
        auto* key = new QTableWidgetItem(rows.Name(i));
        // The key cell is made read-only; the value cell keeps the default flags and can be
        // edited.
        key->setFlags(key->flags() & ~Qt::ItemIsEditable);
        key->setToolTip(rows.Name(i));
        VL->setItem(i, 0, key);
        VL->setItem(i, 1, new QTableWidgetItem(rows.Value(i)));
        // A Bool row gets a picker laid over its cell. The item beneath keeps the text it was
        // loaded with, so the picker has to be read first, as Values and SetValue do.
        if (FLogic.Kind(i) == TAdvancedSettingsLogic::TKind::Bool) {
            auto* pick = new QComboBox(VL);
            pick->addItems({kTrue, kFalse});
            pick->setCurrentIndex(rows.Value(i) == kTrue ? 0 : 1);
            VL->setCellWidget(i, 1, pick);
        }
    }
}

// Gives one text per row in table order, the form CheckRows and StoreRows expect. A cell without
// an item gives an empty text, which keeps later rows in place.
QStringList TAdvancedSettingsFrm::Values() const {
    QStringList out;
    for (int i = 0; i < VL->rowCount(); ++i) {
        if (auto* pick = qobject_cast<QComboBox*>(VL->cellWidget(i, 1)))
            out << pick->currentText();
        else
            out << (VL->item(i, 1) ? VL->item(i, 1)->text() : QString());
    }
    return out;
}

// The picker is not editable, so setCurrentText chooses an entry with exactly that text; "true"
// matches none and leaves the choice unchanged. A row with neither picker nor item is ignored.
void TAdvancedSettingsFrm::SetValue(int row, const QString& text) {
    if (auto* pick = qobject_cast<QComboBox*>(VL->cellWidget(row, 1)))
        pick->setCurrentText(text);
    else if (VL->item(row, 1))
        VL->item(row, 1)->setText(text);
}

void TAdvancedSettingsFrm::OkClick() {
    const QStringList values = Values();
    int bad = -1;
    QString error;
    // All rows are checked before any is stored, so one bad value leaves every setting unchanged
    // and the window open.
    if (!FLogic.CheckRows(values, bad, error)) {
        // Moving to the bad row first also puts its description in the label while the error is
        // shown.
        VL->setCurrentCell(bad, 1);
        ShowError(error);
        return;
    }
    FLogic.StoreRows(values);
    Inform(QStringLiteral("Some configuration changes will only take effect after Orvalis is restarted"),
           QStringLiteral("Information"));
    accept();
}

void ShowAdvancedSettings(QWidget* owner) {
    // The exec result is not needed, because OkClick has already stored the values by the time the
    // window closes; Cancel stores nothing.
    TModalDialog<TAdvancedSettingsFrm> dlg(PlayerIni(), SystemIni(), owner);
    dlg.exec();
}

} // namespace kx
