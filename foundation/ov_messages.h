#pragma once
// The message vocabulary of the player's main window: every number the
// worker threads, the engines, the other programs of the suite and outside
// programs send or post to it, under one name each. Inside the process a
// "send" is a direct call on the main thread and a "post" a queued one;
// between programs the numbers travel over the message layer
// (platform/ipc). Numbers are 32-bit; wParam, lParam and the result too.
//
// Only the numbers listed by IsAdmittedFromOtherProcess are taken from
// another process; every other number (and above all the ones whose
// parameters are addresses inside the player) is answered 0 without being
// handled.

#include <cstdint>

namespace kx {

// The application message base.
constexpr uint32_t WM_APP = 0x8000;

enum : uint32_t {
    // ---- Standard numbers the main window treats in its own way
    WM_SIZE = 0x0005,            // wParam size kind: 0 restored, 1 minimised, 2 maximised
    WM_ACTIVATE = 0x0006,        // the first activation is swallowed
    WM_QUERYENDSESSION = 0x0011, // log-off or system shutdown: close in order, answer 1
    WM_COPYDATA = 0x004A,        // a copy-data record: wParam the sender, dwData the record code
    WM_SYSCOMMAND = 0x0112,      // default handling
    WM_DROPFILES = 0x0233,       // files dropped on the window

    // ---- Private numbers (WM_APP + n)
    WM_LOAD_PLAYLIST_FILE = 0x8069,   // Listsmith (wParam 0) / Base (wParam 1): insert a temporary playlist
    WM_PING = 0x806A,                 // answered with kPingAnswer
    WM_PROGRESS = 0x806C,             // conversion progress window
    WM_RESTORE_INSTANCE = 0x806D,     // a second start: bring the window to the front
    WM_ENGINE_END = 0x806E,           // wParam the engine that ended (address)
    WM_ENGINE_POSITION = 0x8078,      // wParam the engine (address), lParam 1 mix, 2 fade-out, ±3 intro
    WM_NETSTREAM_STATE = 0x8082,      // wParam state, lParam stream id
    WM_ENCODER_CONNECT = 0x8083,      // wParam output index, lParam 0 connected
    WM_TRACK_EDITED = 0x8085,         // wParam row index or -2, lParam the row (address)
    WM_LOG_ERROR = 0x8086,            // lParam a text (address)
    WM_PLAYLIST_REFRESH = 0x8088,     // 0 renumber, 1 statistics
    WM_FILE_INFO_UPDATE = 0x80C9,     // row index, -1 the selected row
    WM_QUERY_ITEM_TYPE = 0x80CA,      // wParam a row (address)
    WM_USER_CHANGED = 0x80CB,         // a log-in succeeded
    WM_LOCK_MAIN_WINDOW = 0x80CC,     // lock the window behind the log-in dialog
    WM_OPEN_DEVICE_SETTINGS = 0x80CD, // settings window on the playback devices page
    WM_SAVE_PLAYED_TRACKS = 0x80CE,   // write the played-track history
    WM_OVERLAY_FINISHED = 0x80CF,     // drop finished overlay tabs
    WM_DEFERRED_PROFILE_UI = 0x80D1,  // second stage of a profile load
    WM_CUEBENCH_STEP = 0x80D4,        // the track editor asks for the next file
    WM_START_NEXT_TIMER = 0x80D5,     // enable the 50 ms next-track timer
    WM_TRACKLIST_READY = 0x80D6,      // a track list picked its next track
    WM_MIC_MUSIC_FADE = 0x80D7,       // 1 voice present, 0 voice gone
    WM_NEXT_TRACK_CHANGED = 0x80D8,   // refresh the next-track display
    WM_PLAYING_ITEM_INFO = 0x80DA,    // re-read the playing row (1 = force)
    WM_SAVE_PLAYLIST_WINDOW = 0x80DE, // write the playing list for the second generator
    WM_SAVE_RESUME_STATE = 0x80E1,    // write the resume state
    WM_CHECK_CONTROL_PANEL = 0x80E2,  // make room for the control panel
    WM_CUEBENCH_NOFILE = 0x80E4,      // reply to the track editor: no file
    WM_HEALTH_QUERY = 0x8259,         // the guard asks: 1 healthy, 0 after a fatal error
};

// The fixed answer of WM_PING, shared with the library program, which
// compares it before it sends WM_LOAD_PLAYLIST_FILE.
constexpr int32_t kPingAnswer = 0x4F52564C; // "ORVL"

// The playlist generator learns the player's endpoint from this message
// (wParam the endpoint id, lParam kListsmithCheckValue); a wrong check value
// makes it close itself.
constexpr uint32_t WM_PLAYER_HANDLE = 0x8067;
constexpr int32_t kListsmithCheckValue = 0x4C534D48; // "LSMH"
// The playlist generator's own answer to WM_PING.
constexpr int32_t kListsmithPingAnswer = 0x4C534D50; // "LSMP"

// Copy-data record codes (dwData of WM_COPYDATA).
enum : uint32_t {
    CD_CROSSFADE_RESULT = 0x8087, // the crossfade editor's result for up to three rows
    CD_ADS_SCHEDULE = 0x8089,     // path of an advertisement schedule file
    CD_LIBRARY_UPDATE = 0x80D0,   // an automatic library update from the library program
    CD_NEW_EVENT_FILE = 0x80DF,   // a file for a new scheduler event
    CD_SONG_REQUEST = 0x80E8,     // a listener's song request: a file and a message
    CD_CUEBENCH_FILE = 1,         // sent to the track editor: its next file
};

// Whether a number is taken from another process. Numbers whose
// parameters are addresses inside the player never are.
constexpr bool IsAdmittedFromOtherProcess(uint32_t msg) {
    switch (msg) {
    case WM_QUERYENDSESSION:
    case WM_LOAD_PLAYLIST_FILE:
    case WM_PING:
    case WM_RESTORE_INSTANCE:
    case WM_CUEBENCH_STEP:
    case WM_SAVE_PLAYLIST_WINDOW:
    case WM_HEALTH_QUERY:
    case WM_COPYDATA:
        return true;
    default:
        return false;
    }
}

} // namespace kx
