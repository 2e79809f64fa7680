// The command interpreter: every command text of playlists, events, carts,
// the remote control and other programs runs here.
#include "shell/ov_playershell.h"

#include "audio/AudioEngine.h"
#include "audio/ov_dspmanager.h"
#include "foundation/ov_backup.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_eventlog.h"
#include "foundation/ov_macros.h"
#include "foundation/ov_playerini.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_users.h"
#include "library/BaseUpdate.h"
#include "platform/system/kx_process.h"
#include "platform/system/kx_shell.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtSerialPort/QSerialPort>

#include <map>
#include <memory>

namespace kx {

namespace {

// Item, Event and Cart count as inside, so the checks that hang on this answer (track commands,
// administrator right, path checks) do not apply to them.
bool IsOutside(TCmdOrigin origin) {
    return origin == TCmdOrigin::Remote || origin == TCmdOrigin::Outside;
}

} // namespace

// ExecCmd asks this only for callers from outside. The code alone decides, except for two commands
// whose argument makes the difference, which is why the text comes along.
bool CommandNeedsAdministrator(int code, const QString& lower) {
    switch (code) {
    case cmdPowerOff:
    case cmdReboot:
    case cmdGenerate:
    case cmdRun:
    case cmdMakeLibrary:
    case cmdAdsUpdate:
    case cmdCreateBackup:
    case cmdDownload:
    case cmdSend:
    case cmdAdsRemote:
        return true;
    // Four characters cover "set " or "clr ", so "set com1 dtr" is tested as "com1 dtr". The
    // serial lines need the right; the other switches of this command do not.
    case cmdSetClr:
        return lower.mid(4).startsWith(QLatin1String("com"));
    // "on" and "off" merely flip the archive. Other text is taken as the name of a file to write,
    // so it needs the right; an empty argument is treated the same way.
    case cmdStreamArchive: {
        const QString arg = lower.mid(14).trimmed();
        return arg != QLatin1String("on") && arg != QLatin1String("off");
    }
    default:
        return false;
    }
}

namespace {

// A name given for a file inside folder: a bare name, or a path relative to
// the folder that stays inside it, or (when allowed) an absolute path.
// Empty when the name is refused.
QString ResolveInFolder(const QString& folder, const QString& name, bool allowAbsolute) {
    const QString n = name.trimmed();
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String("..")) return {};
    if (QDir::isAbsolutePath(n)) return allowAbsolute ? QDir::cleanPath(n) : QString();
    // cleanPath folds ".." away before the comparison, and the slash after base belongs to the
    // test. With the folder /data/Playlist, the name "../Playlist2/a.m3u" becomes
    // /data/Playlist2/a.m3u: it begins with base but not with base plus "/", so it is refused.
    // "sub/../a.m3u" stays inside and is accepted.
    const QString base = QDir::cleanPath(folder);
    const QString full = QDir::cleanPath(base + u'/' + n);
    if (!full.startsWith(base + u'/')) return {};
    return full;
}

// A bare file name: no folder part, not "." or "..".
bool IsBareName(const QString& name) {
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

// Leaves value untouched when the text is empty, not a whole number or too large for an int.
// Callers rely on this: they set their default first and mostly ignore the answer.
bool ReadIntArg(const QString& text, int& value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok) value = v;
    return ok;
}

// Serial ports switched by "set comN …", kept open so that a line stays as
// it was set until "clr" switches it back.
std::map<QString, std::unique_ptr<QSerialPort>>& OpenPorts() {
    // Keyed by the lower-cased port name such as "com1". The map owns the ports; destroying or
    // resetting an entry closes its port.
    static std::map<QString, std::unique_ptr<QSerialPort>> ports; // main thread only
    return ports;
}

} // namespace

// The form without an origin is for callers inside the program: both origins it can pick are
// inside ones, so none of the checks for outside callers apply.
TScheduleCmdRes TPlayerShell::ExecCmd(const QString& command, int eventIndex) {
    return ExecCmd(command, eventIndex, eventIndex >= 0 ? TCmdOrigin::Event : TCmdOrigin::Item);
}

