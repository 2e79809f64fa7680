// The scheduler engine: construction, the event list and module state, the
// timers, the DTMF checker, the playout hooks and the memory of the last
// start of every event.
#include "scheduler/ov_scheduler.h"

#include "audio/AudioEngine.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_settings.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "scheduler/thrd_weather.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_safefile.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_threads.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace kx {

// ---------------------------------------------------------------- main player

bool TPlayoutMainPlayer::IsPlaying() const {
    return FEngine.Stack().EngineState() == esPlay;
}

bool TPlayoutMainPlayer::ListRanOut() const {
    return FEngine.ListRanOut();
}

bool TPlayoutMainPlayer::IsPaused() const {
    return FEngine.Stack().EngineState() == esPause;
}

int64_t TPlayoutMainPlayer::RemainingMs() const {
    const TAudioEngine* a = FEngine.Stack().A();
    // Length minus position of player A, or 0 when there is no player A. A caller can't tell that
    // 0 from a track at its end.
    return a ? a->RealSongLen() - a->GetSongPos() : 0;
}

float TPlayoutMainPlayer::HandOverMs() const {
    const TAudioEngine* a = FEngine.Stack().A();
    return a ? a->GetTimeLabels(1) : 0;
}

int64_t TPlayoutMainPlayer::NextTrackDurationMs() const {
    TKxListModel* list = nullptr;
    bool fromQueue = false;
    // The call also sets list, as the next track may come from a different list than the current
    // one. The index means something only together with that list, so both are checked before the
    // row is read.
    const int next = FEngine.Playlist().GetNextTrackIndex(1, true, list, fromQueue);
    if (!list || next < 0 || next >= list->Count()) return 0;
    return list->_items.Get(next)->Duration;
}

bool TPlayoutMainPlayer::Shuffle() const {
    return FEngine.Shuffle();
}

void TPlayoutMainPlayer::ActionPlay() {
    FEngine.ActionPlay();
}

void TPlayoutMainPlayer::ActionNext() {
    FEngine.ActionNext();
}

// ---------------------------------------------------------------- construction

TSchedulerEngine::TSchedulerEngine(ISchedulerHost& host, TPlaylist& playlist, TPlayoutEngine& playout,
                                   ICommandInterpreter& commands, TSchedulerNeighbours neighbours)
    : FHost(host), FPL(playlist), FPlayout(&playout),
      FOwnedPlayer(std::make_unique<TPlayoutMainPlayer>(playout)), FPlayer(*FOwnedPlayer),
      FCommands(commands), FN(neighbours) {
    Init();
    // The hooks are set last, when Init has created the timers and loaded the start memory, so
    // playout never calls into a half-built engine.
    playout.SetSchedulerHooks(this);
}

TSchedulerEngine::TSchedulerEngine(ISchedulerHost& host, TPlaylist& playlist, IMainPlayer& player,
                                   ICommandInterpreter& commands, TSchedulerNeighbours neighbours)
    : FHost(host), FPL(playlist), FPlayer(player), FCommands(commands), FN(neighbours) {
    Init();
}

void TSchedulerEngine::Init() {
    FAlive = std::make_shared<bool>(true);
    FWeather = TWeatherService::Parse(QString::fromLatin1(kDefaultWeatherService));
    // Created switched off; ApplyScheduleSwitch turns it on once the host's switch is anything but
    // Off. The queue timer below starts at once.
    FSchedulerTimer = std::make_unique<TTimer>(kSchedulerTimerMs, false);
    // With no event, and with no scheduled or expiring row, the passes come
    // with the clock's second (and wake nothing of their own); otherwise at
    // their own rates.
    FSchedulerTimer->OnTimer = [this] {
        RunSchedulerPass();
        const int64_t interval = EventCount() > 0 ? kSchedulerTimerMs : 1000;
        // The pass itself may have switched the timer off, in which case its interval is left
        // alone. Comparing first avoids setting the same interval again after each pass.
        if (FSchedulerTimer->Enabled() && FSchedulerTimer->Interval() != interval)
            FSchedulerTimer->SetInterval(interval);
    };
    FCheckQueueTimer = std::make_unique<TTimer>(kSchedulerCheckQueueMs, false);
    FCheckQueueTimer->OnTimer = [this] {
        SchedulerCheckQueueTimer();
        const TScheduleCheckData& d = FPL.ScheduleCheckData();
        const int64_t interval = d.HasScheduledTracks || d.HasExpirationTracks ? kSchedulerCheckQueueMs : 1000;
        if (FCheckQueueTimer->Enabled() && FCheckQueueTimer->Interval() != interval)
            FCheckQueueTimer->SetInterval(interval);
    };
    FCheckQueueTimer->SetEnabled(true);
    // This hook is stored outside the engine and could be called after it has gone. It therefore
    // holds only a weak pointer to FAlive and does nothing once that can't be locked.
    AudioEngineHooks().OnStop = [alive = std::weak_ptr<bool>(FAlive), this] {
        if (alive.lock()) DeleteGetfileFilesHook();
    };
    // Without a data folder the name stays empty. Loading and saving then return early, and the
    // starts are remembered only while the program runs.
    FStartMemoryFile =
        DataFolder().isEmpty() ? QString() : DataFolder() + QStringLiteral("Profile/resumeevents.ini");
    LoadStartMemory();
}

