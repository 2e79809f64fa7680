/*
 * Shows figures about the open library, the quick ones at once and the rest from a worker thread.
 * The first show event copies the needed fields, makes a sink whose callbacks point into the
 * dialog, and starts the thread with both. A timer keeps the gauge moving until Figures stops it
 * and fills the labels and the artist table; OnProgress sets the gauge by percent, and Size sets
 * the file size and hides the gauge. The thread has to be gone before the copied fields or the
 * dialog are.
 */
#include "base/frm_stats.h"

#include "base/base_helpers.h"
#include "base/base_library.h"
#include "base/frm_basemain.h"
#include "toolkit/kx_listview.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

namespace kx {

TStatFrm::TStatFrm(TMainFrm& main, QWidget* parent) : QDialog(parent), Timer2(10), FMain(main) {
    setObjectName(QStringLiteral("StatFrm"));
    setWindowTitle(QStringLiteral("Statistics"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    int row = 0;
    // Adds one row of caption and value and returns the value label. The "Cap_" prefix keeps the
    // caption's object name apart from the value's.
    auto pair = [&](const char* name, const QString& caption) {
        auto* c = new QLabel(caption, this);
        c->setObjectName(QStringLiteral("Cap_") + QLatin1String(name));
        auto* v = new QLabel(this);
        v->setObjectName(QLatin1String(name));
        grid->addWidget(c, row, 0);
        grid->addWidget(v, row, 1);
        ++row;
        return v;
    };
    lbCount = pair("lbCount", QStringLiteral("Kоличество треков"));
    lbTime = pair("lbTime", QStringLiteral("Общее время"));
    lbSize = pair("lbSize", QStringLiteral("Размер файлов"));
    lbMemory = pair("lbMemory", QStringLiteral("Размер базы данных"));
    lbShortest = pair("lbShortest", QStringLiteral("Самый короткий трек"));
    lbLongest = pair("lbLongest", QStringLiteral("Самый длинный трек"));
    lbAverage = pair("lbAverage", QStringLiteral("Средняя длина треков"));
    lbGenre = pair("lbGenre", QStringLiteral("Самый популярный стиль"));
    lbYear = pair("lbYear", QStringLiteral("Самый популярный год"));
    lbArtists = pair("lbArtists", QStringLiteral("Количество исполнителей"));
    // QLabel has no click signal, so these two send their events through eventFilter.
    for (QLabel* l : {lbShortest, lbLongest}) {
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
    }
    top->addLayout(grid);
    Gauge1 = new QProgressBar(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setRange(0, 100);
    top->addWidget(Gauge1);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("Artist"), QStringLiteral("Track count")});
    ListView1->setColumnWidth(0, 260);
    top->addWidget(ListView1, 1);
    btClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    top->addWidget(btClose, 0, Qt::AlignRight);
    resize(460, 560);
    // The busy gauge: one step every 10 ms, from 100 back to 0.
    Timer2.OnTimer = [this] { Gauge1->setValue(Gauge1->value() >= 100 ? 0 : Gauge1->value() + 1); };
    TranslateBaseForm(this, QStringLiteral("StatFrm.Captions"));
}

// FFields is declared after FThread and would be destroyed first, so the thread is ended here
// while the copy still exists.
TStatFrm::~TStatFrm() { StopThread(); }

// The sink is marked as no longer current before the wait for the thread begins. With nothing
// started both pointers are null and nothing happens.
void TStatFrm::StopThread() {
    if (FSink) FSink->Current = false;
    FThread.reset(); // asks it to stop and waits
}

// FSink is never reset, so it doubles as the mark that a count was started: a further show event,
// such as after restoring the window, does not count again.
void TStatFrm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!FSink) StartCount();
}

void TStatFrm::closeEvent(QCloseEvent* e) {
    StopThread();
    Timer2.Stop();
    QDialog::closeEvent(e);
}