// Runs one command: classifies it, turns away what an outside caller may not do, then offers it to
// the four families in turn. Results travel back through r: StrRes for a text the command yields,
// ErrMsg for a refusal or a wrong parameter.
TScheduleCmdRes TPlayerShell::ExecCmd(const QString& Cmd, int Idx, TCmdOrigin origin) {
    TScheduleCmdRes r;
    QString cased = Cmd;
    StripQuotes(cased);
    // Both spellings are carried along. Keywords, switches and numbers can be read from the
    // lower-cased text, while file names, addresses and preset names must come from the cased one.
    const QString lower = cased.toLower();
    const int code = ClassifyCommand(cased);
    const QString word = lower.section(u' ', 0, 0);
    // A track command from outside ends right after this with r as it was constructed: neither its
    // code nor an error message is filled in.
    const bool outside = IsOutside(origin);
    // The remote side never runs the commands that pick a file to play.
    if (outside && IsTrackCommandCode(code)) return r;
    // The code is set here because this return skips the assignment at the end; the caller can
    // still tell which command was denied.
    if (outside && CommandNeedsAdministrator(code, lower) && !UAC().HasPerm(ucAdmin, false)) {
        r.Code = code;
        r.ErrMsg = word + QStringLiteral(": permission denied");
        return r;
    }
    // The list on view, which need not be the playing list fetched below. Its scroll position is
    // kept because a command may add, remove or select rows.
    TKxListModel* shown = LV();
    if (shown) shown->SaveScrollPos();
    // The normal image needs both an event and that event's wish not to be marked. Without an
    // event (Idx -1) the first half fails, the scheduler is not asked, and the rows get the
    // scheduled image.
    const int image = Idx >= 0 && Scheduler().DoNotMarkAsScheduled(Idx) ? kImageNormal : kImageScheduled;
    TKxListModel* lvm = LVM();

    // The call holds references to the locals above, so it must not outlive this function. Writing
    // to its Res writes to r.
    TCommandCall call{cased, lower, word, code, origin, outside, Idx, image, r, lvm};
    // The || chain stops at the first family that answers true. True means the command was
    // recognised, not that it succeeded; a failure shows in ErrMsg. A code no family knows passes
    // through all four without an error message.
    PlayoutCommand(call) || SchedulerCommand(call) || AudioCommand(call) || StationCommand(call);
    r.Code = code;
    // The command may have switched to another tab, so the old pointer is compared with the list
    // shown now before it is used again.
    if (shown && shown == LV()) shown->RestoreScrollPos();
    if (FEngine) FEngine->UpdateNextTrackDisplay();
    return r;
}

// Transport, volume, the playing list and what goes into it.
bool TPlayerShell::PlayoutCommand(TCommandCall& c) {
    const QString &cased = c.Cased, &lower = c.Lower;
    const int Idx = c.Idx, image = c.Image;
    const bool outside = c.Outside;
    const TCmdOrigin origin = c.Origin;
    TScheduleCmdRes& r = c.Res;
    TKxListModel* lvm = c.Lvm;
    auto invalid = [&c] { c.Invalid(); };
    switch (c.Code) {
    case cmdStop:
        aStop();
        break;
    case cmdNext:
        aNextTrack();
        break;
    case cmdPrev:
        aPrevTrack();
        break;
    // One number sets the volume at once, two slide to it. The slider counts in tenths of a
    // percent: "setvol 50" sets position 500, "setvol 30 2000" slides to 300 within 2000 ms. A
    // volume that cannot be read counts as 100, a time as 0.
    case cmdSetVol: {
        const QString arg = cased.mid(7).trimmed();
        const int blank = arg.indexOf(u' ');
        int volume = 100;
        if (blank < 0) {
            ReadIntArg(arg, volume);
            // Moving the slider and acting on its new position are two steps here; the second call
            // is the slider's change handler.
            Window().SetVolumePosition(volume * 10);
            tbVolPosChange();
        } else {
            int time = 0;
            ReadIntArg(arg.left(blank), volume);
            ReadIntArg(arg.mid(blank + 1), time);
            SlideMainVol(volume * 10, time);
        }
        break;
    }
    // Rows are counted from 1 in the command and from 0 in the list: "play 3" selects row 2 and
    // then plays. Without a readable number the first row is meant; a row outside the list does
    // nothing.
    case cmdPlay: {
        int row = 1;
        ReadIntArg(cased.mid(5), row);
        if (lvm && row >= 1 && row <= lvm->Count()) {
            lvm->ClearSelectionFast();
            lvm->SetSelected(row - 1, true);
            aPlay();
        }
        break;
    }
    case cmdLoad:
        LoadCommand(lower, cased, origin, r);
        break;
    // An outside caller may name a URL freely, but a file path has to pass CheckRemotePath.
    // Callers from inside are not checked.
    case cmdPlayFile: {
        const QString file = cased.mid(9).trimmed();
        if (file.isEmpty() || (outside && !IsURL(file) && !CheckRemotePath(file, false))) {
            invalid();
            break;
        }
        PlayFileCommand(file);
        break;
    }
    case cmdClearPlaylist:
        ClearPlaylist();
        break;
    case cmdGetRandomPlaylist:
        GetRandomPlaylist(cased.mid(18).trimmed(), Idx, r);
        break;
    // A positive number is the fade time in milliseconds. A missing, unreadable, zero or negative
    // one is handed on as -1, meaning that the command gave no time.
    case cmdFadeOut: {
        int ms = 0;
        ReadIntArg(cased.mid(8), ms);
        if (FEngine) FEngine->StopPlayout(ms > 0 ? ms : -1);
        break;
    }
    // The folder is checked before ReadFolder runs, because that empties the playing list first: a
    // mistyped folder must not cost the operator the list.
    case cmdReadFolder: {
        const QString folder = cased.mid(12).trimmed();
        if (folder.isEmpty() || !QFileInfo(folder).isDir() || (outside && !CheckRemotePath(folder, false))) {
            invalid();
            break;
        }
        ReadFolder(folder, image);
        break;
    }
    case cmdPause:
        aPause();
        break;
    // Minutes become milliseconds, 30 giving 1800000. The widening comes before the
    // multiplication, since an int would overflow from 35792 minutes on. The song found goes back
    // to the caller in StrRes; it is not added to a list here.
    case cmdPlayRequestedSong: {
        int minutes = 0;
        ReadIntArg(lower.mid(18), minutes);
        r.StrRes = Audio().PopSongRequest(int64_t(minutes) * 60000);
        break;
    }
    // The name is compared without regard to case, and the tab must be a playlist tab. A tab of
    // another kind with the same caption does not end the search.
    case cmdPlaylist: {
        const QString caption = lower.mid(9).trimmed();
        const TPlaylistTabs& tabs = *Profile().PlaylistTabs;
        bool found = false;
        for (int i = 0; i < tabs.Count() && !found; ++i)
            found = tabs[i].Caption().compare(caption, Qt::CaseInsensitive) == 0 && FPL->IsPlaylistTab(i);
        if (!found) {
            invalid();
            break;
        }
        SetActivePlaylistByName(caption);
        break;
    }
    // Rows that carry another image, such as the scheduled one, keep it. The list is repainted
    // once after the loop, not per row.
    case cmdResetPlayedState:
        if (lvm) {
            for (int i = 0; i < lvm->Count(); ++i) {
                TVirtualItem& row = *lvm->_items.Get(i);
                if (row.ImageIndex == kImagePlayed) row.ImageIndex = kImageNormal;
            }
            RepaintList(lvm);
        }
        break;
    // Not a command of this family: false sends ExecCmd on to the next one.
    default:
        return false;
    }
    return true;
}