TSchedulerEngine::~TSchedulerEngine() {
    // Shutdown comes first, so the timers are stopped and the command threads have had their time
    // to finish while the events still exist. The hooks are detached next, and only then are the
    // events released.
    Shutdown();
    if (FPlayout) FPlayout->SetSchedulerHooks(nullptr);
    AudioEngineHooks().OnStop = nullptr;
    *FAlive = false;
    // Events go from the front, one by one.
    while (!FEvents.empty())
        FEvents.erase(FEvents.begin());
    FGroupNames.clear();
    FPendingGetfile.clear();
    FCurrentEventTitle.clear();
    FCurrentScheduleFile.clear();
}

void TSchedulerEngine::Shutdown() {
    FSchedulerTimer->SetEnabled(false);
    FCheckQueueTimer->SetEnabled(false);
    // All threads are told to terminate before the wait begins, so they wind down side by side and
    // share the one limit of 30 seconds.
    for (auto& t : FCommandThreads)
        if (t) t->Terminate();
    WaitForCommandThreads(30000);
    if (FStartMemoryDirty) SaveStartMemory();
}

// ---------------------------------------------------------------- event list

TSchedule* TSchedulerEngine::Event(int index) const {
    // An index out of range gives null, not an error. Lookups that return -1 for "not found" can
    // therefore be passed straight in, as EventOfStart does.
    return index >= 0 && index < EventCount() ? FEvents[size_t(index)].get() : nullptr;
}

int TSchedulerEngine::IndexOfEvent(const TSchedule* event) const {
    if (!event) return -1;
    for (int i = 0; i < EventCount(); ++i)
        if (FEvents[size_t(i)].get() == event) return i;
    return -1;
}

int TSchedulerEngine::IndexOfId(const QString& id) const {
    if (id.isEmpty()) return -1;
    for (int i = 0; i < EventCount(); ++i)
        if (FEvents[size_t(i)]->Id == id) return i;
    return -1;
}

// Takes ownership and returns the new index, or -1 for null. The list display is not rebuilt here.
int TSchedulerEngine::AddEvent(std::unique_ptr<TSchedule> event) {
    if (!event) return -1;
    // Ids must be unique because the start memory and EventOfStart find events by them. A free Id
    // is kept, so starts saved in an earlier run still match; an empty or taken one is replaced
    // until it is free. This must run before the push_back, or the event would find its own Id in
    // the list.
    while (event->Id.isEmpty() || IndexOfId(event->Id) >= 0)
        event->Id = RandomLetters(20);
    FEvents.push_back(std::move(event));
    // the passes go back to their own rate at once
    if (FSchedulerTimer && FSchedulerTimer->Enabled() && FSchedulerTimer->Interval() != kSchedulerTimerMs)
        FSchedulerTimer->SetInterval(kSchedulerTimerMs);
    return EventCount() - 1;
}

void TSchedulerEngine::DeleteEvent(int index) {
    if (index < 0 || index >= EventCount()) return;
    // The cache is keyed by the event's address, so the entry has to go while that address still
    // belongs to this event.
    FHoursCache.Forget(FEvents[size_t(index)].get());
    FEvents.erase(FEvents.begin() + index);
    // Counts changes that can alter the index of an existing event: deleting, reordering and
    // clearing. AddEvent leaves it alone, as an event added at the end moves no other.
    ++FListGeneration;
}

