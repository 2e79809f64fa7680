/*
 * Answers remote requests against the running player: it reports and edits the playlist, schedule,
 * stream outputs, settings and tags, mostly as lines of XML text. Playlist, engine and scheduler
 * are reached through FShell, which may be null; the methods that need it then give an empty or
 * neutral result. Incoming changes arrive as attribute maps that the small Attr helpers read, are
 * copied into the live settings objects and are then saved, with an exception when the encoder,
 * HTTP, settings or file type data cannot be written. The played history is read under its shared
 * lock.
 */
#include "broadcast/ov_remote_player.h"

#include "audio/AudioEngine.h"
#include "audio/audio_init.h"
#include "audio/funcs_bass.h"
#include "audio/streamarchive.h"
#include "broadcast/broadcast_stats.h"
#include "broadcast/broadcast_title.h"
#include "broadcast/ov_export.h"
#include "broadcast/ov_stats.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"
#include "library/PlayedTracks.h"
#include "library/TagEdit.h"
#include "library/Tagger.h"
#include "library/TrackList.h"
#include "mainwindow/plmain.h"
#include "playout/fr_overlay.h"
#include "playout/frm_songrequest.h"
#include "playout/ov_playbackqueue.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playout.h"
#include "scheduler/ov_scheduler.h"
#include "scheduler/ov_schedulerhost.h"
#include "scheduler/ov_scheduletext.h"
#include "shell/ov_playershell.h"
#include "shell/ov_shellscheduler.h"
#include "toolkit/NowPlayingBar.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QCoreApplication>
#include <QSlider>
#include <QDir>

#include <algorithm>
#include <cmath>
#include <shared_mutex>