// The scheduler, its events and what they fetch; voice inserts and the DTMF source.
bool TPlayerShell::SchedulerCommand(TCommandCall& c) {
    const QString &cased = c.Cased, &lower = c.Lower;
    TScheduleCmdRes& r = c.Res;
    auto invalid = [&c] { c.Invalid(); };
    switch (c.Code) {
    // "on" also leaves manual mode, whereas "off" suspends the schedule and does not touch manual
    // mode.
    case cmdScheduler: {
        const QString arg = lower.mid(10).trimmed();
        if (arg == QLatin1String("on")) {
            Scheduler().SetScheduleSwitch(TScheduleSwitch::On);
            Scheduler().SetManualMode(false);
        } else if (arg == QLatin1String("off")) {
            Scheduler().SetScheduleSwitch(TScheduleSwitch::Suspended);
        } else {
            invalid();
        }
        break;
    }
    case cmdRun:
        Scheduler().ProcessRunCommand(cased);
        break;
    // An empty result is the sign of failure, and it gives the same message whatever the reason
    // was.
    case cmdGetFile:
        r.StrRes = Scheduler().ProcessGetfileCommand(cased);
        if (r.StrRes.isEmpty()) r.ErrMsg = QStringLiteral("getfile failed: Folder is empty");
        break;
    case cmdWeather:
        Scheduler().ProcessWeatherCommand(cased);
        break;
    case cmdSeries:
        Scheduler().ProcessSeriesCommand(cased);
        break;
    case cmdSend:
        Scheduler().ProcessSendCommand(cased);
        break;
    // "1" and "2" pick the stored values 0 and 2; other text is kept as the URL, in its own
    // spelling, with the stored value 1.
    case cmdSetDtmfSource: {
        const QString arg = cased.mid(14).trimmed();
        if (arg.isEmpty()) {
            invalid();
            break;
        }
        if (arg == QLatin1String("1")) {
            PlayerIni().DTMFSource = 0;
        } else if (arg == QLatin1String("2")) {
            PlayerIni().DTMFSource = 2;
        } else {
            PlayerIni().DTMFSource = 1;
            PlayerIni().DTMFUrl = arg;
        }
        // The new source is stored before this point. The checker is stopped first, so that
        // UpdateDTMFChecker decides from the new settings and not beside a checker still on the
        // old source.
        Audio().StopDTMFChecker(false);
        Scheduler().UpdateDTMFChecker();
        break;
    }
    // Both commands share this code. The two offsets differ because the command words do:
    // "enablegroup " has 12 characters, "disablegroup " has 13.
    case cmdEnableGroup:
    case cmdDisableGroup: {
        const QString group = lower.mid(c.Code == cmdEnableGroup ? 12 : 13).trimmed();
        if (group.isEmpty()) {
            invalid();
            break;
        }
        Scheduler().EnableEventGroup(group, c.Code == cmdEnableGroup);
        break;
    }
    case cmdEnableVO:
        VoiceInsertsEnabled() = true;
        break;
    case cmdDisableVO:
        VoiceInsertsEnabled() = false;
        break;
    case cmdAutoIntro:
        Scheduler().ProcessAutointroCommand(cased);
        break;
    default:
        return false;
    }
    return true;
}

