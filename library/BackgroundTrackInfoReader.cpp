#include "library/BackgroundTrackInfoReader.h"

#include "foundation/ov_errorreport.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace kx {

namespace {

std::unique_ptr<TThrdBackgroundTrackInfoReader> gReader; // main thread only
std::atomic<int> gPendingChanges{0};
std::atomic<bool> gBusy{false};
std::atomic<int> gShownIndex{0};

// The values a row keeps over a store: the operator or the playout may have
// changed them while the thread was reading.
void KeepRowValues(TVirtualItemData& to, const TVirtualItemData& row) {
    to.SubItems[0] = row.SubItems[0];
    to.SubItems[14] = row.SubItems[14];
    to.ImageIndex = row.ImageIndex;
    to.Mark1 = row.Mark1;
    to.Mark3 = row.Mark3;
    to.Flags = row.Flags;
    to.StrmID = row.StrmID;
    to.PData = row.PData;
    to.TempStartTime = row.TempStartTime;
    to.Expires = row.Expires;
    to.DTMFExit = row.DTMFExit;
}

// The row is still what was read: apart from the values it keeps anyway,
// nothing changed. A row freed and another made at the same address fails
// this, so a result never lands on a row it was not read for.
bool RowUnchanged(const TVirtualItemData& now, const TVirtualItemData& picked) {
    TVirtualItemData a = now;
    KeepRowValues(a, picked);
    return a == picked;
}

void Report(const std::exception& e) {
    ReportError(QStringLiteral("Background track reader: ") + QString::fromUtf8(e.what()));
}

} // namespace

TThrdBackgroundTrackInfoReader::TThrdBackgroundTrackInfoReader(TBackgroundReaderHost host)
    : TThread("BgTrackInfo"), FHost(std::move(host)) {}

TThrdBackgroundTrackInfoReader::~TThrdBackgroundTrackInfoReader() {
    Terminate();
    WaitFor();
}

void TThrdBackgroundTrackInfoReader::Signal() {
    {
        std::lock_guard lock(FEventLock);
        FSignalled = true;
    }
    FEvent.notify_one();
}

void TThrdBackgroundTrackInfoReader::TerminatedSet() {
    Signal();
}

bool TThrdBackgroundTrackInfoReader::WaitForEvent() {
    std::unique_lock lock(FEventLock);
    FEvent.wait(lock, [this] { return FSignalled || Terminated(); });
    FSignalled = false;
    return !Terminated();
}

void TThrdBackgroundTrackInfoReader::Pick(TData1& d) {
    if (Terminated()) return;
    try {
        d.StoredLV = FHost.ShownList ? FHost.ShownList() : nullptr;
        d.Cnt = d.StoredLV ? d.StoredLV->Count() : 0;
        gBusy = false;
        // A change since the last pick restarts the search from the top.
        int pending = gPendingChanges.load();
        while (pending > 0 && !gPendingChanges.compare_exchange_weak(pending, pending - 1)) {
        }
        if (pending > 0) d.St = 0;
        for (int i = std::max(0, d.St); i < d.Cnt; ++i) {
            const PVItem row = d.StoredLV->_items[i];
            if (row->CheckedIntro) continue;
            d.Idx = i;
            d.P = row;
            d.LI = *row;
            d.Picked = *row;
            d.St = i + 1;
            TKxListModel* playing = FHost.PlayingList ? FHost.PlayingList() : nullptr;
            d.CurrentTrack = playing == d.StoredLV && d.StoredLV->iMarked() == i;
            d.CurrentFN = FHost.CurrentFileName ? FHost.CurrentFileName() : QString();
            gShownIndex = i;
            gBusy = true;
            d.B = true;
            break;
        }
        if (d.NeedVisibleIdx && d.StoredLV) {
            d.StoredLV->GetVisibleItemIndexes(d.FirstVis, d.LastVis);
            d.NeedVisibleIdx = false;
        }
    } catch (const std::exception& e) {
        Report(e);
    }
}

void TThrdBackgroundTrackInfoReader::Store(TData1& d) {
    if (Terminated()) return; // a half-read row is never stored
    try {
        TKxListModel* shown = FHost.ShownList ? FHost.ShownList() : nullptr;
        const bool valid = shown == d.StoredLV && shown && shown->Count() == d.Cnt && d.Idx < d.Cnt &&
                           shown->_items[d.Idx] == d.P && RowUnchanged(*d.P, d.Picked);
        if (!valid) {
            d.StopProcessing = true;
            return;
        }
        TVirtualItemData result = d.LI;
        KeepRowValues(result, *d.P);
        static_cast<TVirtualItemData&>(*d.P) = result;
        if (d.NeedRepaint) {
            if (FHost.RepaintRow)
                FHost.RepaintRow(shown, d.Idx);
            else if (shown->OnChange)
                shown->OnChange(shown, d.Idx, TKxItemChange::ctText);
        }
    } catch (const std::exception& e) {
        Report(e);
    }
}

void TThrdBackgroundTrackInfoReader::Execute() {
    // Lower priority than the interface: a larger nice value for this thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    while (WaitForEvent()) {
        RunInMainThread([this] {
            if (!Terminated()) TitleFmt = FHost.TitleFormat ? FHost.TitleFormat() : QString();
        });
        TData1 d;
        if (FHost.BeginRun) FHost.BeginRun();
        for (;;) {
            d.B = false;
            if (!Terminated()) RunInMainThread([&] { Pick(d); });
            if (!d.B) break;
            d.NeedRepaint = false;
            bool filled = false;
            if (!Terminated()) {
                try {
                    d.NeedRepaint =
                        FHost.FillItem && FHost.FillItem(d.LI, TitleFmt, d.CurrentTrack, d.CurrentFN) == 2;
                    filled = true;
                } catch (const std::exception& e) {
                    Report(e);
                }
            }
            if (filled && !Terminated()) RunInMainThread([&] { Store(d); });
            if (FHost.StepPauseUs > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(FHost.StepPauseUs));
            if (Terminated() || d.StopProcessing) break;
        }
        gBusy = false;
        if (d.StopProcessing && !Terminated()) Signal();
    }
    gBusy = false;
}

void StartBackgroundInfoReader(TBackgroundReaderHost host) {
    if (gReader) return;
    gPendingChanges = 0;
    gReader = std::make_unique<TThrdBackgroundTrackInfoReader>(std::move(host));
    gReader->Start();
}

void WakeBackgroundInfoReader() {
    if (!gReader) return;
    gReader->Signal();
    ++gPendingChanges;
}

void StopBackgroundInfoReader() {
    if (!gReader) return;
    gReader->Terminate();
    gReader->WaitFor();
    gReader.reset();
    gBusy = false;
}

bool BackgroundInfoReaderRunning() {
    return gReader != nullptr;
}

QString BackgroundReaderProgressText(int itemCount) {
    if (!gBusy || itemCount <= 0) return {};
    return QStringLiteral(" [...%1%]").arg(std::min(99, int(int64_t(gShownIndex.load()) * 100 / itemCount)));
}

} // namespace kx
