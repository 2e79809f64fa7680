#pragma once
// The surroundings of a whole program of the suite started by a test or a
// benchmark, kept under one folder: its own home, data, configuration and
// runtime folders, windows off screen, no sound card (an empty ALSA
// configuration), no session bus, no display, and the PulseAudio server at a
// given socket (a path where none listens: no server). Header only, on QtCore
// alone, so the benchmarks use it without the test framework.

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

namespace kx::test {

// Makes the folders and the empty ALSA configuration under root and returns
// this process's environment pointed at them.
inline QProcessEnvironment ProgramEnvironment(const QString& root, const QString& pulseSocket) {
    const QDir dir(root);
    for (const char* d : {"home", "xdg-data", "xdg-config", "run"})
        dir.mkpath(d);
    QFile::setPermissions(dir.filePath("run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile alsa(dir.filePath("alsa.conf"));
    alsa.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    env.insert("XDG_DATA_HOME", dir.filePath("xdg-data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("xdg-config"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ALSA_CONFIG_PATH", dir.filePath("alsa.conf"));
    env.insert("PULSE_SERVER", "unix:" + pulseSocket);
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

// The data folder of the program with this uid (its "uid.ini") under root.
inline QString ProgramDataFolder(const QString& root, const QByteArray& uid) {
    return QDir(root).filePath("xdg-data/Kestrane/Orvalis_") + QString::fromLatin1(uid) + "/";
}

} // namespace kx::test