// The audio engine's extras: stream archive, relay, equaliser, overlays, silence detector, broadcasting.
bool TPlayerShell::AudioCommand(TCommandCall& c) {
    const QString &cased = c.Cased, &lower = c.Lower;
    const bool outside = c.Outside;
    TScheduleCmdRes& r = c.Res;
    auto invalid = [&c] { c.Invalid(); };
    switch (c.Code) {
    case cmdConnect:
        ConnectCommand(lower.mid(8));
        break;
    case cmdDisconnect:
        DisconnectCommand(lower.mid(11));
        break;
    // "on" and "off" are also stored as the player's setting. A file name sets the archive's
    // target and starts it, and this branch leaves StreamArchiveOn alone. The name is read again
    // from the cased text, as paths depend on case.
    case cmdStreamArchive: {
        const QString arg = lower.mid(14).trimmed();
        if (arg == QLatin1String("on") || arg == QLatin1String("off")) {
            const bool on = arg == QLatin1String("on");
            PlayerIni().StreamArchiveOn = on;
            Audio().SetStreamArchiveState(on, true);
        } else {
            const QString file = cased.mid(14).trimmed();
            if (file.isEmpty() || (outside && !CheckRemotePath(file, true))) {
                invalid();
                break;
            }
            Audio().SetStreamArchiveFileName(file);
            Audio().SetStreamArchiveState(true, true);
        }
        Window().UpdateStreamArchiveButton();
        break;
    }
    case cmdDownload:
        Broadcast().StartDownload(cased);
        break;
    // Accepts 0, 1 and 2. The preset -1 makes a missing number fail the range test as well. The
    // choice is stored first, then applied to the broadcast, then to the encoders one by one.
    case cmdSetEncoderSource: {
        int source = -1;
        if (!ReadIntArg(lower.mid(17), source) || source < 0 || source > 2) {
            r.ErrMsg = QStringLiteral("setencodersource: invalid parameter");
            break;
        }
        PlayerIni().BroadcastSource = source;
        Broadcast().SetBroadcastSource();
        // Held until the end of this case, so the outputs cannot change under the loop by others
        // who take the same lock.
        TBroadcastLock lock;
        for (int i = 0; i < PlayerIni().BOutputs->Count(); ++i)
            Broadcast().ReattachEncoderSource(i);
        break;
    }
    // Changes the profile's silence settings. "silencedetector timeout 20" stores 20; an
    // unreadable time stores 1.
    case cmdSilenceDetector: {
        const QString arg = lower.mid(16).trimmed();
        if (arg == QLatin1String("on") || arg == QLatin1String("off")) {
            Profile().QOn = arg == QLatin1String("on");
            Window().UpdateStatusDisplay();
        } else if (arg.startsWith(QLatin1String("timeout"))) {
            int seconds = 1;
            ReadIntArg(arg.mid(8), seconds);
            Profile().QInterval = seconds;
        } else if (arg.startsWith(QLatin1String("playlist"))) {
            // Cut from the cased text in two steps, first the command word, then "playlist ", so
            // that the path keeps its spelling.
            const QString list = cased.mid(16).trimmed().mid(9).trimmed();
            if (outside && !CheckRemotePath(list, false)) {
                invalid();
                break;
            }
            Profile().QList = list;
        } else {
            invalid();
        }
        break;
    }
    case cmdStopOverlays:
        Audio().StopOverlayPlayers();
        break;
    // Inside callers may relay from sources other than a URL; from outside a URL is required.
    case cmdRelayStart: {
        const QString source = cased.mid(11).trimmed();
        if (source.isEmpty() || (outside && !IsURL(source))) {
            invalid();
            break;
        }
        Audio().StartRelay(source);
        break;
    }
    case cmdRelayStop:
        Audio().StopRelay(true);
        break;
    case cmdEqPreset:
        ApplyEqualizerPreset(cased, r);
        break;
    default:
        return false;
    }
    return true;
}

