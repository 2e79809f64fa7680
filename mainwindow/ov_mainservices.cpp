/*
 * Gives four pure virtuals a body that forwards to the audio functions; a derived class must still
 * override them and can call these by qualified name.
 */
#include "mainwindow/ov_mainservices.h"

#include "audio/ov_dtmf.h"
#include "audio/streamarchive.h"

namespace kx {

bool IMainWindowServices::DTMFCheckerRunning() {
    return IsDTMFCheckerRunning();
}

QString IMainWindowServices::DTMFSourceStatus() {
    return GetDTMFSourceStatus();
}

bool IMainWindowServices::StreamArchiveActive() {
    return IsStreamArchiveActive();
}

int64_t IMainWindowServices::StreamArchiveStartTick() {
    return GetStreamArchiveStartTick();
}

} // namespace kx
