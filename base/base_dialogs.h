#pragma once
// What the library window asks the user: message boxes and file choices.
// The program shows Qt's dialogs; tests answer in their place.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

class QWidget;

namespace kx {

enum class TBaseAnswer { Yes, No, Cancel, Ok };
// WarningHelp: a warning with a Help button (Yes: help asked).
enum class TBaseAsk { Error, Info, YesNo, YesNoCancel, WarningHelp };

class IBaseDialogs {
public:
    virtual ~IBaseDialogs() = default;
    virtual TBaseAnswer Message(const QString& text, const QString& caption, TBaseAsk kind) = 0;
    // Empty when cancelled. The filter uses '|' pairs ("Name|*.ext|…").
    virtual QString OpenFile(const QString& folder, const QString& fileName, const QString& filter) = 0;
    virtual QString SaveFile(const QString& folder, const QString& filter, const QString& defaultExt) = 0;
    // Several files to open; empty when cancelled.
    virtual QStringList OpenFiles(const QString& folder, const QString& filter) {
        (void)folder;
        (void)filter;
        return {};
    }
    // One folder (empty when cancelled) and several folders.
    virtual QString ChooseFolder(const QString& start) {
        (void)start;
        return {};
    }
    virtual QStringList ChooseFolders(const QString& start) {
        const QString one = ChooseFolder(start);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
};

// Qt's message boxes and file dialogs over the owner.
std::unique_ptr<IBaseDialogs> MakeQtBaseDialogs(QWidget* owner);
// "Name|*.a;*.b|Other|*.c" as a Qt filter list ("Name (*.a *.b);;Other (*.c)").
QString QtFileFilter(const QString& pairs);

} // namespace kx