// The station: profiles, serial lines, power, outside programs, the library, backups.
bool TPlayerShell::StationCommand(TCommandCall& c) {
    const QString &cased = c.Cased, &lower = c.Lower, &word = c.Word;
    const int Idx = c.Idx;
    const bool outside = c.Outside;
    TScheduleCmdRes& r = c.Res;
    auto invalid = [&c] { c.Invalid(); };
    switch (c.Code) {
    case cmdProfile: {
        const QString file = ProfileFileOfName(cased.mid(8).trimmed());
        // A name that names no profile changes nothing (no defaults stand in).
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            invalid();
            break;
        }
        LoadProfile(file);
        break;
    }
    case cmdSetClr:
        SetClr(lower, cased, r);
        break;
    // Without a PowerAction nothing happens. A refusal goes to the event log with its reason and
    // does not appear in the command's result.
    case cmdPowerOff:
    case cmdReboot: {
        QString error;
        if (FSvc.PowerAction && !FSvc.PowerAction(c.Code == cmdReboot, &error))
            AddLogEntry(word + QStringLiteral(": ") + error, lkError);
        break;
    }
    case cmdGenerate:
        Generate(cased.mid(9), Idx);
        break;
    case cmdMakeLibrary:
        if (!StartLibraryUpdate(cased.mid(12))) invalid();
        break;
    // The started program is told this player's endpoint id, the address under which it can send
    // messages back. The two commands differ only in the extra "-remote".
    case cmdAdsUpdate:
    case cmdAdsRemote: {
        QStringList args{ProgramFolder() + QStringLiteral("Spotplanner"),
                         QStringLiteral("-player=%1").arg(EndpointId()), QStringLiteral("-hidden")};
        if (c.Code == cmdAdsRemote) args << QStringLiteral("-remote");
        StartOutsideProgram(args);
        break;
    }
    // Date macros are expanded first, so the path check sees the real name. An ending other than
    // 7z is replaced, not extended: "week.zip" becomes "week.7z", and "nightly.full" becomes
    // "nightly.7z".
    case cmdCreateBackup: {
        QString file = ExpandDateMacros(cased.mid(13).trimmed(), false);
        if (file.isEmpty() || (outside && !CheckRemotePath(file, true))) {
            invalid();
            break;
        }
        const QFileInfo fi(file);
        if (fi.suffix().toLower() != QLatin1String("7z"))
            file = fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".7z");
        // Made at the first backup and kept for later ones. The callbacks capture this, which
        // holds because the shell owns the backup object.
        if (!FBackup) {
            TBackupServices b;
            b.DataFolder = [] { return DataFolder(); };
            b.StopListenerStats = [this] { Broadcast().StopStatsCollection(); };
            b.StartListenerStats = [this] { Broadcast().StartStatsCollection(); };
            b.ShowError = [this](const QString& text, const QString& caption) {
                Dialogs().MessageDlg(text, caption, TDlgKind::Error, dbOK, dbOK);
            };
            FBackup = std::make_unique<TSettingsBackup>(std::move(b));
        }
        FBackup->Create(file, true);
        break;
    }
    default:
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- set and clr

void TPlayerShell::SetClr(const QString& lower, const QString& cased, TScheduleCmdRes& r) {
    // The first word gives the value, and a trailing "on" or "off" overrides it. "set shuffle off"
    // starts as true, turns false, loses its last four characters and then "set ", leaving
    // "shuffle". "clr shuffle on" switches shuffle on.
    QString s = lower;
    bool value = s.startsWith(QLatin1String("set"));
    const QStringList parts = s.split(u' ');
    // Three parts are required so that the switch's own name is not taken for the trailing word.
    if (parts.size() >= 3 && parts.last() == QLatin1String("on")) {
        value = true;
        s.chop(3);
    } else if (parts.size() >= 3 && parts.last() == QLatin1String("off")) {
        value = false;
        s.chop(4);
    }
    s = s.mid(4);
    if (s.startsWith(QLatin1String("com"))) {
        SerialLine(s, value);
        return;
    }
    TPlayoutEngine* e = FEngine.get();
    if (s.startsWith(QLatin1String("shuffle"))) {
        if (e) e->SetShuffle(value);
    } else if (s.startsWith(QLatin1String("repeat_list"))) {
        if (e) {
            // SetRepeatList comes last so that the asked value stands, whatever the click left
            // behind.
            e->ClickRepeatList();
            e->SetRepeatList(value);
        }
    } else if (s.startsWith(QLatin1String("repeat_track"))) {
        if (e) e->SetRepeat(value);
    } else if (s.startsWith(QLatin1String("break"))) {
        if (e) e->SetBreak(value);
    } else if (s.startsWith(QLatin1String("autoamp"))) {
        if (e) {
            // Storing the setting alone would not reach the sources that already play; the stream
            // stack has to be told as well.
            e->AutoAmp.Enabled = value;
            e->Stack().UpdateAutoAmp(2, e->AutoAmp);
        }
    } else if (s.startsWith(QLatin1String("http_request"))) {
        PlayerIni().bHTTPOn = value;
    } else if (s.startsWith(QLatin1String("%showname="))) {
        // The 14 characters are "set " plus "%showname=". The name is taken from the cased text to
        // keep its capitals.
        SetShowName(cased.mid(14));
    } else if (s.startsWith(QLatin1String("manual"))) {
        Scheduler().SetManualMode(value);
    } else if (s.startsWith(QLatin1String("autointro"))) {
        Profile().AutoJinglesEnabled = value;
    } else {
        r.ErrMsg = QStringLiteral("Invalid command syntax.");
    }
}

