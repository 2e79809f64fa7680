/*
 * Shows listener numbers as a chart over a chosen period, with a list of the outputs and their
 * totals below. TStatsFrLogic holds the range and the points and knows no widgets; TStatsFr draws
 * them and runs two timers, one for the list and one for the chart. A period change sets the range
 * and then reloads: the last hour is built at once from the outputs' histories in memory, longer
 * ranges are read by a TStatsQueryThrd whose result returns to the main thread. A generation
 * number decides whether such a result is still wanted. Demo data, once filled in, blocks further
 * reloads.
 */
#include "broadcast/fr_stats.h"

#include "broadcast/broadcast_stats.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_errorreport.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_services.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_utils.h"
#include "platform/sound/kx_sound.h"
#include "toolkit/KxChart.h"
#include "toolkit/kx_display.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listdraw.h"

#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kx {

namespace {

const QString kSection = QStringLiteral("BroadcastStats.Captions");

constexpr TColor kSeriesColors[4] = {255, 32768, 16711680, 15245824};
constexpr TColor kOtherSeries = 4227327;

QColor ToQColor(TColor c) {
    return QColorFromTColor(uint32_t(c));
}

// Red sits in the lowest byte and blue in the third: (255, 128, 0) gives 255 + 128 * 256 = 33023.
TColor ToTColor(const QColor& c) {
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QString Grouped(uint64_t n) {
    QLocale loc;
    // Changes only this copy of the locale. Separators are switched on even if the default locale
    // omits them, so 1234567 reads "1,234,567" with English settings.
    loc.setNumberOptions(loc.numberOptions() & ~QLocale::OmitGroupSeparator);
    return loc.toString(qulonglong(n));
}

// Reads one range of the statistics database and hands the points to the
// main thread.
class TStatsQueryThrd final : public TThread {
public:
    // The file name and the SQL are the thread's own strings, so reading touches neither the frame
    // nor its logic object.
    TStatsQueryThrd(QString file, QString sql, std::function<void(TStatsData, QString)> done)
        : TThread("StatsQuery"), FFile(std::move(file)), FSql(std::move(sql)), FDone(std::move(done)) {}

protected:
    void Execute() override {
        QString error;
        TStatsData data = Tdm_stats::ReadStats(FFile, FSql, &error);
        // Captures a copy of the callback instead of this, because the thread object may already
        // be gone when the main thread runs the closure.
        QueueInMainThread([done = FDone, data = std::move(data), error] { done(data, error); });
    }

private:
    QString FFile, FSql;
    std::function<void(TStatsData, QString)> FDone;
};

} // namespace

// ---------------------------------------------------------------- logic

const char* const TStatsFrLogic::kPeriods[kPeriodCount] = {"1 hour",  "24 hours", "48 hours", "7 days",
                                                           "30 days", "90 days",  "180 days", "365 days"};
const char* const TStatsFrLogic::kColumns[kColumnCount] = {
    "Name", "Status", "Listeners", "Peak Listeners", "Data encoded/sent", "Color"};
// Runs parallel to kPeriods: the same index must mean the same period in both.
const int TStatsFrLogic::kPeriodHours[kPeriodCount] = {1, 24, 48, 168, 720, 2160, 4320, 8760};

int TStatsFrLogic::ValidPeriod(int index) {
    return index >= 0 && index < kPeriodCount ? index : 0;
}

// A TDateTime counts days, so hours are divided by 24: index 3 gives 168 / 24 = 7 days back from
// now. Indexes 1 and 2 (24 and 48 hours) are read by the hour, longer ones by the day.
void TStatsFrLogic::SetPeriod(int index, TDateTime now) {
    index = ValidPeriod(index);
    StatTo = now;
    HourStats = index == 0;
    if (HourStats) {
        // The live hour has one point per minute; srDay is chosen because Label then returns the
        // Date text, which LiveHour fills with a time of day.
        Resolution = srDay;
        StatFrom = now - 1.0 / 24;
        return;
    }
    StatFrom = StatTo - kPeriodHours[index] / 24.0;
    Resolution = index <= 2 ? srHour : srDay;
}

void TStatsFrLogic::Reload(const TBroadcastOutputs& outputs, Tdm_stats* db, TDateTime live) {
    if (FFakeData) return;
    if (HourStats) {
        // The listener histories are shared data, so the lock stays held while LiveHour walks
        // through them.
        TBroadcastLock lock;
        Stats = {LiveHour(outputs, live)};
        return;
    }
    // Without a database there is still one series, an empty one, rather than none. The frame does
    // not take this branch: it reads longer ranges through its thread.
    Stats = {db ? db->GetStats(Tdm_stats::CreateStatsSQL(Resolution, StatFrom, StatTo)) : TStatsData{}};
}

// Builds 60 one-minute slots ending with the current minute. A slot holds the newest sample each
// source has in that minute, added up over the sources, or -1 if nobody has one.
TStatsData TStatsFrLogic::LiveHour(const TBroadcastOutputs& outputs, TDateTime now) {
    const QTime t = TimeOf(now);
    const int nowMin = t.minute(), nowHour = t.hour();
    struct TSlot {
        int Minute, Hour;
    };
    std::array<TSlot, 60> slotTimes{};
    for (int k = 0; k < 60; ++k) {
        // Slot 59 is the current minute and slot 0 lies 59 minutes back. At 10:05 slot 0 gives 5 -
        // 59 = -54, which wraps to minute 6 of hour 9, so 09:06; in hour 0 the hour before is 23.
        int m = nowMin - (59 - k), h = nowHour;
        if (m < 0) {
            m += 60;
            h = nowHour == 0 ? 23 : nowHour - 1;
        }
        slotTimes[size_t(k)] = {m, h};
    }
    // Outputs that share a mount count it once in each minute.
    std::array<TListenerTotal, 60> total;
    std::array<bool, 60> sampled{};
    for (const TBroadcastOutput& o : outputs) {
        if (!o.Q || o.Q->Count() == 0) continue;
        const TListenerHistory& q = *o.Q;
        std::array<int, 60> v;
        // -1 marks a minute without a sample, to keep it apart from a real count of 0 listeners.
        v.fill(-1);
        int from = q.Count() - 1;
        // Both the slots and the history are walked from new to old, which relies on samples being
        // stored in time order. After a match the search goes on from that sample; after a miss it
        // stays where it was, so a gap does not lose older samples.
        for (int k = 59; k >= 0 && from >= 0; --k) {
            for (int j = from; j >= 0; --j) {
                const QTime ts = TimeOf(q.At(j).TS);
                if (ts.minute() == slotTimes[size_t(k)].Minute && ts.hour() == slotTimes[size_t(k)].Hour) {
                    v[size_t(k)] = q.At(j).L;
                    from = j;
                    break;
                }
            }
        }
        // The current minute without a sample yet shows the minute before.
        const QTime newest = TimeOf(q.At(q.Count() - 1).TS);
        // At 10:05 with the newest sample from 10:04, slot 59 takes that sample's value, so the
        // curve does not drop at its end while the new minute is still waiting for its sample.
        if (v[59] == -1 && newest.hour() == nowHour && newest.minute() == nowMin - 1)
            v[59] = q.At(q.Count() - 1).L;
        const QString source = o.ListenerSource();
        for (size_t k = 0; k < 60; ++k) {
            // A minute this output has no sample for adds nothing and leaves the slot's sampled
            // mark as it is.
            if (v[k] == -1) continue;
            total[k].Add(source, v[k]);
            sampled[k] = true;
        }
    }
    TStatsData out;
    out.reserve(60);
    for (int k = 0; k < 60; ++k) {
        TStatsDataItem item;
        item.L = sampled[size_t(k)] ? total[size_t(k)].Total() : -1;
        item.Date = TimeOf(now - (60 - k) / 1440.0).toString(QStringLiteral("hh:mm"));
        out.push_back(item);
    }
    return out;
}

// Takes 120 % of the peak and goes to the next multiple of 25 above it: a peak of 50 gives 60 - 10
// + 25 = 75, a peak of 125 gives 150 - 0 + 25 = 175. No points, or only -1, give 25.
int TStatsFrLogic::ScaleMaxY(const TStatsData& points) {
    int m = 0;
    if (!points.empty()) {
        m = points.front().L;
        for (const TStatsDataItem& p : points)
            m = std::max(m, p.L);
    }
    const int b = int(std::nearbyint(m * 1.2));
    return std::max(10, b - (b % 25) + 25);
}

// The line number is ignored, since there is just the total. An index outside the points gives 0,
// while a -1 for a minute without samples is passed on to the chart.
int TStatsFrLogic::Value(int, int index) const {
    const TStatsData& p = Points();
    return index >= 0 && index < int(p.size()) ? p[size_t(index)].L : 0;
}

QString TStatsFrLogic::Label(int index) const {
    const TStatsData& p = Points();
    if (index < 0 || index >= int(p.size())) return QStringLiteral("Label_") + QString::number(index);
    // Date is used for days and also for the live hour and the demo, which both set srDay; hourly
    // ranges show the bare hour number.
    return Resolution == srDay ? p[size_t(index)].Date : QString::number(p[size_t(index)].Hour);
}

QColor TStatsFrLogic::SeriesColor(int line, bool dark) {
    if (line == 0 && dark) return ToQColor(kOtherSeries);
    return ToQColor(line >= 0 && line < 4 ? kSeriesColors[line] : kOtherSeries);
}

// Makes 40 points a minute apart, the last one at now, with values from 50 to 57 when the
// generator keeps to 0..7. Returns the highest of them.
int TStatsFrLogic::FillDemo(TDateTime now, const std::function<int()>& random0to7) {
    TStatsData pts;
    int peak = 0;
    for (int i = 0; i < 40; ++i) {
        TStatsDataItem item;
        item.L = 50 + random0to7();
        item.Date = QLocale().toString(TimeOf(now - (39 - i) / 1440.0), QLocale::LongFormat);
        peak = std::max(peak, item.L);
        pts.push_back(item);
    }
    Stats = {pts};
    Resolution = srDay;
    // From here on Reload and the frame's ReloadStats return at once, so real numbers do not
    // replace the demo.
    FFakeData = true;
    return peak;
}

std::vector<TStatsFrLogic::TRow> TStatsFrLogic::Rows(TBroadcastSettings& settings, int& sum) {
    std::vector<TRow> rows;
    // Brings the statuses up to date before the rows below copy them.
    settings.UpdateEncoderStatus();
    TBroadcastLock lock;
    sum = settings.SumListeners();
    int n = 0;
    for (const TBroadcastOutput& o : *settings.BOutputs) {
        ++n;
        TRow r;
        const QString display = o.sDisplayName().trimmed();
        if (!display.isEmpty()) {
            // The display name is inserted last, so a "%1" inside it stays plain text. In the
            // other branch the three-argument arg() replaces its places in one go for the same
            // reason.
            r.Caption = QStringLiteral("%1. %2").arg(n).arg(display);
        } else {
            const QString format = o.IsWMA() ? QStringLiteral("WMA") : GetEncoderFormatName(o.iFormat());
            // Format 4 is shown without a bitrate; the others read like "128k".
            const QString rate = o.iFormat() == 4 ? QString() : QString::number(o.iBitrate()) + u'k';
            r.Caption = QStringLiteral("%1. %2 %3 (%4)").arg(n).arg(format, rate, o.sServer());
        }
        r.Status = o.Status == QLatin1String("idle") ? QStringLiteral("connecting") : o.Status;
        // Compares the row's text and not the output's, so "idle", just renamed to "connecting",
        // gets the connecting state too.
        r.State = r.Status == QLatin1String("connecting") ? TRow::sConnecting
                  : r.Status == QLatin1String("active")   ? TRow::sActive
                                                          : TRow::sNormal;
        if (r.State == TRow::sActive && !o.IsWMA() && o.hEncoder) {
            // A count the encoder has not (-1: no cast for a statistics-only
            // output, or an encoder gone meanwhile) is left out, not shown
            // as 18 quintillion bytes.
            constexpr QWORD kNone = QWORD(-1);
            const QWORD made = BASS_Encode_GetCount(o.hEncoder, BASS_ENCODE_COUNT_OUT);
            // Servers starting with "[I" have no cast count to ask for, so their row shows the
            // encoded bytes alone; others show "encoded / sent".
            const QWORD sent = o.sServer().startsWith(QLatin1String("[I"))
                                   ? kNone
                                   : BASS_Encode_GetCount(o.hEncoder, BASS_ENCODE_COUNT_CAST);
            if (made != kNone) r.Data = Grouped(made);
            if (made != kNone && sent != kNone) r.Data += QStringLiteral(" / ") + Grouped(sent);
        }
        // An error from the statistics takes the place of the number in the listeners column.
        r.Listeners = o.StatsError.isEmpty() ? QString::number(o.FListeners) : o.StatsError;
        r.Peak = QString::number(o.FPeakListeners);
        rows.push_back(r);
    }
    return rows;
}

// ---------------------------------------------------------------- the frame

TStatsFr::TStatsFr(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("StatsFr"));
    setProperty("kxFrame", true);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(4);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* top = new QHBoxLayout(Panel2);
    top->setContentsMargins(0, 0, 0, 0);
    cbStatPeriod = new QComboBox(Panel2);
    cbStatPeriod->setObjectName(QStringLiteral("cbStatPeriod"));
    for (const char* p : TStatsFrLogic::kPeriods)
        cbStatPeriod->addItem(QString::fromLatin1(p));
    top->addWidget(cbStatPeriod);
    top->addStretch(1);
    main->addWidget(Panel2);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* mid = new QVBoxLayout(Panel1);
    mid->setContentsMargins(0, 0, 0, 0);
    mid->setSpacing(4);
    C = new TKxChart(Panel1);
    C->setObjectName(QStringLiteral("C"));
    C->SetBackColor(ToQColor(15132390));
    C->SetFrameColor(ToQColor(1973790));
    C->SetLineColor(ToQColor(15790320));
    C->SetMaxY(15);
    C->SetLineWidth(1);
    C->SetFirstLineWidth(1);
    C->SetLastLineWidth(1);
    // The chart keeps no points of its own; it asks FLogic for them through these callbacks. New
    // points therefore show only after ValueCount has been set and the chart repainted, which
    // ShowPoints does.
    C->OnGetData = [this](int line, int i, int& v) { v = FLogic.Value(line, i); };
    C->OnGetLabel = [this](int i, QString& text) { text = FLogic.Label(i); };
    C->OnGetSeriesColor = [this](int line, QColor& c) { c = TStatsFrLogic::SeriesColor(line, FDark); };
    mid->addWidget(C, 1);
    ListView1 = new QTreeWidget(Panel1);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setColumnCount(TStatsFrLogic::kColumnCount);
    QStringList heads;
    for (const char* c : TStatsFrLogic::kColumns)
        heads << QString::fromLatin1(c);
    ListView1->setHeaderLabels(heads);
    // One width for each column. The loop reads kColumnCount entries, so a new column needs a
    // width here as well.
    const int widths[] = {200, 80, 60, 60, 140, 25};
    for (int i = 0; i < TStatsFrLogic::kColumnCount; ++i)
        ListView1->setColumnWidth(i, widths[i]);
    mid->addWidget(ListView1);
    main->addWidget(Panel1, 1);
    Panel1->installEventFilter(this);

