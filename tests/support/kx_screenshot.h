#pragma once
// Saves a window's picture as screenshots/<name>.png in the build folder
// for reviewers, after checking that it is not blank.

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace kx::test {

inline void SaveScreenshot(const QImage& shot, const QString& name) {
    ASSERT_FALSE(shot.isNull());
    int distinct = 0;
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height() && distinct < 50; y += 3)
        for (int x = 0; x < shot.width() && distinct < 50; x += 3)
            distinct += shot.pixel(x, y) != first;
    EXPECT_GE(distinct, 50) << "blank screenshot " << name.toStdString();
    // ctest names the build folder for every test
    const QString folder =
        qEnvironmentVariable("KX_BUILD_DIR", QDir::currentPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(shot.save(folder + u'/' + name + QStringLiteral(".png")));
}

} // namespace kx::test