// "comN dtr" / "comN txd": port N is /dev/ttyS<N-1>.
void TPlayerShell::SerialLine(const QString& s, bool value) {
    // "com1 dtr" splits into the port name "com1" and the line "dtr". The number has one digit, so
    // com1 to com9 map to ttyS0 to ttyS8; without a valid digit toInt gives 0 and the command ends
    // with a log entry.
    const QString name = s.left(4);
    const int n = name.mid(3).toInt();
    if (n < 1 || n > 9) {
        AddLogEntry(QStringLiteral("Cannot open port \"%1\". Error: %2").arg(name).arg(2), lkError);
        return;
    }
    // The index operator makes an empty entry for a new name. A port that fails to open is reset
    // to empty again, so the next command for it makes a new attempt.
    auto& port = OpenPorts()[name];
    if (!port || !port->isOpen()) {
        port = std::make_unique<QSerialPort>(FSvc.SerialPortFolder + QStringLiteral("ttyS%1").arg(n - 1));
        if (!port->open(QIODevice::ReadWrite)) {
            AddLogEntry(
                QStringLiteral("Cannot open port \"%1\". Error: %2").arg(name).arg(int(port->error())),
                lkError);
            port.reset();
            return;
        }
    }
    // The transmit line is held by means of the break state, which lasts until it is switched off.
    // That is why the port must remain open between "set" and "clr".
    const QString function = s.mid(5).trimmed();
    bool ok = true;
    if (function.startsWith(QLatin1String("dtr")))
        ok = port->setDataTerminalReady(value);
    else if (function.startsWith(QLatin1String("txd")))
        ok = port->setBreakEnabled(value);
    if (!ok)
        AddLogEntry(
            QStringLiteral("Cannot write to port \"%1\". Error: %2").arg(name).arg(int(port->error())),
            lkError);
}

// ---------------------------------------------------------------- load and play

void TPlayerShell::LoadCommand(const QString& lower, const QString& cased, TCmdOrigin origin,
                               TScheduleCmdRes& r) {
    // The lower-cased text decides by its ending what kind of file is meant; the file itself is
    // looked up under the cased name. "load Morning.M3U" is therefore a playlist, searched as
    // Morning.M3U in the Playlist folder.
    const QString s = lower.mid(5);
    const QString word = QStringLiteral("load");
    // The name keeps its case: paths are case-sensitive here.
    const QString given = cased.mid(5).trimmed();
    const bool outside = IsOutside(origin);
    // Relative names must stay inside the given folder, absolute ones are accepted. Outside
    // callers must then pass CheckRemotePath with the resolved path, not the text they sent. An
    // empty result means refused.
    auto resolve = [&](const QString& folder) {
        QString file = ResolveInFolder(folder, given, true);
        if (!file.isEmpty() && outside && !CheckRemotePath(file, false)) file.clear();
        return file;
    };
    const QString ext = QFileInfo(s.trimmed()).suffix();
    if (IsM3UFile(s.trimmed())) {
        const QString file = resolve(DataFolder() + QStringLiteral("Playlist"));
        if (file.isEmpty() || !QFileInfo(file).isFile() || !LVM()) {
            r.ErrMsg = word + QStringLiteral(": invalid parameter");
            return;
        }
        // Newest first, without duplicates, at most ten: a file already in the history moves to
        // the top instead of appearing twice.
        QStringList history = Profile().PlaylistHistory();
        history.removeAll(file);
        history.prepend(file);
        while (history.size() > 10)
            history.removeLast();
        Profile().PlaylistHistory = history;
        LoadPlaylistFile(LVM(), file, true);
        FPL->PlaylistChanged();
    } else if (ext == QLatin1String("prf")) {
        const QString file = resolve(DataFolder() + QStringLiteral("Profile"));
        if (file.isEmpty()) {
            r.ErrMsg = word + QStringLiteral(": invalid parameter");
            return;
        }
        LoadProfile(file);
    } else if (ext == QLatin1String("sdl")) {
        const QString file = resolve(DataFolder() + QStringLiteral("Presets/Schedule"));
        if (file.isEmpty()) {
            r.ErrMsg = word + QStringLiteral(": invalid parameter");
            return;
        }
        Scheduler().LoadSchedule(file, false);
        Scheduler().MarkLoadEventsStarted();
    } else if (s.startsWith(QLatin1String("text "))) {
        // Reached when the text has none of the endings above. The whole command goes to the
        // scheduler together with the outside flag, so the path rules for such callers are left to
        // it.
        QString error;
        if (!Scheduler().ProcessNotepadCommand(cased, outside, error)) r.ErrMsg = error;
    } else {
        r.ErrMsg = word + QStringLiteral(": invalid parameter");
    }
}