    Panel3 = new QFrame(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* bottom = new QHBoxLayout(Panel3);
    bottom->setContentsMargins(0, 0, 0, 0);
    // Label10 and Label3 stay hidden. They only hold the words that RefreshList puts in front of
    // the numbers in Label2 and lbtotalpeak.
    Label10 = new QLabel(QStringLiteral("Total listeners:"), Panel3);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label10->hide();
    Label3 = new QLabel(QStringLiteral("Total listeners:"), Panel3);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->hide();
    Label2 = new QLabel(QStringLiteral("n/a"), Panel3);
    Label2->setObjectName(QStringLiteral("Label2"));
    lbtotalpeak = new QLabel(QStringLiteral("n/a"), Panel3);
    lbtotalpeak->setObjectName(QStringLiteral("lbtotalpeak"));
    btOK = new QPushButton(QStringLiteral("OK"), Panel3);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->hide();
    connect(btOK, &QPushButton::clicked, this, [this] {
        if (FOnButtonClick) FOnButtonClick();
    });
    bottom->addWidget(Label2);
    bottom->addSpacing(16);
    bottom->addWidget(lbtotalpeak);
    bottom->addStretch(1);
    bottom->addWidget(btOK);
    main->addWidget(Panel3);

    // Per-server series are not offered: the chart always shows the total.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addAction(QStringLiteral("Show series for each server"))->setEnabled(false);

    // activated fires for a choice made by the user, not for setCurrentIndex, so SetStatPeriodIdx
    // has to call PeriodChanged itself and does not reload twice.
    connect(cbStatPeriod, &QComboBox::activated, this, [this](int i) {
        FStatPeriodIdx = i;
        PeriodChanged();
    });
    Timer1.OnTimer = [this] { RefreshList(); };
    Timer1.Start();
    Timer2.OnTimer = [this] {
        // The first tick comes at the interval the timer started with; the longer one applies from
        // then on.
        Timer2.SetInterval(60000);
        ReloadStats();
    };
    Timer2.Start();
}

TStatsFr::~TStatsFr() {
    // The timers stop first so that no tick reaches a frame being torn down. The query is handed
    // over instead of being waited for here, and FQuery may be null.
    Timer1.Stop();
    Timer2.Stop();
    FreeThreadInBackground(std::move(FQuery));
}

// Called once the frame is built. Replaces the English texts by those of the language file, with
// the built-in text as the default: "sPeriod3" falls back to "7 days".
void TStatsFr::Init() {
    TranslateWindow(this, kSection);
    const TKxIniFile lang(GetLangFileName());
    for (int i = 0; i < TStatsFrLogic::kPeriodCount; ++i)
        cbStatPeriod->setItemText(
            i, DequoteLangValue(lang.ReadString(kSection, QStringLiteral("sPeriod%1").arg(i),
                                                QString::fromLatin1(TStatsFrLogic::kPeriods[i]))));
    QStringList heads;
    for (int i = 0; i < TStatsFrLogic::kColumnCount; ++i)
        heads << DequoteLangValue(lang.ReadString(kSection, QStringLiteral("sColumn%1").arg(i),
                                                  QString::fromLatin1(TStatsFrLogic::kColumns[i])));
    ListView1->setHeaderLabels(heads);
    RefreshList();
    {
        TBroadcastLock lock;
        C->SetLineCount(PlayerIni().BOutputs->Count());
    }
    // Comes last because it also refreshes the list, now that captions and headings are set.
    ApplyColors();
}

void TStatsFr::SetStatPeriodIdx(int index) {
    FStatPeriodIdx = TStatsFrLogic::ValidPeriod(index);
    cbStatPeriod->setCurrentIndex(FStatPeriodIdx);
    PeriodChanged();
}

void TStatsFr::SetOnButtonClick(std::function<void()> handler) {
    FOnButtonClick = std::move(handler);
    // An empty handler hides the button again.
    btOK->setVisible(bool(FOnButtonClick));
}

void TStatsFr::PeriodChanged() {
    FLogic.SetPeriod(FStatPeriodIdx, NowDateTime());
    if (!FLogic.HourStats) {
        // The database holds station time.
        const double shift = DateTimeFromQDateTime(GetStationNow()) - NowDateTime();
        FLogic.StatFrom += shift;
        FLogic.StatTo += shift;
    }
    ReloadStats();
}

void TStatsFr::ReloadStats() {
    if (FLogic.FFakeData) return;
    if (FLogic.HourStats) {
        ++FQueryGeneration; // a range still being read is not shown any more
        C->SetLineCount(1);
        FLogic.Reload(*PlayerIni().BOutputs, nullptr, NowDateTime());
        ShowPoints();
        return;
    }
    Tdm_stats* db = dm_stats();
    const QString file = db ? db->FileName() : QString();
    if (file.isEmpty()) {
        FLogic.Stats = {TStatsData{}};
        ShowPoints();
        return;
    }
    // The earlier query is let go, not waited for. Its result may still arrive, but carries an
    // older number than the one drawn next.
    FreeThreadInBackground(std::move(FQuery));
    const int generation = ++FQueryGeneration;
    // Becomes null when the frame is destroyed. The callback runs on the main thread, where
    // widgets are destroyed too, so the frame cannot vanish between the test and the call.
    QPointer<TStatsFr> self(this);
    FQuery = std::make_unique<TStatsQueryThrd>(
        file, Tdm_stats::CreateStatsSQL(FLogic.Resolution, FLogic.StatFrom, FLogic.StatTo),
        [self, generation](TStatsData data, QString error) {
            if (self) self->StatsArrived(generation, std::move(data), error);
        });
    FQuery->Start();
}

void TStatsFr::StatsArrived(int generation, TStatsData data, const QString& error) {
    // If query 4 is running and a new period starts query 5, the result of 4 is dropped here. The
    // test must come before FQuery is released, or a late result would release the newer query.
    if (generation != FQueryGeneration) return;
    FreeThreadInBackground(std::move(FQuery));
    if (!error.isEmpty()) ReportError(error);
    // The demo may have been switched on while the range was being read; its points must stay.
    // After an error the data that came with it is still shown.
    if (FLogic.FFakeData || FLogic.HourStats) return;
    FLogic.Stats = {std::move(data)};
    ShowPoints();
}

void TStatsFr::ShowPoints() {
    // Set before Scale, because Scale triggers the repaint that asks for this many points.
    C->ValueCount = int(FLogic.Points().size());
    Scale();
}

void TStatsFr::Scale() {
    const int maxY = TStatsFrLogic::ScaleMaxY(FLogic.Points());
    // With an unchanged maximum the points may still be new, so the chart has to be told to
    // repaint.
    if (maxY == C->MaxY())
        C->update();
    else
        C->SetMaxY(maxY);
}

void TStatsFr::RefreshList() {
    int sum = 0;
    const std::vector<TStatsFrLogic::TRow> rows = TStatsFrLogic::Rows(PlayerIni(), sum);
    // Remembers the top row and the selected row by index, since rows are matched to outputs by
    // position. With an empty list both are -1 and nothing is restored below.
    const int top = ListView1->indexOfTopLevelItem(ListView1->itemAt(0, 0));
    const int selected =
        ListView1->currentItem() ? ListView1->indexOfTopLevelItem(ListView1->currentItem()) : -1;
    // Surplus rows are removed from the end and the others reused, which avoids rebuilding the
    // list at each tick. takeTopLevelItem hands over ownership, hence the delete.
    while (ListView1->topLevelItemCount() > int(rows.size()))
        delete ListView1->takeTopLevelItem(ListView1->topLevelItemCount() - 1);
    const QPalette pal = ListView1->palette();
    for (int i = 0; i < int(rows.size()); ++i) {
        QTreeWidgetItem* it = ListView1->topLevelItem(i);
        // An item created with the list as its parent is appended to it and owned by it.
        if (!it) it = new QTreeWidgetItem(ListView1);
        const TStatsFrLogic::TRow& r = rows[size_t(i)];
        it->setText(0, r.Caption);
        it->setText(1, r.Status);
        it->setText(2, r.Listeners);
        it->setText(3, r.Peak);
        it->setText(4, r.Data);
        it->setText(5, QStringLiteral("•"));
        it->setForeground(1, r.State == TStatsFrLogic::TRow::sConnecting ? QBrush(Qt::red)
                             : r.State == TStatsFrLogic::TRow::sActive   ? QBrush(QColor(0, 128, 0))
                                                                         : pal.text());
        QFont dot = ListView1->font();
        dot.setPointSize(14);
        it->setFont(5, dot);
        it->setForeground(5, TStatsFrLogic::SeriesColor(i + 1, FDark));
    }
    if (top >= 0 && top < ListView1->topLevelItemCount())
        ListView1->scrollToItem(ListView1->topLevelItem(top), QAbstractItemView::PositionAtTop);
    if (selected >= 0 && selected < ListView1->topLevelItemCount())
        ListView1->setCurrentItem(ListView1->topLevelItem(selected));
    Label2->setText(Label10->text() + QStringLiteral("  ") + QString::number(sum));
    // The peak only ever rises here, and it is raised before its label is written so that the
    // label shows the new value.
    if (GetPeakListeners() < sum) SetPeakListeners(sum);
    SetTotalListeners(sum);
    lbtotalpeak->setText(Label3->text() + QStringLiteral("  ") + QString::number(GetPeakListeners()));
}

void TStatsFr::ShowDemoData() {
    // Otherwise the next tick would write real numbers over the demo's. Timer2 may go on, because
    // ReloadStats returns while FFakeData is set.
    Timer1.Stop();
    // Unsigned, so the generator wraps instead of overflowing; bits 16..18 are
    // the same as a wrapping signed generator would give.
    std::uint32_t seed = 12345;
    // The fixed seed gives the same curve each time. The first step yields 3554416254, whose bits
    // 16..18 are 4, so the first point is 54.
    const int peak = FLogic.FillDemo(NowDateTime(), [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) & 7u);
    });
    if (GetPeakListeners() < peak) SetPeakListeners(peak);
    const int last = FLogic.Points().back().L;
    C->SetLineCount(1);
    C->ValueCount = int(FLogic.Points().size());
    Label2->setText(Label10->text() + QStringLiteral("  ") + QString::number(last));
    lbtotalpeak->setText(Label3->text() + QStringLiteral("  ") + QString::number(GetPeakListeners()));
    if (QTreeWidgetItem* it = ListView1->topLevelItem(0)) {
        it->setText(2, QString::number(last));
        it->setText(3, QString::number(peak));
    }
    // Demo peaks lie between 50 and 57, so 120 % is 60 to 68 and the axis ends at 75.
    Scale();
}

