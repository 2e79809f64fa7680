/*
 * Applies the settings dialog's result to the running program, and works out what the main
 * window's menus, jingle buttons and update notice offer. OpenSettingsWindow drives the dialog and
 * then the port in an order that matters: inputs and outputs first, then the encoders under the
 * broadcast lock, then saving and display. The other functions decide from their arguments and the
 * callbacks passed in, and keep no state that changes between calls.
 */
#include "mainwindow/ov_mainmenus.h"

#include "foundation/ov_classify.h"
#include "toolkit/kx_text.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

#include <algorithm>

namespace kx {

TSettingsResult OpenSettingsWindow(int catIdx, ISettingsDialog& dialog, ISettingsApplyPort& p) {
    if (!p.HasSettingsRight()) return {};
    // Read before the dialog runs, so that the comparison near the end can tell whether the style
    // changed and the button images need loading.
    const int buttonStyle = p.PlaybackButtonStyle();
    const TSettingsResult r = dialog.Execute(catIdx);
    if (!r.Ok) return r;

    // The microphone is switched off before the inputs are set up again and clicked back on only
    // after everything is applied and saved.
    const bool micWasOn = p.MicDown();
    if (micWasOn) p.ClickMic();
    if (r.FInputChanged) p.InitInputs();
    // Changed inputs restart the checker too, except with source 1, the network source.
    if (r.NeedReinitDtmf || (r.FInputChanged && p.DTMFSource() != 1)) p.RestartDTMFChecker();
    p.InitPrelistenOutput();
    p.ApplyResampleQuality();
    p.ApplyProxySettings();
    p.UpdateStatusDisplay();
    p.ApplyWindowColor();
    p.ApplyNowPlayingVis();
    p.ApplyVisThread();
    p.ApplyFilters();
    p.UpdateMicDisplay();
    if (r.EncoderSrcChanged) p.SetBroadcastSource();
    // Sources are reattached before idle encoders start; encoders already running are not started
    // again. The catch releases the lock before passing the exception on, as it would otherwise
    // stay held.
    p.EnterBroadcastLock();
    try {
        if (r.EncoderSrcChanged)
            for (int i = 0; i < p.OutputCount(); ++i)
                p.ReattachEncoderSource(i);
        p.StopReconnectTimers();
        if (p.BroadcastEnabled())
            for (int i = 0; i < p.OutputCount(); ++i)
                if (!p.EncoderRunning(i)) p.StartEncoder(i);
    } catch (...) {
        p.LeaveBroadcastLock();
        throw;
    }
    p.LeaveBroadcastLock();
    if (r.EncoderTitleFormatChanged) p.UpdateEncodersTitle();
    p.ApplyRemoteControl();
    p.EnterBroadcastLock();
    try {
        p.SavePlayerIni();
    } catch (...) {
        p.LeaveBroadcastLock();
        throw;
    }
    p.LeaveBroadcastLock();
    p.SaveSystemIni();
    p.UpdateInterfaceFromProfile();
    if (const QString profile = p.CurrentProfileFile(); !profile.isEmpty()) p.SaveProfile(profile);
    p.UpdateTimeZoneOffset();
    p.UpdateDeviceButtons();
    if (micWasOn) p.ClickMic();
    if (r.PlaylistTitleFormatChanged) p.ResetPlaylistTitles();
    if (p.PlaybackButtonStyle() != buttonStyle) p.LoadButtonStyles();
    p.UpdateTabHeights();
    p.SetEncoderTitleUpdateTimer();
    return r;
}

TPlaylistMenuState PlaylistMenuState(const TPlaylistMenuInput& in) {
    TPlaylistMenuState s;
    s.SetstarttimeVisible = !in.ShownIsPlaying || !in.PlaylistPlaying;
    s.RowItemsEnabled = in.HasSelection;
    s.SetstarttimeEnabled = in.HasSelection;
    // Without a selection the fields not set above keep the defaults of TPlaylistMenuState.
    if (!in.HasSelection) return s;
    const QString& f = in.FileName;
    const bool special = IsSpecialItem(f);
    const bool trackList = HasTrackListOptions(f);
    s.ExpandVisible = IsM3UFile(f);
    s.CuebenchEnabled = !special || trackList;
    s.ConvertEnabled = !special;
    // Videos and special items cannot be prelistened, but the kinds named after the bracket are
    // let back in even when they count as special.
    s.PrelistenEnabled = !(IsVideoFile(f) || special) || trackList || IsURL(f) || IsLineInEntry(f) ||
                         IsTtsEntry(f) || IsDtmfEntry(f) || IsTeaserEntry(f) || IsSayTimeEntry(f);
    // These need one and two rows below: with 10 rows, index 8 allows the first but not the
    // second.
    s.BlendLoomEnabled = in.Index + 1 < in.RowCount && !special;
    s.BlendLoom3Enabled = in.Index + 2 < in.RowCount && !special;
    // CustomCrossfade is a single value, so with several rows selected the item shows whatever it
    // holds.
    s.RemoveCustomCrossfadeVisible = !in.CustomCrossfade.isEmpty() || in.SelCount > 1;
    s.RemoveFromQueueVisible = in.Queued;
    s.RatingTypeEnabled = !special;
    return s;
}

int CompareVersions(const QString& a, const QString& b) {
    const QStringList pa = a.trimmed().split(u'.'), pb = b.trimmed().split(u'.');
    const qsizetype n = std::max(pa.size(), pb.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qlonglong x = i < pa.size() ? pa[i].toLongLong() : 0;
        const qlonglong y = i < pb.size() ? pb[i].toLongLong() : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool UsableVersion(const QString& version) {
    static const QRegularExpression re(QStringLiteral("^\\d{1,9}\\.\\d{1,9}\\.\\d{1,9}\\.\\d{1,9}$"));
    return re.match(version).hasMatch();
}

bool UpdateNoticeDue(const QString& installedVer, const QString& latestVer) {
    // The form is checked first, because CompareVersions would accept any text and read its odd
    // parts as 0.
    return UsableVersion(latestVer) && CompareVersions(latestVer, installedVer) > 0;
}

TJingleState CheckJingles(const QStringList& jingles, const QString& hintFormat, const TJinglePorts& ports) {
    TJingleState s;
    s.Buttons.resize(9);
    auto format = [&](const QString& value) {
        QString h = hintFormat;
        // A plain text replacement: other percent signs stay as they are, and a format without
        // "%s" comes back unchanged.
        return h.replace(QLatin1String("%s"), value);
    };
    for (int n = 1; n <= 9; ++n) {
        TJingleButton& b = s.Buttons[size_t(n - 1)];
        // Jingles are numbered from 1, so entry 0 of the list is not used and jingle n goes to
        // button n - 1. A short list leaves the remaining buttons off.
        const QString j = n < jingles.size() ? jingles[n] : QString();
        const bool present = !j.isEmpty() && ports.FileExists && ports.FileExists(j);
        b.ButtonEnabled = b.ButtonVisible = b.ItemEnabled = present;
        // The hints depend on the entry alone, so a jingle whose file is missing still gets them
        // while its button is off.
        if (!j.isEmpty()) {
            const QString name = ports.DisplayName ? ports.DisplayName(j) : j;
            const int64_t ms = ports.DurationMs ? ports.DurationMs(j) : 0;
            b.ButtonHint = format(name + QStringLiteral(" (") + MsToMinSec(ms) + u')');
            b.ItemHint = format(name);
        }
        s.SeparatorVisible = s.SeparatorVisible || b.ButtonVisible;
    }
    return s;
}

bool MonitorMuteVisible(const TDeviceChoice& monitor) {
    return !(monitor.Method == -1 || (monitor.Method == 0 && monitor.Device == 0));
}

bool LineInputItemVisible(const TDeviceChoice& line1, const TDeviceChoice& line2) {
    return line1.Method != -1 || line2.Method != -1;
}

int CompareListItemsNatural(const QStringList& list, int index1, int index2) {
    // Both indexes must lie inside the list, as at() does not accept others.
    return CompareNatural(list.at(index1), list.at(index2));
}

QString StripAmpersands(const QString& text) {
    QString s = text;
    return s.remove(u'&');
}

int WorkZoneItem(int workZones) {
    // Below 2 as an unsigned number: 0 and 1 check the first item.
    if (unsigned(workZones) < 2u) return 1;
    // A negative count becomes a huge unsigned number above, so it ends here and gives 3.
    return workZones == 2 ? 2 : 3;
}

} // namespace kx
