#pragma once
// The listener-statistics frame: a line chart of the listeners over a
// chosen period (the live last hour from the outputs' histories, or hourly
// and daily averages from the statistics database), the list of the stream
// outputs with their state, listeners, peak and data sent, and the total and
// peak-total lines. Shown in the statistics window and in STATS tabs.
//
// TStatsFrLogic holds what the frame computes (periods, live hour, scale,
// chart values and labels, list rows) without a display; TStatsFr shows it.
// Main thread only.

#include "broadcast/ov_stats.h"
#include "mainwindow/ov_zoneframes.h"
#include "toolkit/kx_datetime.h"
#include "toolkit/kx_threads.h"
#include "toolkit/kx_timer.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QFrame>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace kx {

class TBroadcastOutputs;
class TBroadcastSettings;
class TKxChart;

class TStatsFrLogic {
public:
    static constexpr int kPeriodCount = 8;
    static constexpr int kColumnCount = 6;
    static const char* const kPeriods[kPeriodCount];
    static const char* const kColumns[kColumnCount];
    // Hours back from now of periods 1 to 7.
    static const int kPeriodHours[kPeriodCount];

    TDateTime StatFrom = 0, StatTo = 0;
    bool HourStats = false;
    TStatsResolution Resolution = srDay;
    // Always one series.
    std::vector<TStatsData> Stats{TStatsData{}};
    bool FFakeData = false;

    // A period index outside the list becomes 0.
    static int ValidPeriod(int index);
    // The period's range ending at now; HourStats for index 0.
    void SetPeriod(int index, TDateTime now);
    // The points again: the live hour (outputs read under the broadcast
    // lock, live: computer time) or the database's rows for the range.
    // Nothing while demonstration data is shown.
    void Reload(const TBroadcastOutputs& outputs, Tdm_stats* db, TDateTime live);

    // The 60 points of the hour ending at now, summed over the outputs'
    // histories, each listener source once (−1: no output has a sample for
    // that minute). The caller holds the broadcast lock.
    static TStatsData LiveHour(const TBroadcastOutputs& outputs, TDateTime now);
    // The chart's top value for the points: 20 % above the highest, up to a
    // multiple of 25 above that, at least 10.
    static int ScaleMaxY(const TStatsData& points);
    const TStatsData& Points() const { return Stats.front(); }
    int Value(int line, int index) const;
    QString Label(int index) const;
    static QColor SeriesColor(int line, bool dark);

    // Demonstration data: 40 points of 50 + random(0…7) labelled with the
    // times of now − 39 … now minutes; returns the highest.
    int FillDemo(TDateTime now, const std::function<int()>& random0to7);

    // One row of the outputs' list.
    struct TRow {
        QString Caption, Status, Listeners, Peak, Data;
        enum TState { sNormal, sConnecting, sActive } State = sNormal;
    };
    // The rows of every output (statuses refreshed) and the sum of their
    // listeners, each listener source once. Takes the broadcast lock.
    static std::vector<TRow> Rows(TBroadcastSettings& settings, int& sum);
};

class TStatsFr : public QFrame, public IStatsTabFrame {
    Q_OBJECT
public:
    explicit TStatsFr(QWidget* parent = nullptr);
    ~TStatsFr() override;

    // Translates, reads the period and column texts, fills the list, sets
    // the chart's line count and colours.
    void Init();
    // IStatsTabFrame
    int StatPeriodIdx() const override { return FStatPeriodIdx; }
    void SetStatPeriodIdx(int index) override;
    // The OK button is shown only with a handler.
    void SetOnButtonClick(std::function<void()> handler);
    // The list refresh (Timer1) and reload (Timer2). A range of the
    // database is read on a worker thread; its points replace the chart's
    // when they arrive (QueryRunning meanwhile).
    void RefreshList();
    void ReloadStats();
    bool QueryRunning() const { return FQuery != nullptr; }
    // Ctrl+Alt+F in the statistics window.
    void ShowDemoData();
    // The colours for the chart colour's luminance (dark below 101).
    void ApplyColors();
    bool Dark() const { return FDark; }

    TStatsFrLogic& Logic() { return FLogic; }

    QFrame *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr;
    QComboBox* cbStatPeriod = nullptr;
    TKxChart* C = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QLabel *Label10 = nullptr, *Label3 = nullptr, *Label2 = nullptr, *lbtotalpeak = nullptr;
    QPushButton* btOK = nullptr;
    QMenu* PopupMenu1 = nullptr;
    TTimer Timer1{1000, false}, Timer2{100, false};

protected:
    // The list takes half of Panel1's height, at least 80 pixels.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void PeriodChanged();
    void ShowPoints();
    void Scale();
    void StatsArrived(int generation, TStatsData data, const QString& error);
    void LayoutList();
    TStatsFrLogic FLogic;
    int FStatPeriodIdx = 0;
    bool FDark = false;
    std::function<void()> FOnButtonClick;
    std::unique_ptr<TThread> FQuery;
    int FQueryGeneration = 0;
};

// Registers the STATS tab's frame builder for the life of the object.
class TStatsTabRegistration {
public:
    TStatsTabRegistration();
    ~TStatsTabRegistration();
    TStatsTabRegistration(const TStatsTabRegistration&) = delete;
    TStatsTabRegistration& operator=(const TStatsTabRegistration&) = delete;

private:
    TZoneFrameBuilder FOld;
};

} // namespace kx
