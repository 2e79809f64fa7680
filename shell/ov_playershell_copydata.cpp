// The copy-data records other programs hand to the main window, and the
// track editor's request for its next file.
#include "shell/ov_playershell.h"

#include "audio/AudioEngine.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_messages.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_schedule.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_settypes.h"
#include "playout/frm_songrequest.h"
#include "foundation/ov_copydata.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"

#include <cmath>

namespace kx {

namespace {

// A record acts only with its exact code and size.
constexpr struct {
    uint32_t Code;
    int Size;
} kAcceptedRecords[] = {
    {CD_CROSSFADE_RESULT, TCrossfadeResultRecord::Size}, {CD_ADS_SCHEDULE, TPathRecord::Size},
    {CD_LIBRARY_UPDATE, TLibraryUpdateRecord::Size},     {CD_NEW_EVENT_FILE, TPathRecord::Size},
    {CD_SONG_REQUEST, TSongRequestRecord::Size},
};

bool IsAcceptedRecord(uint32_t code, qsizetype size) {
    for (const auto& r : kAcceptedRecords)
        if (r.Code == code && r.Size == size) return true;
    return false;
}

int32_t TimeOrUnset(int32_t ms) {
    return ms >= 1 ? ms : -1;
}

// A path from another program: Windows separators are read as "/", a path
// beginning with one backslash lies in the data folder; it must lie in the
// data folder or a media folder.
bool OutsidePath(const QString& recordPath, const char* what, QString& path) {
    path = ResolveDataPath(recordPath);
    path.replace(u'\\', u'/');
    if (CheckRemotePath(path, false)) return true;
    AddLogEntry(QStringLiteral("%1 refused: the path lies outside the data and media folders")
                    .arg(QLatin1String(what)),
                lkError, recordPath);
    return false;
}

} // namespace

int32_t TPlayerShell::WMCopyData(const ipc::TIpcMessage& message) {
    if (!IsAcceptedRecord(message.DwData, message.Data.size())) return 0;
    // The message layer hands over a buffer of our own.
    const QByteArray bytes = message.Data;
    switch (message.DwData) {
    case CD_CROSSFADE_RESULT:
        ApplyCrossfadeResult(*TCrossfadeResultRecord::Read(bytes));
        return 0;
    case CD_ADS_SCHEDULE: {
        QString path;
        if (!OutsidePath(TPathRecord::Read(bytes)->Path, "Advertisement schedule", path)) return 0;
        Scheduler().UpdateSpotplanEvents(path);
        return 0;
    }
    case CD_LIBRARY_UPDATE:
        return ScheduleLibraryUpdate(*TLibraryUpdateRecord::Read(bytes)) ? 1 : 0;
    case CD_NEW_EVENT_FILE: {
        QString path;
        if (!OutsidePath(TPathRecord::Read(bytes)->Path, "File for a new event", path)) return 0;
        Scheduler().SetPendingEventFile(path);
        Scheduler().AddEventClick();
        Window().BringToFront();
        return 0;
    }
    case CD_SONG_REQUEST:
        return AddSongRequest(*TSongRequestRecord::Read(bytes)) ? 1 : 0;
    default:
        return 0;
    }
}

// The request waits in the list (answered 1) or is refused with its reason
// in the log (answered 0).
bool TPlayerShell::AddSongRequest(const TSongRequestRecord& record) {
    const QString why = TSongRequest::Add({record.Path, record.Message, Clock().Ticks()});
    if (why.isEmpty()) return true;
    // The name came from outside: no control character reaches the log.
    AddLogEntry(QStringLiteral("Song request refused: %1").arg(why), lkError,
                TSongRequest::CleanMessage(record.Path));
    return false;
}

bool TPlayerShell::ScheduleLibraryUpdate(const TLibraryUpdateRecord& record) {
    const QString cmd = record.Command.trimmed();
    // Any other command would let a local program schedule whatever it likes.
    if (ClassifyCommand(cmd) != cmdMakeLibrary) {
        AddLogEntry(QStringLiteral("Library update refused: not a library update command"), lkError, cmd);
        return false;
    }
    auto event = std::make_unique<TSchedule>();
    event->Time = record.StartTime;
    event->UseDaysOfWeek = true;
    event->Days = record.Days;
    event->TaskName = QStringLiteral("LibraryUpdate-%1").arg(LibraryUpdateTaskFile(cmd));
    event->FileName = cmd;
    return Scheduler().AppendEvent(std::move(event));
}

void TPlayerShell::ApplyCrossfadeResult(const TCrossfadeResultRecord& r) {
    TKxListModel* lv = LV();
    // A count the record cannot hold changes nothing.
    const int count = r.Count >= 1 && r.Count <= TCrossfadeResultRecord::SlotCount ? r.Count : 0;
    if (lv && FPL && count > 0) {
        QString names[TCrossfadeResultRecord::SlotCount];
        for (int s = 0; s < count; ++s)
            names[s] = r.Slots[size_t(s)].FileName.trimmed();
        for (int j = 0; j <= lv->Count() - count; ++j) {
            bool match = true;
            for (int s = 0; s < count && match; ++s)
                match = lv->_items.Get(j + s)->SubItems[5] == names[s];
            if (!match) continue;
            for (int s = 0; s < count && j + s < lv->Count(); ++s) {
                const int k = j + s;
                PVItem row = lv->_items.Get(k);
                if (row->SubItems[5].compare(names[s], Qt::CaseInsensitive) != 0) continue;
                const TCrossfadeSlot& slot = r.Slots[size_t(s)];
                row->CueIn = TimeOrUnset(slot.CueIn);
                row->FadeIn = TimeOrUnset(slot.FadeIn);
                row->FadeOut = TimeOrUnset(slot.FadeOut);
                row->CueOut = TimeOrUnset(slot.CueOut);
                row->Mix = TimeOrUnset(slot.Mix);
                row->Level = slot.Level;
                row->CheckedIntro = false;
                FPL->UpdateNum(unfNoUpdDupes);
                if (lv == LVM() && k == lv->iMarked()) ApplyToPlayingSource(*row);
            }
        }
    }
    WakeInfoReader();
    RepaintList(lv);
}

// The playing row's new fade-out, mix and cue-out take effect on the source
// that plays it now.
void TPlayerShell::ApplyToPlayingSource(const TVirtualItem& row) {
    TAudioEngine* a = FEngine ? FEngine->Stack().A() : nullptr;
    if (!a) return;
    float fade = float(row.FadeOut);
    float mix = float(row.Mix);
    // An unset cue-out leaves the source's own end cut as it is.
    if (row.CueOut >= 1) a->SetEndSec(double(a->SongLen() - row.CueOut) / 1000.0);
    if (SettingsModuleReady()) {
        // The item's own category carries the row's fade and mix from now on;
        // a profile without one gets it made rather than the values dropped.
        TFileTypesArray& types = *Profile().FileTypes;
        if (!types.HasCF()) types.Init();
        TPlFileType& item = types.GetItem(kCustomCategoryIndex);
        item.FadeOut = std::max(0.0f, fade / 1000.0f);
        item.Mix = std::max(0.0f, mix / 1000.0f);
        // A value the record sets becomes the item's own, as for a row that
        // started with it, and the playing item takes its own category: each
        // later recount of its mix and fade times (the next-track display
        // does one) would otherwise bring back its former category's.
        if (row.FadeOut >= 1) {
            item.IsFadeOut = true;
            item.FICFadeOut = true;
            item.StartFadeoutOnMix = false;
        }
        if (row.Mix >= 1) {
            item.IsMix = true;
            item.FICMix = true;
        }
        if (FPL && (row.FadeOut >= 1 || row.Mix >= 1)) FPL->SetCurFileType(kCustomCategoryIndex);
    }
    const float cut = float(a->SongLen() - a->RealSongLen());
    fade = std::max(0.0f, fade - cut);
    mix = std::max(0.0f, mix - cut);
    a->SetTimeLabels(1, mix);
    a->SetFadeOut(int(std::trunc(fade)));
    Window().SetNowPlayingFadeMix(int(std::trunc(fade)), int(std::trunc(mix)));
}

// ---------------------------------------------------------------- the track editor's next file

void TPlayerShell::WMCuebenchStep(int32_t wParam, int32_t lParam) {
    bool handedOver = false;
    TKxListModel* lv = LV();
    const int selected = lv ? lv->FirstSelected() : -1;
    if (lv && FPL && selected >= 0 && wParam != 0) {
        FPL->UpdateTrackByFN(lv->_items.Get(selected)->SubItems[5]);
        int index = selected + wParam;
        auto inside = [&] { return index >= 0 && index < lv->Count(); };
        while (inside() && IsSpecialItem(lv->_items.Get(index)->SubItems[5]))
            index += wParam;
        if (inside()) {
            // A name that leaves no room for the terminating zero is not sent.
            const QString file = lv->_items.Get(index)->SubItems[5];
            const QByteArray record =
                file.size() < TPathRecord::MaxChars ? TCuebenchFileRecord{file}.Write() : QByteArray();
            if (!record.isEmpty()) {
                // Once sent, the file counts as handed over even when the send
                // failed or timed out: a slow editor may still take the record,
                // and a "no file" after it would contradict it.
                int32_t result = 0;
                if (FEndpoint)
                    FEndpoint->SendCopyData(lParam, EndpointId(), CD_CUEBENCH_FILE, record, kCuebenchSendMs,
                                            &result);
                handedOver = true;
                lv->ClearSelectionFast();
                lv->SelectOnly(index);
            }
        }
    }
    if (lv) RepaintList(lv);
    if (!handedOver) {
        if (FEndpoint)
            FEndpoint->Post(lParam, WM_CUEBENCH_NOFILE, 0, 0);
        else
            ipc::PostDirect(lParam, WM_CUEBENCH_NOFILE, 0, 0);
    }
}

} // namespace kx