void TSchedulerEngine::ReorderEvents(const std::vector<TSchedule*>& order) {
    std::unordered_map<const TSchedule*, size_t> at;
    for (size_t i = 0; i < FEvents.size(); ++i)
        at.emplace(FEvents[i].get(), i);
    std::vector<std::unique_ptr<TSchedule>> out;
    out.reserve(FEvents.size());
    for (TSchedule* e : order) {
        const auto it = at.find(e);
        // Unknown pointers are ignored, and so are repeated ones, whose slot is already empty
        // after the first move. Events left out of order follow in their old sequence, so none is
        // lost: A, B, C with the order C, A, C becomes C, A, B.
        if (it != at.end() && FEvents[it->second]) out.push_back(std::move(FEvents[it->second]));
    }
    for (auto& e : FEvents)
        if (e) out.push_back(std::move(e));
    FEvents = std::move(out);
    ++FListGeneration;
}

void TSchedulerEngine::ClearEventList() {
    FEvents.clear();
    FHoursCache.Clear();
    ++FListGeneration;
    UpdateScheduleList();
}

TSchedule* TSchedulerEngine::EventOfStart(int32_t eventId) const {
    const auto it = FStartEvents.find(eventId);
    if (it == FStartEvents.end()) return nullptr;
    // The start is tied to the event's Id, not to a pointer or index, so it still resolves after
    // reordering and gives null once the event has been deleted.
    return Event(IndexOfId(it->second));
}

void TSchedulerEngine::Log(const QString& text, int kind, const QString& extra) {
    AddLogEntry(text, kind, extra);
}

double TSchedulerEngine::StationNow() const {
    return TStationClock::Now(TimeZoneOffsetSeconds()).Wall;
}

double TSchedulerEngine::UtcNowDays() {
    return WallMsToDays(Clock().WallMs());
}

// ---------------------------------------------------------------- DTMF checker

bool TSchedulerEngine::UpdateDTMFChecker() {
    // One event with DTMFOn is enough, whether or not it is enabled. The answer is stored and
    // returned even when there is no checker to control.
    FScheduleUsesDTMF = std::any_of(FEvents.begin(), FEvents.end(), [](const auto& e) { return e->DTMFOn; });
    if (!FN.Dtmf) return FScheduleUsesDTMF;
    if (!FScheduleUsesDTMF) {
        FN.Dtmf->Stop(false);
    } else if (!FN.Dtmf->IsRunning()) {
        // Reached only when the checker isn't running. One that runs is left as it is, so a
        // changed source or address takes effect only after it has been stopped.
        const int source = SettingsModuleReady() ? int(PlayerIni().DTMFSource) : 0;
        const QString url = SettingsModuleReady() ? QString(PlayerIni().DTMFUrl) : QString();
        FN.Dtmf->Start(source, url);
    }
    return FScheduleUsesDTMF;
}

void TSchedulerEngine::StopDTMFChecker() {
    if (FN.Dtmf) FN.Dtmf->Stop(false);
}

// ---------------------------------------------------------------- timers and hooks

void TSchedulerEngine::ApplyScheduleSwitch() {
    FSchedulerTimer->SetEnabled(FHost.ScheduleSwitch() != TScheduleSwitch::Off);
}

void TSchedulerEngine::SetCheckQueueEnabled(bool enabled) {
    FCheckQueueTimer->SetEnabled(enabled);
}

void TSchedulerEngine::MarkGetfileForDeletion(const QString& fileName) {
    // Every entry with this name, ignoring case, is flagged as played. Nothing is deleted here.
    for (auto& [name, played] : FPendingGetfile)
        if (name.compare(fileName, Qt::CaseInsensitive) == 0) played = true;
}

// ---------------------------------------------------------------- start memory

void TSchedulerEngine::SetStartMemoryFile(const QString& fileName) {
    FStartMemoryFile = fileName;
    // LoadStartMemory only adds to the map, so the entries of the previous file must be cleared
    // first.
    FStartMemory.clear();
    LoadStartMemory();
}

namespace {
const QString kStartSection = QStringLiteral("LastStarts");

// The memory is written after every pass that started something: it is
// replaced atomically (a crashed program finds the old or the new file), but
// without waiting for the disk, which a pass must not do.
void ReplaceFileQuickly(const QString& fileName, const QByteArray& bytes) {
    // The temporary file lies beside the target, because a rename replaces a file in one step only
    // within the same file system.
    const QString tmp = fileName + QStringLiteral(".tmp");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw EFileStreamError(QStringLiteral("%1: %2").arg(tmp, f.errorString()));
    f.close();
    if (::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(fileName).constData()) != 0) {
        // errno is copied at once, since removing the temporary file could overwrite it before the
        // message is built.
        const int e = errno;
        QFile::remove(tmp);
        throw EFileStreamError(
            QStringLiteral("%1: %2").arg(fileName, QString::fromLocal8Bit(std::strerror(e))));
    }
}

