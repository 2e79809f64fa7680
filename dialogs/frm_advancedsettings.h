#pragma once
// The "Advanced" window: rarely changed keys of the player and system
// settings as one description/value list. OK checks every row first and
// writes only when all are valid: a bad value names its row, selects it and
// keeps the window open. The window is not translated. Main thread only.

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace kx {

class TKxPersistent;
class TPlayerIni;
class TSystemIni;

// Rows of description=value with the internal name ("PlayerIni.<key>" or
// "SystemIni.<key>") of each row at the same index.
class TSettingsStringList {
public:
    void Add(const QString& description, const QString& value, const QString& internalName);
    QString GetInternalName(int index) const { return FInternalNames.value(index); }
    int Count() const { return int(FLines.size()); }
    QString Name(int index) const { return FLines.value(index).first; }
    QString Value(int index) const { return FLines.value(index).second; }
    void Clear();

private:
    QList<QPair<QString, QString>> FLines;
    QStringList FInternalNames;
};

class TAdvancedSettingsLogic {
public:
    enum class TKind { Bool, Int, Text };
    struct TRowDef {
        const char* Description;
        const char* InternalName;
    };
    static const std::vector<TRowDef>& RowDefs();

    TAdvancedSettingsLogic(TPlayerIni& player, TSystemIni& system) : FPlayer(player), FSystem(system) {}

    // Fills the rows with the current values ("True"/"False", decimal, text).
    void LoadRows();
    const TSettingsStringList& Settings() const { return FSettings; }
    // The kind of a row's key (its pick list follows it, not the text).
    TKind Kind(int row) const;

    // Checks the values (one per row) against their keys' kinds; false with
    // the first bad row and a message naming it.
    bool CheckRows(const QStringList& values, int& badRow, QString& error) const;
    // Writes every row (CheckRows must have agreed).
    void StoreRows(const QStringList& values);

private:
    TKxPersistent* Target(const QString& internalName, QString& key) const;
    TPlayerIni& FPlayer;
    TSystemIni& FSystem;
    TSettingsStringList FSettings;
};

class TAdvancedSettingsFrm : public QDialog {
public:
    TAdvancedSettingsFrm(TPlayerIni& player, TSystemIni& system, QWidget* owner = nullptr);

    TAdvancedSettingsLogic& Logic() { return FLogic; }
    // The value texts as the list shows them now.
    QStringList Values() const;
    void SetValue(int row, const QString& text);
    // OK: check, write, inform, close; a bad row keeps the window open.
    void OkClick();

    // Notices (message boxes by default; tests record them).
    std::function<void(const QString& text, const QString& caption)> Inform;
    std::function<void(const QString& text)> ShowError;

    QTableWidget* VL;
    QLabel* Label1;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillList();
    TAdvancedSettingsLogic FLogic;
};

// Shows the window modally over owner on the process-wide settings.
void ShowAdvancedSettings(QWidget* owner);

} // namespace kx