void TStatsFr::ApplyColors() {
    const QColor panel = palette().color(QPalette::Window);
    C->Color = panel;
    // Set before the repaint and the list refresh below, as both the chart's series colour and the
    // list's dots depend on it.
    FDark = ColorLuminance(ToTColor(panel)) <= 100;
    if (!FDark) {
        C->SetBackColor(ToQColor(16711422));
        C->SetLineColor(ToQColor(15132390));
        C->SetFrameColor(ToQColor(1973790));
    } else {
        C->SetBackColor(ToQColor(921102));
        C->SetLineColor(ToQColor(4605510));
        C->SetFrameColor(QColor(128, 128, 128));
        C->FontColor = ToQColor(13421772);
    }
    C->update();
    RefreshList();
}

void TStatsFr::LayoutList() {
    // Half of the panel, but at least 80 pixels: a height of 500 gives 250, a height of 120 gives
    // 80. The chart takes what is left.
    ListView1->setFixedHeight(std::max(80, Panel1->height() / 2));
}

bool TStatsFr::eventFilter(QObject* watched, QEvent* e) {
    // Only watches the resize; the event still goes on to Panel1 so that its layout works as
    // usual.
    if (watched == Panel1 && e->type() == QEvent::Resize) LayoutList();
    return QFrame::eventFilter(watched, e);
}

// ---------------------------------------------------------------- STATS tabs

TStatsTabRegistration::TStatsTabRegistration() {
    // Keeps the builder that was registered before, and the destructor puts it back. Nested
    // registrations therefore have to end in reverse order. The frame is a child of the page,
    // which deletes it.
    FOld = RegisterZoneFrameBuilder(tkSTATS, [](const TZoneBuildArgs& a) -> QWidget* {
        auto* f = new TStatsFr(a.Page);
        f->Init();
        return f;
    });
}

TStatsTabRegistration::~TStatsTabRegistration() {
    RegisterZoneFrameBuilder(tkSTATS, std::move(FOld));
}

} // namespace kx