void TPlayerShell::PlayFileCommand(const QString& file) {
    TKxListModel* lvm = LVM();
    if (!lvm || !FPL) return;
    const int marked = lvm->iMarked();
    // AddMode is the row at which the file goes in, right behind the marked row: with row 4 marked
    // the file becomes row 5. With iMarked at -1 it goes to the top.
    FPL->AddMode = marked + 1;
    FPL->AddFile(file, 0, lvm, false);
    // The insertion shifts rows, so the marks are brought up to date before iMarked is read again
    // to find the row to play.
    lvm->UpdateMarkedIndexes();
    FPL->UpdateNum();
    const int next = lvm->iMarked() + 1;
    if (next >= 0 && next < lvm->Count()) {
        lvm->ClearSelectionFast();
        lvm->SetSelected(next, true);
        aPlay();
    }
}

void TPlayerShell::GetRandomPlaylist(const QString& folderText, int eventIndex, TScheduleCmdRes& r) {
    TKxListModel* lvm = LVM();
    // The insert position is set to the row after the marked one, as in PlayFileCommand. This
    // method adds no rows itself; it only returns the chosen playlist's path in StrRes.
    if (FPL && lvm) FPL->AddMode = lvm->iMarked() + 1;
    QString folder = folderText;
    if (folder.isEmpty()) {
        r.ErrMsg = QStringLiteral("getrandomplaylist: invalid parameter");
        return;
    }
    QStringList files;
    // Sorting by name makes the joined listing the same for the same set of files, which the
    // comparison with the bag below depends on.
    for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        if (IsM3UFile(f)) files << f;
    const QString listing = files.join(u'\n');
    // An event has a bag, so its playlists come round without repeats until the bag is used up.
    // Callers without an event get a plain random draw, in which the same file may come twice in a
    // row.
    TRandomPlaylistBag* bag = eventIndex >= 0 ? Scheduler().RandomPlaylistBag(eventIndex) : nullptr;
    int i = -1;
    if (!bag) {
        if (!files.isEmpty()) i = int(QRandomGenerator::global()->bounded(qsizetype(files.size())));
    } else {
        // The bag holds the shuffled names and, as its last element, the listing they came from.
        // It is filled anew when only the listing is left or when the folder's files have changed.
        // Three files give four elements; after three draws one is left and the next call shuffles
        // again.
        if (!(bag->Bag.size() > 1 && bag->Bag.last() == listing)) {
            QStringList shuffled = files;
            ShuffleStrings(shuffled);
            bag->Bag = shuffled;
            bag->Bag << listing;
        }
        // Draws again when the name equals the last one played, which can happen right after a
        // refill. With Last "c" and the bag c, a, b, the first draw is dropped and "a" is taken;
        // "c" returns at the next refill. With a single file the bag runs out after one draw and
        // that file is used despite the repeat.
        for (int k = 0; k < 3 && !files.isEmpty() && bag->Bag.size() > 1; ++k) {
            files = QStringList{bag->Bag.first()};
            i = 0;
            bag->Bag.removeFirst();
            if (files.first() != bag->Last) break;
        }
    }
    // An index of -1 means that the folder has no playlists: StrRes stays empty and the bag
    // forgets its last name.
    if (i >= 0 && i < files.size()) {
        if (bag) bag->Last = files[i];
        if (!folder.endsWith(u'/')) folder += u'/';
        r.StrRes = folder + files[i];
    } else if (bag) {
        bag->Last.clear();
    }
    if (bag) Scheduler().RandomPlaylistBagChanged(eventIndex);
}