void TStatFrm::StartCount() {
    StopThread();
    const TBaseLibrary& lib = FMain.Library();
    Gauge1->setTextVisible(false);
    Gauge1->show();
    Gauge1->setValue(0);
    lbCount->setText(QString::number(lib.Count()));
    lbTime->setText(FMain.DurationText());
    // An estimate from the size of the struct alone: at 1024 bytes an entry, 2500 tracks would
    // read "2500.00 KB".
    lbMemory->setText(QString::asprintf("%.2f KB", double(lib.Count()) * double(sizeof(TPlaylistEntry)) / 1024.0));
    for (QLabel* l : {lbSize, lbShortest, lbLongest, lbAverage, lbGenre, lbYear, lbArtists})
        l->setText(QString::fromLatin1(kStatWait));
    ListView1->clear();
    FShortest.reset();
    FLongest.reset();
    // Replaced only after StopThread above, because a running thread would still be using the old
    // copy.
    FFields = CopyStatFields(lib);
    FSink = std::make_shared<TStatSink>();
    FSink->OnFigures = [this](const TStatDurations& d, const TStatFrequent& f) { Figures(d, f); };
    FSink->OnProgress = [this](int percent) { Gauge1->setValue(percent); };
    FSink->OnSize = [this](double kb, int counted) { Size(kb, counted); };
    FThread = std::make_unique<TStatThrd>(FFields, FSink);
    Timer2.Start();
    FThread->Start();
}

// The timer stops first, or its steps would overwrite the percentages from OnProgress. The two
// indexes count into FFields and not into the library, so they still fit if the library has
// changed; a negative one means there is no such track.
void TStatFrm::Figures(const TStatDurations& d, const TStatFrequent& f) {
    Timer2.Stop();
    lbShortest->setText(FormatStatLength(d.Shortest, d.AnyZero));
    lbLongest->setText(FormatStatLength(d.Longest, d.AnyZero));
    lbAverage->setText(FormatStatLength(d.Average, d.AnyZero));
    if (d.ShortestIndex >= 0) FShortest = FFields[size_t(d.ShortestIndex)];
    if (d.LongestIndex >= 0) FLongest = FFields[size_t(d.LongestIndex)];
    lbGenre->setText(f.Genre);
    lbYear->setText(f.Year);
    // Copied because f is const and the rows are sorted in place.
    std::vector<std::pair<QString, int>> rows = f.Artists;
    SortArtistRows(rows);
    for (const auto& [artist, count] : rows) {
        auto* item = new QTreeWidgetItem(ListView1);
        item->setText(0, artist);
        item->setText(1, QString::number(count));
    }
    lbArtists->setText(FFields.empty() ? QString::fromLatin1(kStatUnknown) : QString::number(rows.size()));
    Gauge1->setTextVisible(true);
    Gauge1->setValue(0);
}

void TStatFrm::Size(double kb, int counted) {
    // The library changed while it was counted when its count differs now.
    lbSize->setText(FormatStatSize(kb, FMain.Library().Count() != counted));
    Gauge1->hide();
}

// Does nothing until Figures has set the track. The library may have changed since the copy was
// made, so the row is looked up by file name, ignoring case, and the first match is selected. The
// information comes from the copy and is shown even without a match.
void TStatFrm::TrackClick(bool longest) {
    const std::optional<TStatFields>& t = longest ? FLongest : FShortest;
    if (!t) return;
    const TBaseLibrary& lib = FMain.Library();
    for (int r = 0; r < lib.RowCount(); ++r)
        if (QString::compare(lib.Row(r)->E.filename, t->FileName, Qt::CaseInsensitive) == 0) {
            FMain.ListView()->SelectOnly(r);
            FMain.ListView()->MakeVisible(r);
            break;
        }
    FMain.Dialogs().Message(StatTrackInformation(*t), QStringLiteral("Track information"), TBaseAsk::Info);
}

bool TStatFrm::eventFilter(QObject* watched, QEvent* e) {
    // The release of any mouse button counts as a click.
    if (e->type() == QEvent::MouseButtonRelease && (watched == lbShortest || watched == lbLongest)) {
        TrackClick(watched == lbLongest);
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// exec returns when the dialog has ended; leaving the function then destroys it, which waits for a
// thread that is still counting.
void ShowLibraryStatistics(TMainFrm& main) {
    TStatFrm f(main, &main);
    CenterWindowOver(&f, &main);
    f.exec();
}

} // namespace kx
