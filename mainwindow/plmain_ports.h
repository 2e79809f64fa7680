#pragma once
// The window as the display-free rules see it: one small adapter per rule
// set, each forwarding to TForm1 and the shell. Private to the window's
// sources.

#include "mainwindow/plmain.h"

namespace kx {

class TForm1::TPorts {
public:
    explicit TPorts(TForm1& form);
    ~TPorts();
    IMainKeyActions& Keys();
    IMainTimerPort& Timer();
    ISilencePort& Silence();
    IDeviceCheckPort& Device();
    IMicPort& Mic();

private:
    struct TKeys;
    struct TTimerPort;
    struct TSilence;
    struct TDevice;
    struct TMic;
    std::unique_ptr<TKeys> FKeys;
    std::unique_ptr<TTimerPort> FTimer;
    std::unique_ptr<TSilence> FSilence;
    std::unique_ptr<TDevice> FDevice;
    std::unique_ptr<TMic> FMic;
};

// The microphone button's settings as they stand now (system settings and
// profile).
TMicButtonSettings MicButtonSettingsNow();

} // namespace kx
