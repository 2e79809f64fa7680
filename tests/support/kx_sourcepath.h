#pragma once
// The folder of a source file as __FILE__ names it, for tests and benchmarks
// that read data kept beside their source. The build hands the compiler
// paths relative to the build folder (so that ccache shares objects between
// checkouts), so a relative __FILE__ is taken from the build folder that
// holds this program, not from the working folder. Header only, on QtCore
// alone.

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

namespace kx::test {

inline QString SourceFolder(const char* file) {
    const QString path = QString::fromUtf8(file);
    if (QFileInfo(path).isAbsolute()) return QFileInfo(path).absolutePath();
    QDir build = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).dir();
    while (!build.exists(QStringLiteral("CMakeCache.txt")) && build.cdUp()) {
    }
    return QDir::cleanPath(QFileInfo(build.filePath(path)).absolutePath());
}

} // namespace kx::test