void TPlayerShell::ReadFolder(const QString& folderText, int imageIndex) {
    TKxListModel* lvm = LVM();
    if (!lvm || !FPL) return;
    QString folder = folderText;
    if (!folder.endsWith(u'/')) folder += u'/';
    // Takes the files directly in the folder, not those of its subfolders. QFileInfo gives the
    // suffix without its dot, while IsAudioExtension expects one.
    QStringList files;
    for (const QString& f : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (IsAudioExtension(u'.' + QFileInfo(f).suffix())) files << f;
    ShuffleStrings(files);
    // The list is emptied even when no audio file was found; it then stays empty and playback is
    // not started from here.
    ClearPlaylist();
    lvm->Lock();
    // No insert position: the shuffled files are added in the order of the loop. A value left by
    // an earlier command would put them elsewhere.
    FPL->AddMode = -1;
    for (const QString& f : files)
        FPL->AddFile(folder + f, imageIndex, lvm, false);
    lvm->Unlock();
    FPL->UpdateNum();
    if (lvm->Count() > 0) {
        lvm->ClearSelectionFast();
        lvm->SetSelected(0, true);
        aPlay();
    }
}

// ---------------------------------------------------------------- programs

void TPlayerShell::StartOutsideProgram(const QStringList& arguments) {
    // The first argument is the program itself. It runs on its own and is not waited for, so the
    // log entry covers a failed start, not a failure later on.
    int error = 0;
    if (!sys::StartDetached(arguments, &error))
        AddLogEntry(
            QStringLiteral("Unable to start %1: %2").arg(arguments.value(0), sys::SystemErrorText(error)),
            lkError);
}

void TPlayerShell::Generate(const QString& presetText, int eventIndex) {
    QString preset = presetText;
    QStringList args;
    // The prefix chooses between two generator programs with different argument forms. "[pro]
    // Night" loses six characters, the blank included, and leaves the preset "Night". This one is
    // also told where to write its list and which endpoint to report to.
    if (preset.toLower().startsWith(QLatin1String("[pro]"))) {
        preset = preset.mid(6).trimmed();
        args << ProgramFolder() + QStringLiteral("Setcrafter") << QStringLiteral("-preset=") + preset
             << QStringLiteral("-out=") + DataFolder() + QStringLiteral("Temp/Stack.m3u8")
             << QStringLiteral("-player=%1").arg(EndpointId());
    } else {
        preset = preset.trimmed();
        args << ProgramFolder() + QStringLiteral("Listsmith") << QStringLiteral(" ")
             << QStringLiteral("hidden") << preset;
    }
    // The event index goes along, -1 for none, so that the finished list can be matched to the
    // event that asked for it.
    Audio().StartPlaylistGenerator(preset, args, eventIndex);
}

// ---------------------------------------------------------------- broadcasting

void TPlayerShell::ConnectCommand(const QString& rest) {
    const QString arg = rest.trimmed();
    {
        // The inner block ends the lock before the window is touched. The broadcast flag is set
        // under it because the encoders' feed reads that flag under the same lock.
        TBroadcastLock lock;
        PlayerIni().bEnableBroadcast = true;
        TBroadcastOutputs& outputs = *PlayerIni().BOutputs;
        if (arg.isEmpty()) {
            for (int i = 0; i < outputs.Count(); ++i)
                if (!Broadcast().EncoderRunning(i)) Broadcast().StartEncoder(i);
        } else {
            // Outputs are counted from 1 in the command: "connect 2" enables and starts index 1. A
            // number that is unreadable or out of range starts no encoder, yet broadcasting as a
            // whole is on by then. An encoder already running is left alone.
            int n = -1;
            ReadIntArg(arg, n);
            if (n >= 1 && n <= outputs.Count() && !Broadcast().EncoderRunning(n - 1)) {
                outputs[n - 1].bEnabled = true;
                Broadcast().StartEncoder(n - 1);
            }
        }
    }
    Window().SetBroadcastButton(true);
}

void TPlayerShell::DisconnectCommand(const QString& rest) {
    const QString arg = rest.trimmed();
    TBroadcastOutputs& outputs = *PlayerIni().BOutputs;
    // Without a number the whole broadcast is switched off, and the outputs' own bEnabled marks
    // are not changed here. With a number one output is stopped and disabled while the broadcast
    // flag stays on.
    if (arg.isEmpty()) {
        {
            TBroadcastLock lock; // the encoders' feed reads it under the lock
            PlayerIni().bEnableBroadcast = false;
        }
        Window().SetBroadcastButton(false);
        AddLogEntry(QStringLiteral("Broadcasting turned off"), lkSystem);
        // Taken a second time, because the button and the log entry above are handled without the
        // lock.
        TBroadcastLock lock;
        for (int i = 0; i < outputs.Count(); ++i)
            Broadcast().StopEncoder(i);
        return;
    }
    int n = -1;
    ReadIntArg(arg, n);
    TBroadcastLock lock;
    if (n >= 1 && n <= outputs.Count()) {
        Broadcast().StopEncoder(n - 1);
        outputs[n - 1].bEnabled = false;
    }
}

// ---------------------------------------------------------------- equaliser

void TPlayerShell::ApplyEqualizerPreset(const QString& casedText, TScheduleCmdRes& r) {
    // Applies the preset to the first integrated equalizer in the effects list and stops there. A
    // list without one leaves everything as it was and reports no error.
    const QString name = casedText.mid(9).trimmed();
    TDSPItemsC& list = *PlayerIni().DSPList;
    for (int i = 0; i < list.Count(); ++i) {
        TDSPItemC& item = list[i];
        if (item.T() != dspIntegrated || item.IntDSPKind() != dspEqualizer) continue;
        std::vector<int> values;
        // A name with a folder part is refused before the preset is looked up, and gets the same
        // answer as a preset that does not exist.
        if (!IsBareName(name) || !LoadEqualizerPreset(name, values)) {
            r.ErrMsg = QStringLiteral("Equalizer preset \"%1\" not found.").arg(name);
            return;
        }
        QStringList params;
        // A preset may hold fewer values than the configured number of bands: with 10 bands and 8
        // values, 8 are taken. Without this limit the loop would read past the end of values.
        const int bands = std::clamp(SystemIni().BandsNum(), 0, int(values.size()));
        for (int k = 0; k < bands; ++k)
            params << QString::number(values[size_t(k)]);
        item.Params = params;
        item.PresetName = name;
        // EqualizerChanged is given just the index, so the parameters and the name must be stored
        // in the item before the call.
        Audio().EqualizerChanged(i);
        return;
    }
}

} // namespace kx