constexpr int64_t kStartMemoryKeepMs = 2 * 86400000LL;
// A repeated hour (daylight saving ends) is at most this long.
constexpr int64_t kRepeatedSpanSec = 2 * 3600;
} // namespace

void TSchedulerEngine::LoadStartMemory() {
    if (FStartMemoryFile.isEmpty() || !QFileInfo::exists(FStartMemoryFile)) return;
    TKxIniFile ini(FStartMemoryFile, TIniEncoding::Utf8);
    const int64_t now = Clock().WallMs();
    for (const QString& line : ini.ReadSectionValues(kStartSection)) {
        const qsizetype eq = line.indexOf(u'=');
        // A line without "=" or with nothing before it has no Id and is skipped. The value must be
        // two whole numbers, "occurrence;start", or the line is passed over in the same way.
        if (eq <= 0) continue;
        const QStringList parts = line.mid(eq + 1).split(u';');
        if (parts.size() != 2) continue;
        bool ok1 = false, ok2 = false;
        TStartMemo m{parts[0].trimmed().toLongLong(&ok1), parts[1].trimmed().toLongLong(&ok2)};
        // Starts two days old or older are not loaded. A start time ahead of the clock gives a
        // negative age and is kept.
        if (ok1 && ok2 && now - m.StartUtcMs < kStartMemoryKeepMs) FStartMemory[line.left(eq).trimmed()] = m;
    }
}

void TSchedulerEngine::SaveStartMemory() {
    // Cleared before writing, so a failed save is logged once and not tried again until
    // RecordStart sets the flag anew.
    FStartMemoryDirty = false;
    if (FStartMemoryFile.isEmpty()) return;
    const int64_t now = Clock().WallMs();
    QByteArray text = "[" + kStartSection.toUtf8() + "]\r\n";
    for (auto it = FStartMemory.begin(); it != FStartMemory.end();) {
        if (now - it->second.StartUtcMs >= kStartMemoryKeepMs) {
            // Old entries leave the memory as well as the file, which keeps both from growing.
            // erase returns the next entry, so the loop must not advance again.
            it = FStartMemory.erase(it);
            continue;
        }
        text += it->first.toUtf8() + '=' + QByteArray::number(qlonglong(it->second.OccurrenceSec)) + ';' +
                QByteArray::number(qlonglong(it->second.StartUtcMs)) + "\r\n";
        ++it;
    }
    try {
        QDir().mkpath(QFileInfo(FStartMemoryFile).absolutePath());
        ReplaceFileQuickly(FStartMemoryFile, text);
    } catch (const EFileStreamError& e) {
        Log(QStringLiteral("Unable to save the last event starts: %1").arg(e.Message()), lkError);
    }
}

void TSchedulerEngine::RecordStart(const TSchedule& event, int64_t occurrenceSec) {
    // An occurrence of 0 is not recorded. Otherwise each Id keeps just its latest start, and the
    // file is written later by SaveStartMemory.
    if (occurrenceSec == 0) return;
    TStartMemo& m = FStartMemory[event.Id];
    m.OccurrenceSec = occurrenceSec;
    m.StartUtcMs = Clock().WallMs();
    FStartMemoryDirty = true;
}

bool TSchedulerEngine::AlreadyStarted(const QString& id, int64_t occurrenceSec) const {
    const auto it = FStartMemory.find(id);
    if (it == FStartMemory.end()) return false;
    const int64_t last = it->second.OccurrenceSec;
    // Besides the recorded occurrence, earlier ones less than two hours back count as started, so
    // an hour repeated when the clock goes back doesn't start the event twice. With last = 10000,
    // the values 10000 and 6400 are taken as started, while 2800 (7200 seconds back) and 10001 are
    // not.
    return occurrenceSec <= last && last - occurrenceSec < kRepeatedSpanSec;
}

// ---------------------------------------------------------------- command threads

void TSchedulerEngine::PurgeCommandThreads() {
    std::erase_if(FCommandThreads, [](const std::unique_ptr<TThread>& t) { return !t || t->Finished(); });
}

int TSchedulerEngine::RunningCommandThreads() {
    PurgeCommandThreads();
    return int(FCommandThreads.size());
}

bool TSchedulerEngine::WaitForCommandThreads(int64_t timeoutMs) {
    const bool done = MainThreadWaitFor(
        [this] {
            for (const auto& t : FCommandThreads)
                if (t && !t->Finished()) return false;
            return true;
        },
        timeoutMs);
    // Finished threads are removed even after a timeout; those still running stay in the list, and
    // the result is then false.
    PurgeCommandThreads();
    return done;
}

} // namespace kx
