/*
 * Adds, removes and counts virtual sound cards, PulseAudio null sinks with numbered names, by
 * running pactl. Adding and removing are chains of asynchronous Pactl calls: a listing, a text
 * helper that picks a name or module from its output, the change itself, and a fresh count through
 * RefreshCount. The dialog keeps no list of its own, so the count it shows and the names it stores
 * come from the latest listing, and showing the window starts one too.
 */
#include "dialogs/frm_vac.h"

#include "foundation/ov_datafolder.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "toolkit/kx_files.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace kx {

namespace {

const QString kVacPrefix = QStringLiteral("orvalis_vac_");

// The name must already start with kVacPrefix, as only its length is cut off. A suffix that is no
// number gives -1, which never beats the starting maximum in either caller.
int VacNumber(const QString& name) {
    bool ok = false;
    const int n = name.mid(kVacPrefix.size()).toInt(&ok);
    return ok ? n : -1;
}

} // namespace

QString NextVacName(const QStringList& sinks) {
    int top = 0;
    for (const QString& s : sinks)
        top = std::max(top, VacNumber(s));
    // One past the highest number, so gaps stay unused: 1 and 3 give 4, and an empty list gives 1.
    return kVacPrefix + QString::number(top + 1);
}

// Newest means the highest number in the sink name, not the highest module id. The id is what is
// returned, because unload-module is given it; the result is empty if no line fits.
QString NewestVacModule(const QString& pactlModules) {
    static const QRegularExpression sinkName(QStringLiteral("(?:^|\\s)sink_name=(\\S+)"));
    QString module;
    int top = -1;
    for (const QString& line : pactlModules.split('\n', Qt::SkipEmptyParts)) {
        // The fields are separated by tabs: the module's id, its name and its arguments, where the
        // sink name is found.
        const QStringList f = line.split('\t');
        if (f.size() < 3 || f[1] != QLatin1String("module-null-sink")) continue;
        const QRegularExpressionMatch m = sinkName.match(f[2]);
        if (!m.hasMatch() || !m.captured(1).startsWith(kVacPrefix)) continue;
        const int n = VacNumber(m.captured(1));
        if (n > top) {
            top = n;
            module = f[0].trimmed();
        }
    }
    return module;
}

TVacFrm::TVacFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("VacFrm"));
    setWindowTitle(QStringLiteral("Virtual Audio Card"));
    auto* top = new QVBoxLayout(this);
    auto* note = new QLabel(QStringLiteral("A virtual sound card is a PulseAudio sink that other programs can "
                                           "record from (its monitor)."),
                            this);
    note->setObjectName(QStringLiteral("Label1"));
    note->setWordWrap(true);
    top->addWidget(note);
    lbCount = new QLabel(this);
    lbCount->setObjectName(QStringLiteral("lbCount"));
    top->addWidget(lbCount);
    auto* row = new QHBoxLayout;
    btAdd = new QPushButton(QStringLiteral("Add"), this);
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btRemove = new QPushButton(QStringLiteral("Remove"), this);
    btRemove->setObjectName(QStringLiteral("btRemove"));
    btHelp = new QPushButton(QStringLiteral("?"), this);
    btHelp->setObjectName(QStringLiteral("btHelp"));
    btClose = new QPushButton(QStringLiteral("Close"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    for (QPushButton* b : {btAdd, btRemove, btHelp, btClose})
        row->addWidget(b);
    top->addLayout(row);
    connect(btAdd, &QPushButton::clicked, this, &TVacFrm::Add);
    connect(btRemove, &QPushButton::clicked, this, &TVacFrm::Remove);
    connect(btHelp, &QPushButton::clicked, this,
            [] { ShowHelpFile(HelpFilePath(ResolveLangDir()) + QStringLiteral("::/virtual_sound_cards.htm")); });
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
    ShowCount(0);
    TranslateWindow(this, QStringLiteral("Vac.Captions"));
}

void TVacFrm::showEvent(QShowEvent* event) {
    PrepareDialog(this);
    RefreshCount();
    QDialog::showEvent(event);
}

void TVacFrm::ShowCount(int n) {
    FCount = n;
    lbCount->setText(QStringLiteral("Virtual sound cards installed: %1").arg(n));
}

void TVacFrm::Pactl(const QStringList& args, std::function<void(bool, const QString&)> done) {
    auto* p = new QProcess(this);
    ++FRunning;
    auto finish = [this, p, done](bool ok) {
        // Counted down before done runs, as done may start the next call: FRunning goes 1, 0, 1
        // between two steps of a chain.
        --FRunning;
        const QString out = ok ? QString::fromUtf8(p->readAllStandardOutput()) : QString();
        p->deleteLater();
        done(ok, out);
    };
    connect(p, &QProcess::finished, this,
            [p, finish](int code, QProcess::ExitStatus st) { finish(st == QProcess::NormalExit && code == 0); });
    // A process that fails to start emits no finished signal, while a crash emits both; reacting
    // only to FailedToStart here makes done run once in each case.
    connect(p, &QProcess::errorOccurred, this, [p, finish](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) finish(false);
    });
    p->start(QStringLiteral("pactl"), args);
}

void TVacFrm::RefreshCount(bool storeNames) {
    Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")},
          [this, storeNames](bool ok, const QString& out) {
              const QStringList cards = ok ? VacSinks(out) : QStringList();
              // A failed listing shows 0 cards but must not overwrite the stored names with an
              // empty list; CountRefreshed is emitted either way.
              if (ok && storeNames && SettingsModuleReady()) {
                  SystemIni().VirtualSoundCards = cards.join(u',');
                  SystemIni().Save();
              }
              ShowCount(int(cards.size()));
              emit CountRefreshed(FCount);
          });
}

void TVacFrm::Add() {
    Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, [this](bool ok, const QString& out) {
        // Without a listing the next free number is unknown, and an existing name could be picked
        // again.
        if (!ok) return RefreshCount();
        const QString name = NextVacName(VacSinks(out));
        Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
               QStringLiteral("sink_name=") + name,
               QStringLiteral("sink_properties=device.description=") + name},
              [this](bool, const QString&) { RefreshCount(true); });
    });
}

void TVacFrm::Remove() {
    Pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")},
          [this](bool ok, const QString& out) {
              const QString module = ok ? NewestVacModule(out) : QString();
              // With no matching module or a failed listing nothing is unloaded and only the count
              // is refreshed.
              if (module.isEmpty()) return RefreshCount();
              Pactl({QStringLiteral("unload-module"), module},
                    [this](bool, const QString&) { RefreshCount(true); });
          });
}

} // namespace kx
