#pragma once
// Effect plug-ins on channels under the names the DSP chains call: the
// BASS_VST_… calls (with their parameter model: values normalised to 0…1,
// names and display text) and the BASS_WADSP_… calls. The file names a
// LADSPA plug-in ("path/plugin.so", its first plug-in, or
// "path/plugin.so:label") or an LV2 plug-in by its URI. Included by kx_sound.h.
//
// A plug-in runs in the channel's DSP chain like an effect; removing it or
// freeing the channel ends it. No plug-in here brings an editor window:
// BASS_VST_INFO::hasEditor is set so that the text editor of the settings
// (one slider per parameter) is offered, and BASS_VST_EmbedEditor answers
// BASS_ERROR_NOTAVAIL.
#include <cstdint>

struct BASS_VST_PARAM_INFO {
    char name[16];
    char unit[16];
    char display[16];   // the current value as the plug-in shows it
    float defaultValue; // normalised
    char rsvd[256];
};

struct BASS_VST_INFO {
    uint32_t channelHandle;
    uint32_t uniqueID;
    char effectName[80];
    uint32_t effectVersion;
    uint32_t effectVstVersion;
    uint32_t hostVstVersion;
    char productName[80];
    char vendorName[80];
    uint32_t vendorVersion;
    uint32_t chansIn;
    uint32_t chansOut;
    uint32_t initialDelay;
    uint32_t hasEditor;
    uint32_t editorWidth;
    uint32_t editorHeight;
    void* aeffect;
    uint32_t isInstrument;
    uint32_t dspHandle;
};

// Returns the plug-in's handle (0 on failure: BASS_ERROR_FILEOPEN when the
// file does not load as a plug-in, BASS_ERROR_FORMAT when its ports do not
// fit the channel). flags: BASS_UNICODE when file is UTF-16.
uint32_t BASS_VST_ChannelSetDSP(uint32_t chan, const void* file, uint32_t flags, int priority);
int BASS_VST_ChannelRemoveDSP(uint32_t chan, uint32_t vst);
int BASS_VST_EmbedEditor(uint32_t vst, void* parentWindow);
int BASS_VST_GetInfo(uint32_t vst, BASS_VST_INFO* info);
int BASS_VST_GetParamCount(uint32_t vst);                    // −1 for an unknown handle
float BASS_VST_GetParam(uint32_t vst, int index);            // 0…1
int BASS_VST_SetParam(uint32_t vst, int index, float value); // 0…1, clamped
int BASS_VST_GetParamInfo(uint32_t vst, int index, BASS_VST_PARAM_INFO* info);
int BASS_VST_Resume(uint32_t vst);

// The Winamp DSP calls: load a plug-in, start it (which makes it ready to be
// set on channels), set it on a channel, stop and free it. Config has no
// window to show here (FALSE, BASS_ERROR_NOTAVAIL); the song title and file
// name are kept for the plug-in's information.
uint32_t BASS_WADSP_Load(const void* file, int x, int y, int width, int height, void* proc);
int BASS_WADSP_Start(uint32_t plugin, uint32_t module, void* window);
int BASS_WADSP_Stop(uint32_t plugin);
uint32_t BASS_WADSP_ChannelSetDSP(uint32_t plugin, uint32_t chan, int priority);
int BASS_WADSP_ChannelRemoveDSP(uint32_t plugin);
int BASS_WADSP_Config(uint32_t plugin);
int BASS_WADSP_SetSongTitle(uint32_t plugin, const char* title);
int BASS_WADSP_SetFileName(uint32_t plugin, const char* file);
int BASS_WADSP_FreeDSP(uint32_t plugin);
int BASS_WADSP_Free();