namespace kx {

namespace {

// A row may carry fewer columns than a reader asks for, so a missing column reads as empty text.
// Only the upper end is checked: index must not be negative.
QString Column(const TVirtualItem* item, int index) {
    return index < int(item->SubItems.size()) ? item->SubItems[size_t(index)] : QString();
}

} // namespace

bool TPlayerRemote::HasPerm(int perm) { return UAC().HasPerm(TUACPerm(perm), false); }

int TPlayerRemote::ExecRemoteCommand(const QString& command) {
    // Zero stands for "did not run", both here and for a refused command below. A command that ran
    // and itself returned code 0 cannot be told apart from these by the result.
    if (!FShell) return 0;
    const TScheduleCmdRes r = FShell->ExecCmd(command, -1, TCmdOrigin::Remote);
    // A command the shell refused (a path or right it does not allow) did
    // not run: not "OK".
    return r.ErrMsg.isEmpty() ? r.Code : 0;
}

void TPlayerRemote::WriteReport(const QString& text) { AddLogEntry(text, lkSystem); }

// Without a shell or list this gives 0, and MarkedRow gives -1, so the range checks and loops
// built on them simply find nothing to do.
int TPlayerRemote::RowCount() {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    return lv ? lv->Count() : 0;
}

int TPlayerRemote::MarkedRow() {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    return lv ? lv->iMarked() : -1;
}

// Copies one list row into a plain record. An index outside the list gives a default record rather
// than an error, so callers that must tell the two apart check the range first, as TrackInfoLine
// does.
TRemoteRow TPlayerRemote::Row(int index) {
    TRemoteRow r;
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    if (!lv || index < 0 || index >= lv->Count()) return r;
    const auto* item = static_cast<const TVirtualItem*>(lv->_items[index]);
    r.StartTime = Column(item, 0);
    r.Title = Column(item, 1);
    r.Intro = Column(item, 2);
    r.Outro = Column(item, 3);
    r.Duration = Column(item, 4);
    r.FileName = Column(item, 5);
    r.Bpm = Column(item, 6);
    r.Rating = Column(item, 7);
    r.PlayCount = Column(item, 8);
    r.ImageIndex = item->ImageIndex;
    // The type is judged from the file that really plays or comes next, while r.FileName keeps the
    // text of the list. For a track list row the two can differ.
    r.FileType = DetectFileType(ResolvedRowFile(index, r.FileName), r.Title, QString());
    return r;
}

// Finds the real file behind a row. The marked row is tested first, then the coming row; any other
// row, or one whose track is not chosen yet, falls back to the name it was given.
QString TPlayerRemote::ResolvedRowFile(int index, const QString& fileName) {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    if (!lv || !pl) return fileName;
    // The playing row: the file that plays (a track list's chosen track, a
    // stream's address as it was opened).
    if (index == lv->iMarked() && !pl->CurTrackInfo.filename.isEmpty()) return pl->CurTrackInfo.filename;
    // The coming row of a track list that has chosen its track already: that
    // track, without taking it.
    if (index == pl->NextTrackIdx && HasTrackListOptions(fileName) &&
        TTrackListBase::TrackSelected(fileName)) {
        const QString chosen = TTrackList::GetNextTrack(fileName, false, true);
        if (!chosen.isEmpty()) return chosen;
    }
    return fileName;
}

int64_t TPlayerRemote::PlaylistLastChanged() {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    return pl ? pl->PlaylistLastChanged() : 0;
}

void TPlayerRemote::DeleteRow(int index) {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    if (!lv || index < 0 || index >= lv->Count()) return;
    // The row is removed through the list model, so the playlist has to be told separately that
    // its rows changed.
    lv->_delete(index);
    if (TPlaylist* pl = FShell->MainPlaylist()) pl->PlaylistChanged();
}

void TPlayerRemote::MoveRow(int from, int to) {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    if (!lv || from < 0 || to < 0 || from >= lv->Count() || to >= lv->Count()) return;
    // The record itself moves: nothing is copied or freed.
    PVItem item = lv->_items.Get(from);
    // The record is out of the list between these two calls, so "to" is its final index. With rows
    // A B C D, moving 1 to 3 leaves A C D and then gives A C D B; moving 3 to 1 gives A D B C.
    // Since "to" is below the old count, it is at most the length of the shortened list, which is
    // still a valid place to insert.
    lv->_items.Delete(from);
    lv->_items.Insert(to, item);
    // Marks are held as row numbers, and the rows between "from" and "to" have just shifted by
    // one, so they must be worked out again before others read them.
    lv->UpdateMarkedIndexes();
    lv->UpdateCount();
    if (TPlaylist* pl = FShell->MainPlaylist()) pl->PlaylistChanged();
}

bool TPlayerRemote::SetNextTrack(int index) {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    if (!lv || index < 0 || index >= lv->Count()) return false;
    // The row stays where it is in the list; its record is put in the playback queue. The result
    // is true for a valid index even when there is no engine to refresh the display.
    TPlaybackQueue::Add(lv, lv->_items.Get(index));
    if (TPlayoutEngine* e = FShell->Engine()) e->UpdateNextTrackDisplay();
    return true;
}

bool TPlayerRemote::Shuffle() { return FShell && FShell->Engine() && FShell->Engine()->Shuffle(); }
bool TPlayerRemote::RepeatList() { return FShell && FShell->Engine() && FShell->Engine()->RepeatList(); }

void TPlayerRemote::SetShuffle(bool shuffle, bool repeatList) {
    TPlayoutEngine* e = FShell ? FShell->Engine() : nullptr;
    if (!e) return;
    e->SetShuffle(shuffle);
    e->SetRepeatList(repeatList);
    // Both switches are set before the display is refreshed, so the next track is worked out once,
    // from the final pair of values and not from a half-changed state.
    e->UpdateNextTrackDisplay();
}

bool TPlayerRemote::MicOn() {
    // The microphone state belongs to the main form, not to the shell interface. With a window of
    // another class the cast gives null, the microphone reads as off and SetMic does nothing.
    auto* form = FShell ? dynamic_cast<TForm1*>(&FShell->Window()) : nullptr;
    return form && form->MicOn();
}

void TPlayerRemote::SetMic(bool on) {
    auto* form = FShell ? dynamic_cast<TForm1*>(&FShell->Window()) : nullptr;
    // This works the button itself, which has no on or off argument, so it is pressed only when
    // the state differs. Asking for the state that is already set leaves the microphone alone.
    if (form && form->MicOn() != on) form->MicBtnClick();
}

bool TPlayerRemote::StreamArchiveActive() { return IsStreamArchiveActive(); }

QString TPlayerRemote::VersionText() { return GetFileVersionText(QCoreApplication::applicationFilePath()); }

int64_t TPlayerRemote::UptimeMs() { return MillisecondsSinceStart(); }

namespace {

// Takes the element by value, so the caller's text is unchanged and calls can be nested to add
// several attributes. The value is escaped here and must be passed in raw; the name is written as
// it stands.
QString WithAttr(QString element, const QString& name, const QString& value) {
    AppendAttr(element, QStringLiteral(" %1=\"%2\"").arg(name, EscapeXml(value)));
    return element;
}

// Reads the tags of a file into a fresh entry, and never throws a standard exception from the
// read. An empty name gives an empty entry without touching the disk.
TPlaylistEntry ReadEntry(const QString& fileName) {
    TPlaylistEntry e;
    if (fileName.isEmpty()) return e;
    try {
        ReadTrackInfo(fileName, e, 1);
    } catch (const std::exception&) {
        // Unreadable tags leave the fields empty; the answer still goes out.
    }
    // Set after the read, so the entry names its file even when reading the tags failed half way.
    e.filename = fileName;
    return e;
}

// Any state other than play, pause and end is reported as "stop", so a newly added engine state
// would show up as stopped until it gets a case here.
const char* StateName(TEngineState s) {
    switch (s) {
    case esPlay: return "play";
    case esPause: return "pause";
    case esEnd: return "end";
    default: return "stop";
    }
}

} // namespace

// Builds the whole status answer in a fixed order: previous, current and next track, then playback
// position, options, scheduler, listeners and overlays. PrevTrack is left out when there is no
// earlier track; the current and next elements are written even when they are empty.
QStringList TPlayerRemote::PlaybackInfoLines() {
    QStringList lines;
    if (!FShell) return lines;
    const auto* form = dynamic_cast<const TForm1*>(&FShell->Window());
    {
        // The shared lock covers just this block. It is released before the slower work below,
        // such as reading the tags and duration of the next file, so writers of the history are
        // not held up by it.
        std::shared_lock<std::shared_mutex> l(PlayedTracksLock());
        const auto& history = PlayedTracks();
        // Entry 1 is the one reported, not entry 0, so at least two entries are needed before
        // there is a previous track.
        if (history.size() > 1) {
            // The title as the main window's last-played bar shows it.
            const QString shown = form && form->lbLastPlayed ? form->lbLastPlayed->Title() : history[1].Title;
            lines << QStringLiteral("<PrevTrack>")
                  << WithAttr(FormatTrackXML(history[1].T, false), QStringLiteral("CASTTITLE"), shown)
                  << QStringLiteral("</PrevTrack>");
        }
    }
    TPlaylist* pl = FShell->MainPlaylist();
    TStreamStack* stack = FShell->MainStreamStack();
    TAudioEngine* source = stack ? stack->A() : nullptr;
    // A copy, because the length is replaced on the next line and the playlist's own record must
    // not change. The engine's measured length wins over the stored one whenever a source is
    // loaded.
    TPlaylistEntry current = pl ? pl->CurTrackInfo : TPlaylistEntry();
    if (source) current.time = source->RealSongLen();
    lines << QStringLiteral("<CurrentTrack>") << FormatTrackXMLWithCast(current, false)
          << QStringLiteral("</CurrentTrack>");
    const QString nextFile = pl ? pl->NextTrackFN : QString();
    TPlaylistEntry next = ReadEntry(nextFile);
    // The duration is asked for only when there is a next file; otherwise the empty entry keeps
    // its default time.
    if (!nextFile.isEmpty()) next.time = GetFileDuration(nextFile);
    // The title as the next-track bar shows it (the playlist keeps the text
    // it last put there), not a field of the file's tags.
    const QString nextShown = pl ? pl->NextTrackTitle() : QString();
    lines << QStringLiteral("<NextTrack>")
          << WithAttr(FormatTrackXML(next, false), QStringLiteral("CASTTITLE"), nextShown)
          << QStringLiteral("</NextTrack>");
    const int pos = source ? source->GetSongPos() : 0;
    const int64_t len = source ? source->RealSongLen() : 0;
    // Position and length are 0 when no source is loaded. The playlist position counts from 1:
    // marked row 0 is sent as 1, and no marked row (-1) is sent as 0.
    lines << QStringLiteral("<Playback pos=\"%1\" len=\"%2\" state=\"%3\" playlistpos=\"%4\" />")
                 .arg(pos)
                 .arg(len)
                 .arg(QLatin1String(StateName(stack ? stack->EngineState() : esStop)))
                 .arg(MarkedRow() + 1);
    lines << QStringLiteral("<Options repeat_list=\"%1\" shuffle=\"%2\" />").arg(int(RepeatList())).arg(int(Shuffle()));
    // The switch lives in the shell's scheduler (the panel's box, the
    // "scheduler" command and the schedule action all set it there).
    const bool scheduler = FShell->Scheduler().ScheduleSwitch() == TScheduleSwitch::On;
    lines << QStringLiteral("<Features scheduler=\"%1\" />").arg(int(scheduler));
    lines << QStringLiteral("<Streaming listeners=\"%1\" />").arg(GetTotalListeners());
    lines << OverlayLines();
    return lines;
}

QStringList TPlayerRemote::OverlayLines() {
    QStringList lines;
    // Carts and the relay hold the playlist down too, but have no overlay.
    for (const TVolObj& o : GetVolObjList()) {
        const TOverlayPlaybackFr* frame = o.Frame.data();
        if (!frame) continue;
        QString source;
        // An overlay without a loaded engine is still listed with its title and file, just without
        // the playing_file, len and pos attributes.
        if (const TAudioEngine* d = frame->D())
            source = QStringLiteral("playing_file=\"%1\" len=\"%2\" pos=\"%3\"")
                         .arg(EscapeXml(d->FileName()))
                         .arg(d->RealSongLen())
                         .arg(d->GetSongPos());
        lines << QStringLiteral("<Overlay title=\"%1\" file=\"%2\" %3 />")
                     .arg(EscapeXml(frame->TabName), EscapeXml(frame->FN()), source);
    }
    return lines;
}

QString TPlayerRemote::TrackInfoLine(int index) {
    if (index < 0 || index >= RowCount()) return {};
    const TRemoteRow row = Row(index);
    TPlaylistEntry e = ReadEntry(row.FileName);
    const int seconds = MinSecToSeconds(row.Duration, 0);
    // The time shown in the row is preferred, as it needs no access to the file: 205 seconds
    // become 205000 ms. A row whose time is missing or zero has its duration looked up from the
    // file instead.
    e.time = seconds > 0 ? int64_t(seconds) * 1000 : GetFileDuration(row.FileName);
    return FormatTrackXML(e, false);
}

QStringList TPlayerRemote::LastPlayedLines(int max, bool publishedOnly) {
    QStringList lines;
    // Held for the whole loop, since the entries are used by reference while the lines are built.
    std::shared_lock<std::shared_mutex> l(PlayedTracksLock());
    const auto& history = PlayedTracks();
    // The limit counts history entries looked at, not lines returned. With max 10 and
    // publishedOnly set, four entries among the first ten whose title was not sent leave six
    // lines.
    for (int i = 0; i < int(history.size()) && i < max; ++i) {
        const TPlayedTrack& t = history[size_t(i)];
        if (publishedOnly && !t.TitleSent) continue;
        lines << WithAttr(WithAttr(FormatTrackXML(t.T, false), QStringLiteral("STARTTIME"), FormatIsoDateTime(t.TS)),
                          QStringLiteral("CASTTITLE"), t.Title);
    }
    return lines;
}

// Both ends are inclusive and forgiving: a negative first means the start, and a negative or too
// large last means the end. With five rows, 2 and -1 give rows 2 to 4. In an empty list last
// becomes -1, so the loop does not run.
std::vector<std::pair<QString, QString>> TPlayerRemote::RowFiles(int first, int last) {
    std::vector<std::pair<QString, QString>> rows;
    const int n = RowCount();
    if (first < 0) first = 0;
    if (last < 0 || last >= n) last = n - 1;
    for (int i = first; i <= last; ++i) {
        const TRemoteRow r = Row(i);
        rows.emplace_back(r.FileName, r.Duration);
    }
    return rows;
}

// Places a file by a position code. Values from 1 up are row numbers counted from 1, -1 is the
// end, -2 is right after the marked row, and -3 is the same but past certain rows that follow it.
// Other values, such as 0, mean the top. The path must be absolute and pass the remote path check
// before anything is touched.
bool TPlayerRemote::InsertFile(const QString& fileName, const QString& title, int pos) {
    TKxListModel* lv = FShell ? FShell->LVM() : nullptr;
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    if (!lv || !pl) return false;
    if (!QDir::isAbsolutePath(fileName) || !CheckRemotePath(fileName, false)) return false;
    const int count = lv->Count();
    int at = 0;
    if (pos >= 1) {
        at = pos - 1;
    } else if (pos == -1) {
        at = count;
    } else if (pos == -2 || pos == -3) {
        // With no marked row iMarked is -1, so this gives 0 and the file goes to the top.
        at = lv->iMarked() + 1;
        if (pos == -3)
            while (at < count && (lv->_items[at]->ImageIndex == 24 || lv->_items[at]->ImageIndex == 25)) ++at;
    }
    // AddFile takes the insert position from this field of the playlist, not from its parameters.
    // The clamp keeps it within the list: position 50 in a list of 8 rows gives 49, which becomes
    // 8, the end.
    pl->AddMode = std::clamp(at, 0, count);
    TAddFileParams params;
    InitAddFileParams(params);
    params.LV = lv;
    params.ImageIndex = 0;
    params.OverrideTitle = title;
    pl->AddFile(fileName, params);
    lv->UpdateMarkedIndexes();
    // The position was meant for this one file. Left in place, it would also steer later additions
    // to the playlist.
    pl->AddMode = -1;
    return true;
}

// For callers that already know the duration: it is used as given, in milliseconds, and the file
// is opened for its tags alone.
QString TPlayerRemote::FileTrackLine(const QString& fileName, int64_t durationMs) {
    TPlaylistEntry e = ReadEntry(fileName);
    e.time = durationMs;
    return FormatTrackXML(e, false);
}

TSchedulerEngine* TPlayerRemote::Scheduler() const {
    // The cast is made on a pointer, so a shell scheduler of another class gives null rather than
    // an exception. Each caller must therefore be ready for a null engine.
    auto* s = FShell ? dynamic_cast<TShellScheduler*>(&FShell->Scheduler()) : nullptr;
    return s ? s->Engine() : nullptr;
}

// Has to follow every change to the event list made here: it refreshes the displayed list and
// writes the profile. When no profile path is set, the change lives in memory only.
void TPlayerRemote::ScheduleChanged() {
    if (TSchedulerEngine* e = Scheduler()) e->UpdateScheduleList();
    const QString profile = CurrentProfilePath();
    if (FShell && !profile.isEmpty()) FShell->SaveProfile(profile, true);
}

namespace {

// The first event whose Id matches without regard to case, or -1.
int FindEventById(const TSchedulerEngine& e, const QString& id) {
    // Without this test an empty id would match an event that has an empty Id itself.
    if (id.isEmpty()) return -1;
    for (int i = 0; i < e.EventCount(); ++i)
        if (e.Event(i)->Id.compare(id, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

} // namespace

QStringList TPlayerRemote::ScheduleLines() {
    QStringList lines;
    TSchedulerEngine* e = Scheduler();
    if (!e) return lines;
    for (const auto& event : e->EventList()) {
        TNameValueList pairs;
        for (const QString& line : ScheduleToStrings(*event)) {
            // Split at the first equals sign only, so the value may contain more of them: "X=a=b"
            // gives the name X and the value "a=b". Lines without a sign, or with nothing before
            // it, are dropped.
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0) pairs.append({line.left(eq), line.mid(eq + 1)});
        }
        lines << MakeXMLItem(pairs);
    }
    return lines;
}

// False means that there is no scheduler engine or no event with this id; in both cases nothing is
// saved.
bool TPlayerRemote::DeleteEvent(const QString& id) {
    TSchedulerEngine* e = Scheduler();
    const int index = e ? FindEventById(*e, id) : -1;
    if (index < 0) return false;
    e->DeleteEvent(index);
    ScheduleChanged();
    return true;
}

bool TPlayerRemote::RunEvent(const QString& id, bool skipNext) {
    TSchedulerEngine* e = Scheduler();
    const int index = e ? FindEventById(*e, id) : -1;
    if (index < 0) return false;
    // A copy of the stored id, not a reference into the event, because the event may be gone once
    // it has been started. It also has the stored spelling, while the caller's id may differ in
    // case.
    const QString key = e->Event(index)->Id;
    e->RunNowEvent(index);
    // The start may have changed the list: find the event again.
    if (TSchedule* event = e->Event(e->IndexOfId(key))) event->SkipNextRun = skipNext;
    return true;
}

namespace {

// A path named by a remotely written event, or by the load, playfile or
// readfolder command it runs, must lie in the data or media folders.
QString ConfinedEventFileName(const QString& fileName) {
    const QString invalid = QStringLiteral("EPathInvalid!");
    // Track list options are cut off for the check only. A name that passes is returned whole,
    // options included.
    QString name = HasTrackListOptions(fileName) ? StripTrackListOptions(fileName) : fileName;
    if (IsURL(name)) return fileName;
    const int code = ClassifyCommand(name);
    if (code == cmdLoad || code == cmdPlayFile || code == cmdReadFolder) {
        // The argument is whatever follows the first space, without one pair of enclosing quotes.
        // For a load command followed by "C:\Music\a b.mp3" in quotes, the path checked is
        // C:\Music\a b.mp3, with the space inside it kept.
        QString arg = name.section(u' ', 1).trimmed();
        if (arg.size() >= 2 && arg.startsWith(u'"') && arg.endsWith(u'"')) arg = arg.mid(1, arg.size() - 2);
        return IsURL(arg) || CheckRemotePath(arg, false) ? fileName : invalid;
    }
    if (code != cmdNone) return fileName; // other commands name no file
    return CheckRemotePath(name, false) ? fileName : invalid;
}

} // namespace

// The id "0" asks for a new event; any other id must belong to an existing one, or the call
// returns false. The event is first built apart from the list, so fields that cannot be parsed
// throw while the schedule is still untouched.
bool TPlayerRemote::AddUpdateEvent(const QString& id, const TNameValueList& fields) {
    TSchedulerEngine* e = Scheduler();
    if (!e) return false;
    const int index = id == QLatin1String("0") ? -1 : FindEventById(*e, id);
    if (id != QLatin1String("0") && index < 0) return false;
    QStringList lines;
    for (const auto& [name, value] : fields) lines << name + u'=' + value;
    auto event = std::make_unique<TSchedule>();
    StringsToSchedule(*event, lines); // throws before anything changed
    // A path outside the allowed folders does not reject the event. It is stored with the marker
    // text in place of its file name.
    event->FileName = ConfinedEventFileName(event->FileName);
    if (index < 0) {
        // A new event gets its id here, after the fields were parsed, so an id sent along with
        // them does not count.
        event->Id = RandomLetters(20);
        e->AddEvent(std::move(event));
    } else {
        TSchedule* found = e->Event(index);
        event->CloneTo(*found);
    }
    ScheduleChanged();
    return true;
}

// With no value this only reads the switch. After a change the state is read back, so the answer
// is what the scheduler holds and not merely what was asked for.
bool TPlayerRemote::SchedulerSwitch(std::optional<bool> set) {
    if (!FShell) return false;
    IShellScheduler& s = FShell->Scheduler();
    if (set) s.SetScheduleSwitch(*set ? TScheduleSwitch::On : TScheduleSwitch::Off);
    return s.ScheduleSwitch() == TScheduleSwitch::On;
}

namespace {

QString TF(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }

// A missing attribute and an empty one look the same to callers: both give empty text.
QString Attr(const TRemoteRecord& r, const char* name) {
    const auto it = r.find(QString::fromLatin1(name));
    return it == r.end() ? QString() : it->second;
}

// The default is used when the attribute is missing and also when it is not a whole decimal
// number, so "12x" gives def and not 12.
int IntAttr(const TRemoteRecord& r, const char* name, int def) {
    bool ok = false;
    const int v = Attr(r, name).toInt(&ok, 10);
    return ok ? v : def;
}

// Ignores case, unlike the exact "True" comparison made for the HTTP, settings and file type
// records. A missing attribute counts as false.
bool TrueAttr(const TRemoteRecord& r, const char* name) {
    return Attr(r, name).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

// Every record's Id is checked before anything changes.
void CheckRecordIds(const std::vector<TRemoteRecord>& records, const char* kind) {
    // This tests only that each Id is a number. Whether it names an existing entry is left to the
    // caller, which skips ids out of range. Because all records are tested first, a bad Id in the
    // last one leaves the earlier ones unapplied.
    for (const TRemoteRecord& r : records) {
        bool ok = false;
        Attr(r, "Id").toInt(&ok, 10);
        if (!ok)
            throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value for %2 type")
                                         .arg(Attr(r, "Id"), QLatin1String(kind))
                                         .toStdString());
    }
}

void SavePlayerSettings() {
    if (!PlayerIni().Save()) throw std::runtime_error("The settings could not be saved (player.ini)");
}

} // namespace

QString TPlayerRemote::EncoderLine(int index) {
    // Held until the line is complete, because the output is read through a reference into the
    // shared list.
    TBroadcastLock lock;
    auto& outputs = *PlayerIni().BOutputs;
    if (index < 0 || index >= outputs.Count()) return {};
    const TBroadcastOutput& o = outputs[index];
    const auto mask = [](const QString& stored) {
        // A stored password never leaves as itself: the mask says that one is set, empty text that
        // none is. SetEncoder knows the mask and keeps the stored password when it gets it back.
        return stored.isEmpty() ? QString() : QString::fromLatin1(kRemotePasswordMask);
    };
    return QStringLiteral("<Encoder Server=\"%1\" Password=\"%2\" Public=\"%3\" Format=\"%4\" Bitrate=\"%5\" "
                          "Encoding=\"%6\" SampleRate=\"%7\" Channels=\"%8\" StatPassword=\"%9\" ")
               .arg(EscapeXml(o.sServer()), mask(o.sPassword()), TF(o.bPublic()))
               .arg(o.iFormat())
               .arg(o.iBitrate())
               .arg(o.iEncoding())
               .arg(o.iSampleRate())
               .arg(o.iChannels())
               .arg(mask(o.sAdminPassword())) +
           QStringLiteral("DisplayName=\"%1\" Enabled=\"%2\" UseStatsRelay=\"%3\"></Encoder>")
               .arg(EscapeXml(o.sDisplayName()), TF(o.bEnabled()), TF(o.bUseRelay()));
}

// Writes the records into an output, adding one when index names none. A limit of -1 means no
// limit; otherwise adding is refused once limit + 1 outputs exist, so with limit 2 a third output
// is accepted and a fourth is not.
bool TPlayerRemote::SetEncoder(int index, int limit, const std::vector<TRemoteRecord>& records) {
    auto& outputs = *PlayerIni().BOutputs;
    bool changed = false;
    for (const TRemoteRecord& r : records) {
        TBroadcastLock lock;
        // Every new output counts against the limit, not only the first.
        if ((index < 0 || index >= outputs.Count()) && limit != -1 && outputs.Count() >= limit + 1) return false;
        if (index < 0 || index >= outputs.Count()) {
            outputs.Add();
            index = outputs.Count() - 1;
        }
        TBroadcastOutput& o = outputs[index];
        // The mask stands for the stored password.
        const auto password = [](const QString& given, const QString& stored) {
            return given == QLatin1String(kRemotePasswordMask) ? stored : given;
        };
        // All new values are gathered before the first one is stored, so they can be compared with
        // the old ones. A missing number keeps its present value, while missing text becomes empty
        // and a missing flag becomes false.
        const QString server = Attr(r, "Server"), pass = password(Attr(r, "Password"), o.sPassword());
        const int format = IntAttr(r, "Format", o.iFormat()), bitrate = IntAttr(r, "Bitrate", o.iBitrate());
        const int rate = IntAttr(r, "SampleRate", o.iSampleRate()), channels = IntAttr(r, "Channels", o.iChannels());
        const bool pub = TrueAttr(r, "Public"), enabled = TrueAttr(r, "Enabled");
        // Only differences in the values compared here lead to a start of the encoder below. A new
        // display name on its own is saved without disturbing the stream. The flag adds up over
        // the records and is not reset by an unchanged one.
        changed = changed || server != o.sServer() || pass != o.sPassword() || pub != o.bPublic() ||
                  format != o.iFormat() || bitrate != o.iBitrate() || rate != o.iSampleRate() ||
                  channels != o.iChannels() || enabled != o.bEnabled();
        o.sServer = server;
        o.sPassword = pass;
        o.sAdminPassword = password(Attr(r, "StatPassword"), o.sAdminPassword());
        o.sDisplayName = Attr(r, "DisplayName");
        o.iFormat = format;
        o.iBitrate = bitrate;
        o.iSampleRate = rate;
        o.iEncoding = IntAttr(r, "Encoding", o.iEncoding());
        o.iChannels = channels;
        o.bPublic = pub;
        o.bEnabled = enabled;
        o.bUseRelay = TrueAttr(r, "UseStatsRelay");
    }
    // Runs outside the loop, where the broadcast lock of each pass has already been released.
    if (changed && FShell && index >= 0) FShell->Broadcast().StartEncoder(index);
    SavePlayerSettings();
    return true;
}

void TPlayerRemote::DeleteEncoder(int index) {
    auto& outputs = *PlayerIni().BOutputs;
    QString encoderId;
    if (index >= 0 && index < outputs.Count()) {
        // Stopped first, while the index still refers to this output; after the deletion it would
        // name the next one or nothing.
        if (FShell) FShell->Broadcast().StopEncoder(index);
        TBroadcastLock lock;
        // The id is copied before the output goes away, because the statistics kept under it are
        // removed afterwards, when the lock has been released.
        encoderId = outputs[index].EncoderID();
        outputs.Delete(index);
    }
    if (encoderId.isEmpty()) return;
    if (Tdm_stats* stats = dm_stats()) stats->DeleteDataForEncoder(encoderId);
    // Saved, or the output would come back at the next start.
    SavePlayerSettings();
}

QStringList TPlayerRemote::EncoderStatusLines() {
    QStringList lines;
    // The status fields are brought up to date first, before the lock is taken for reading them.
    PlayerIni().UpdateEncoderStatus();
    TBroadcastLock lock;
    const auto& outputs = *PlayerIni().BOutputs;
    for (int i = 0; i < outputs.Count(); ++i) {
        const TBroadcastOutput& o = outputs[i];
        // The last connect error is reported only for an output that is enabled and has no reader
        // thread. For a disabled one, or one with a thread, an old error text would mislead.
        const QString error = o.bEnabled() && !o.ReaderThrd ? o.ConnectError : QString();
        lines << QStringLiteral("<Encoder index=\"%1\" status=\"%2\" error=\"%3\" />").arg(i).arg(o.Status, EscapeXml(error));
    }
    return lines;
}

// The Id sent out is the position in the list, counted from 0, and SetHttp uses it as an index in
// the same way. It is therefore good only as long as the list keeps its order.
QStringList TPlayerRemote::HttpLines() {
    QStringList lines;
    const auto& requests = *PlayerIni().HTTPReq;
    for (int i = 0; i < requests.Count(); ++i)
        lines << QStringLiteral("<Http Id=\"%1\" Enabled=\"%2\" URL=\"%3\" />")
                     .arg(i)
                     .arg(TF(requests[i].Enabled()), EscapeXml(requests[i].URL()));
    return lines;
}

void TPlayerRemote::SetHttp(const std::vector<TRemoteRecord>& records) {
    auto& requests = *PlayerIni().HTTPReq;
    CheckRecordIds(records, "Http");
    for (const TRemoteRecord& r : records) {
        const int id = Attr(r, "Id").toInt();
        // Ids outside the list are passed over without an error, so this call changes existing
        // requests but cannot add one.
        if (id < 0 || id >= requests.Count()) continue;
        requests[id].Enabled = Attr(r, "Enabled") == QLatin1String("True");
        requests[id].URL = Attr(r, "URL");
    }
    SavePlayerSettings();
}

void TPlayerRemote::SetCastTitle(const QString& title) { SetBroadcastTitle(title, nullptr); }

bool TPlayerRemote::PathAllowed(const QString& fileName) {
    return QDir::isAbsolutePath(fileName) && CheckRemotePath(fileName, false);
}

QString TPlayerRemote::LibraryFolder() { return MusicLibraryFolderPath(); }

// Zero selects the current track and any other value the next one. The result is the name of the
// audio file, not of a picture; it is empty when there is no playlist.
QString TPlayerRemote::ArtworkFile(int which) {
    TPlaylist* pl = FShell ? FShell->MainPlaylist() : nullptr;
    if (!pl) return {};
    return which == 0 ? pl->CurTrackInfo.filename : pl->NextTrackFN;
}

QString TPlayerRemote::StatsFile() {
    Tdm_stats* stats = dm_stats();
    return stats ? stats->FileName() : QString();
}

QString TPlayerRemote::AddSongRequest(const QString& fileName, const QString& message) {
    TSongRequest::TRequest r;
    r.FN = fileName;
    r.Msg = message;
    r.TS = Clock().Ticks();
    return TSongRequest::Add(r);
}

void TPlayerRemote::ClearSongRequests() { TSongRequest::Clear(); }

QStringList TPlayerRemote::SongRequestLines() {
    QStringList lines;
    for (const auto& r : SongRequestList())
        lines << QStringLiteral("<Request filename=\"%1\" message=\"%2\" />").arg(EscapeXml(r.FN), EscapeXml(r.Msg));
    return lines;
}

QStringList TPlayerRemote::LogLines() {
    QStringList lines;
    TKxListModel* log = FShell ? FShell->Window().LogList() : nullptr;
    if (!log) return lines;
    for (int i = 0; i < log->Count(); ++i) {
        const TVirtualItem* row = log->_items[i];
        // The type and text come from the first two columns. The first row that has fewer ends the
        // listing, and the rows after it are not sent.
        if (row->SubItems.size() < 2) break;
        lines << QStringLiteral("<Item text=\"%1\" type=\"%2\" time=\"%3\" />")
                     .arg(EscapeXml(Column(row, 1)), EscapeXml(Column(row, 0)), row->Caption);
    }
    return lines;
}

// The tags are read from fileName, but the answer carries shownName, so the caller decides which
// form of the path the remote side sees. The duration is in milliseconds.
QString TPlayerRemote::TagLine(const QString& fileName, const QString& shownName) {
    const TPlaylistEntry e = ReadEntry(fileName);
    const int64_t ms = GetFileDuration(fileName);
    return QStringLiteral("<File FN=\"%1\" Duration=\"%2\" Artist=\"%3\" Title=\"%4\" Album=\"%5\" Year=\"%6\" "
                          "Genre=\"%7\" Comment=\"%8\" BPM=\"%9\" ")
               .arg(EscapeXml(shownName))
               .arg(ms)
               .arg(EscapeXml(e.artist), EscapeXml(e.title), EscapeXml(e.album), EscapeXml(e.year),
                    EscapeXml(e.genre), EscapeXml(e.comment), EscapeXml(e.BPM)) +
           QStringLiteral("Rating=\"%1\" Playcount=\"%2\" LastPlayed=\"%3\" UserField1=\"%4\" UserField2=\"%5\" "
                          "UserField3=\"%6\" UserField4=\"%7\" UserField5=\"%8\" />")
               .arg(e.Rating)
               .arg(e.PlayCount)
               .arg(EscapeXml(e.DateLastPlayed), EscapeXml(e.OVField[0]), EscapeXml(e.OVField[1]),
                    EscapeXml(e.OVField[2]), EscapeXml(e.OVField[3]), EscapeXml(e.OVField[4]));
}

QString TPlayerRemote::WriteTags(const QString& fileName, const TRemoteRecord& r) {
    // Starts from the tags already in the file, so fields not set below keep their values. Those
    // that are set are overwritten in full: an attribute missing from the record clears its text
    // or sets its number to 0.
    TPlaylistEntry e = ReadEntry(fileName);
    e.artist = Attr(r, "Artist");
    e.title = Attr(r, "Title");
    e.album = Attr(r, "Album");
    e.year = Attr(r, "Year");
    e.genre = Attr(r, "Genre");
    e.comment = Attr(r, "Comment");
    e.BPM = Attr(r, "BPM");
    e.Rating = IntAttr(r, "Rating", 0);
    e.PlayCount = IntAttr(r, "Playcount", 0);
    // UserField1 to UserField5 map to array entries 0 to 4. The temporary byte array behind
    // constData lives until the whole statement ends, which is long enough for Attr; storing the
    // pointer for later use would leave it dangling.
    for (int i = 0; i < 5; ++i) e.OVField[size_t(i)] = Attr(r, QStringLiteral("UserField%1").arg(i + 1).toLatin1().constData());
    try {
        if (!SaveTrackInfo(fileName, e, 2)) return QStringLiteral("The tags could not be written");
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    }
    // Empty text means success. Each failure, thrown or returned, comes back as a message instead.
    return {};
}

QString TPlayerRemote::DataFolderPath() { return DataFolder(); }

namespace {

QString Point(double v, int decimals) { return QString::number(v, 'f', decimals); }

// A level shown in dB (clamped as the settings dialog shows it).
double LevelToDb(double level) { return 20.0 * std::log10(std::clamp(level, 0.0001, 1000.0)); }

void SaveProfileNow() {
    const QString file = CurrentProfilePath();
    // Having no current profile file is not an error: the changes then stay in memory and nothing
    // is thrown.
    if (!file.isEmpty() && !Profile().Save(file))
        throw std::runtime_error("The profile could not be saved");
}

} // namespace

QString TPlayerRemote::SettingsLine() {
    const TPlayerIni& ini = PlayerIni();
    const auto* form = FShell ? dynamic_cast<TForm1*>(&FShell->Window()) : nullptr;
    // The slider on the main form shows the gain in use, so it comes before the value in the
    // profile, which serves when there is no such form.
    const int gain = form && form->Gain ? form->Gain->value() : Profile().Gain();
    return QStringLiteral("<StationInfo Name=\"%1\" Description=\"%2\" URL=\"%3\" Genre=\"%4\" TitleFormat=\"%5\" />\r\n")
               .arg(EscapeXml(ini.sStreamTitle()), EscapeXml(ini.sStreamDescription()), EscapeXml(ini.sStreamUrl()),
                    EscapeXml(ini.sStreamGenre()), EscapeXml(ini.BroadcastTitleFormat())) +
           QStringLiteral("<RepeatProtection DoNotRepeatArtist=\"%1\" DoNotRepeatArtistTime=\"%2\" DoNotRepeatTrack=\"%3\" "
                          "DoNotRepeatTrackTime=\"%4\"  DoNotRepeatAlbum=\"%5\" DoNotRepeatAlbumTime=\"%6\" />\r\n")
               .arg(TF(ini.DoNotRepeatArtist()))
               .arg(ini.DoNotRepeatArtistTime())
               .arg(TF(ini.DoNotRepeatTrack()))
               .arg(ini.DoNotRepeatTrackTime())
               .arg(TF(ini.DoNotRepeatAlbum()))
               .arg(ini.DoNotRepeatAlbumTime()) +
           QStringLiteral("<System AnsiCodePage=\"%1\" />").arg(SystemIni().AnsiCodePage()) +
           QStringLiteral("<Playback GapKiller=\"%1\" ReplayGain=\"%2\" Gain=\"%3\" HttpForRelay=\"%4\" ProduceSilence=\"%5\" />")
               .arg(TF(Profile().CutSilence()))
               .arg(ini.ReplayGainType())
               .arg(gain)
               .arg(TF(ini.HTTPReqForRelay()), TF(SystemIni().ProduceSilence())) +
           QStringLiteral("<Relay WaitSongToFinish=\"%1\" WaitSongMax=\"%2\" />")
               .arg(TF(ini.RelayWaitSongToFinish()))
               .arg(ini.RelayMaxWaitSong());
}

// Applies each element according to its kind, and ignores kinds not listed here. A group that is
// not sent stays as it is, but within a group that is sent every value is replaced: missing text
// becomes empty, missing flags false and missing numbers their default.
void TPlayerRemote::SetSettings(const std::vector<TRemoteRecord>& elements) {
    TPlayerIni& ini = PlayerIni();
    bool stationChanged = false;
    const auto isTrue = [](const TRemoteRecord& r, const char* name) { return Attr(r, name) == QLatin1String("True"); };
    for (const TRemoteRecord& r : elements) {
        const QString kind = Attr(r, "");
        if (kind == QLatin1String("StationInfo")) {
            // Compared before the new values are stored, or no change would ever be seen. The
            // title format is not part of the test, so changing it alone does not start the
            // encoder again.
            stationChanged = stationChanged || Attr(r, "Name") != ini.sStreamTitle() ||
                             Attr(r, "Description") != ini.sStreamDescription() || Attr(r, "URL") != ini.sStreamUrl() ||
                             Attr(r, "Genre") != ini.sStreamGenre();
            ini.sStreamTitle = Attr(r, "Name");
            ini.sStreamDescription = Attr(r, "Description");
            ini.sStreamUrl = Attr(r, "URL");
            ini.sStreamGenre = Attr(r, "Genre");
            ini.BroadcastTitleFormat = Attr(r, "TitleFormat");
        } else if (kind == QLatin1String("RepeatProtection")) {
            ini.DoNotRepeatArtist = isTrue(r, "DoNotRepeatArtist");
            ini.DoNotRepeatArtistTime = IntAttr(r, "DoNotRepeatArtistTime", 0);
            ini.DoNotRepeatTrack = isTrue(r, "DoNotRepeatTrack");
            ini.DoNotRepeatTrackTime = IntAttr(r, "DoNotRepeatTrackTime", 0);
            ini.DoNotRepeatAlbum = isTrue(r, "DoNotRepeatAlbum");
            ini.DoNotRepeatAlbumTime = IntAttr(r, "DoNotRepeatAlbumTime", 0);
        } else if (kind == QLatin1String("System")) {
            SystemIni().AnsiCodePage = uint32_t(IntAttr(r, "AnsiCodePage", 0));
            // Handed on at once, so the tag loader does not keep working with the earlier code
            // page. The loader and its function are both optional.
            if (auto loader = GetTagLoader(); loader && loader->SetCodePage) loader->SetCodePage(SystemIni().AnsiCodePage());
        } else if (kind == QLatin1String("Playback")) {
            Profile().CutSilence = isTrue(r, "GapKiller");
            ini.ReplayGainType = IntAttr(r, "ReplayGain", 1);
            int gain = IntAttr(r, "Gain", 0);
            auto* form = FShell ? dynamic_cast<TForm1*>(&FShell->Window()) : nullptr;
            if (form && form->Gain) {
                form->Gain->setValue(gain); // the bar keeps it within its range
                // Read back after the bar has limited it, so the profile stores the gain that is
                // in effect and not the number that was asked for.
                gain = form->Gain->value();
            }
            Profile().Gain = gain;
            ini.HTTPReqForRelay = isTrue(r, "HttpForRelay");
            SystemIni().ProduceSilence = isTrue(r, "ProduceSilence");
            TAudioInit::UpdateMixerChannelFlags();
        } else if (kind == QLatin1String("Relay")) {
            ini.RelayWaitSongToFinish = isTrue(r, "WaitSongToFinish");
            ini.RelayMaxWaitSong = IntAttr(r, "WaitSongMax", 0);
        }
    }
    // Done once after the loop, when all elements have been applied, and only if a first output
    // exists.
    if (stationChanged && FShell && ini.BOutputs->Count() > 0) FShell->Broadcast().StartEncoder(0);
    // Three stores are written in turn: player.ini, system.ini and the profile. A failure throws
    // and skips the ones after it, while the new values already hold in memory.
    SavePlayerSettings();
    if (!SystemIni().Save()) throw std::runtime_error("The settings could not be saved (system.ini)");
    SaveProfileNow();
}

QStringList TPlayerRemote::FileTypeLines() {
    QStringList lines;
    const auto& types = *Profile().FileTypes;
    // Type 0 is not listed, and SetFileTypes refuses its id in the same way.
    for (int i = 1; i < types.Count(); ++i) {
        const TPlFileType& t = types[i];
        // For type 1 the threshold comes from the profile itself, not from the type's own field.
        // SetFileTypes writes both places for that type, which keeps them equal.
        const double threshold = i == 1 ? Profile().MixThreshold() : t.MixPointThreshold();
        lines << QStringLiteral("<FileType Id=\"%1\" Name=\"%2\" FadeIn=\"%3\" Mix=\"%4\" FadeOut=\"%5\" IsFadeIn=\"%6\" "
                                "IsMix=\"%7\" IsFadeOut=\"%8\" FadeoutOnMix=\"%9\" ")
                     .arg(i)
                     .arg(EscapeXml(t.Name()), Point(t.FadeIn() * 1000.0, 0), Point(t.Mix() * 1000.0, 0),
                          Point(t.FadeOut() * 1000.0, 0), TF(t.IsFadeIn()), TF(t.IsMix()), TF(t.IsFadeOut()),
                          TF(t.StartFadeoutOnMix())) +
                 QStringLiteral("MixDetect=\"%1\" MixThreshold=\"%2\" Folder=\"%3\" DoNotSendTitle=\"%4\" "
                                "CustomTitleFormat=\"%5\" CustomTitleFormatStr=\"%6\" Amp=\"%7\" ColorFont=\"%8\" ")
                     .arg(TF(t.MixPointDetect()), Point(LevelToDb(threshold), 1),
                          EscapeXml(t.FileTypeFolders().trimmed()), TF(t.DoNotSendTitle()), TF(t.CustomTitleFormat()),
                          EscapeXml(t.CustomTitleFormatStr()))
                     .arg(t.Amp())
                     .arg(ColorToHtml(t.Color())) +
                 QStringLiteral("ColorBack=\"%1\" IsMixOverride=\"%2\" MixOverride=\"%3\" />")
                     .arg(ColorToHtml(t.BackColor()), TF(t.DoNotMix()), Point(t.OverrideMix() * 1000.0, 0));
    }
    return lines;
}

void TPlayerRemote::SetFileTypes(const std::vector<TRemoteRecord>& records) {
    auto& types = *Profile().FileTypes;
    CheckRecordIds(records, "FileType");
    const auto isTrue = [](const TRemoteRecord& r, const char* name) { return Attr(r, name) == QLatin1String("True"); };
    for (const TRemoteRecord& r : records) {
        const int id = Attr(r, "Id").toInt();
        // Passed over without an error, like an unknown HTTP id, so new types cannot be made this
        // way.
        if (id < 1 || id >= types.Count()) continue;
        TPlFileType& t = types[id];
        t.Name = Attr(r, "Name");
        // Whole milliseconds come in and seconds are stored, so 1500 becomes 1.5. Dividing by
        // 1000.0 and not by 1000 is what keeps the fraction.
        t.FadeIn = float(IntAttr(r, "FadeIn", 0) / 1000.0);
        t.Mix = float(IntAttr(r, "Mix", 0) / 1000.0);
        t.FadeOut = float(IntAttr(r, "FadeOut", 0) / 1000.0);
        t.IsFadeIn = isTrue(r, "IsFadeIn");
        t.IsMix = isTrue(r, "IsMix");
        t.IsFadeOut = isTrue(r, "IsFadeOut");
        t.StartFadeoutOnMix = isTrue(r, "FadeoutOnMix");
        t.MixPointDetect = isTrue(r, "MixDetect");
        bool ok = false;
        double db = Attr(r, "MixThreshold").toDouble(&ok);
        if (!ok) db = -14.0;
        // The reverse of LevelToDb: -20 dB gives 0.1, and the default of -14 dB gives about 0.2.
        const double level = std::pow(10.0, db / 20.0);
        t.MixPointThreshold = level;
        if (id == 1) Profile().MixThreshold = level;
        t.FileTypeFolders = Attr(r, "Folder");
        t.DoNotSendTitle = isTrue(r, "DoNotSendTitle");
        t.CustomTitleFormat = isTrue(r, "CustomTitleFormat");
        t.CustomTitleFormatStr = Attr(r, "CustomTitleFormatStr");
        t.Amp = IntAttr(r, "Amp", 0);
        t.Color = HtmlToColor(Attr(r, "ColorFont"));
        t.BackColor = HtmlToColor(Attr(r, "ColorBack"));
        t.DoNotMix = isTrue(r, "IsMixOverride");
        t.OverrideMix = float(IntAttr(r, "MixOverride", 0) / 1000.0);
    }
    SaveProfileNow();
}

bool TPlayerRemote::UpdateSpotplan(const QString& eventsFile) {
    return FShell && FShell->Scheduler().UpdateSpotplanEvents(eventsFile);
}

QByteArray TPlayerRemote::Picture(const QString& fileName) {
    TPlaylistEntry e;
    QByteArray picture;
    try {
        ReadTrackInfo(fileName, e, 0, &picture);
    } catch (const std::exception&) {
        // Returns a fresh empty array, so a read that fails part way cannot hand out an incomplete
        // picture.
        return {};
    }
    return picture;
}

} // namespace kx
