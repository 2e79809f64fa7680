// Window positions in an INI file.
#include "tests/support/kx_testutil.h"
#include "toolkit/KxPosSave.h"
#include "toolkit/kx_ini.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QWidget>

using namespace kx;

TEST(KxPosSaveLogic, SaveOnlyAfterRestoreAndTheSectionLayout) {
    QTemporaryDir dir;
    TKxPosSaveLogic l;
    l.IniFileName = dir.filePath("windowpos.ini");
    l.Key = "EventEditor";
    EXPECT_FALSE(l.Save({10, 20, 300, 200, false})); // not restored yet
    EXPECT_FALSE(QFile::exists(l.IniFileName));
    const TWindowGeometry current{1, 2, 640, 480, false};
    EXPECT_EQ(l.Restore(current), current); // nothing stored: the current bounds
    EXPECT_TRUE(l.Save({10, 20, 300, 200, false}));
    EXPECT_EQ(kx::test::ReadAll(l.IniFileName),
              QByteArray("[EventEditor]\r\nX=10\r\nY=20\r\nW=300\r\nH=200\r\nS=0\r\n"));
    EXPECT_TRUE(l.Save({-4, 8, 300, 200, true}));
    EXPECT_EQ(kx::test::ReadAll(l.IniFileName),
              QByteArray("[EventEditor]\r\nX=-4\r\nY=8\r\nW=0\r\nH=0\r\nS=1\r\n"));
    // Maximised: the left and top come back, the size stays the current one.
    EXPECT_EQ(l.Restore(current), (TWindowGeometry{-4, 8, 640, 480, true}));
    // Another window's section is left alone; an unwritable file is ignored.
    TKxPosSaveLogic other;
    other.IniFileName = l.IniFileName;
    other.Key = "Other";
    other.Restore(current);
    EXPECT_TRUE(other.Save({1, 1, 50, 60, false}));
    EXPECT_EQ(TKxIniFile(l.IniFileName).ReadInteger("EventEditor", "S"), 1);
    other.IniFileName = dir.filePath("missing/folder/x.ini");
    EXPECT_FALSE(other.Save({1, 1, 50, 60, false}));
}

TEST(KxPosSave, RestoresAndSavesAWidget) {
    QTemporaryDir dir;
    const QString file = dir.filePath("windowpos.ini");
    ASSERT_TRUE(kx::test::WriteAll(file, "[Dlg]\r\nX=40\r\nY=50\r\nW=320\r\nH=240\r\nS=0\r\n"));
    QWidget w;
    auto* ps = new TKxPosSave(&w);
    ps->SetIniFileName(file);
    ps->SetKey("Dlg");
    ps->RestorePos();
    EXPECT_EQ(w.pos(), QPoint(40, 50));
    EXPECT_EQ(w.size(), QSize(320, 240));
    w.resize(400, 300);
    ps->SavePos();
    EXPECT_EQ(TKxIniFile(file).ReadInteger("Dlg", "W"), 400);
    // Stored maximised: the window is maximised at the saved left and top.
    ASSERT_TRUE(kx::test::WriteAll(file, "[Dlg]\r\nX=7\r\nY=9\r\nW=0\r\nH=0\r\nS=1\r\n"));
    QWidget w2;
    TKxPosSave ps2(&w2);
    ps2.SetIniFileName(file);
    ps2.SetKey("Dlg");
    ps2.RestorePos();
    EXPECT_TRUE(w2.windowState() & Qt::WindowMaximized);
    ps2.SavePos();
    EXPECT_EQ(TKxIniFile(file).ReadInteger("Dlg", "S"), 1);
    EXPECT_EQ(TKxIniFile(file).ReadInteger("Dlg", "W", -1), 0);
    // A child widget is not a window.
    QWidget child(&w);
    EXPECT_THROW(TKxPosSave bad(&child), std::invalid_argument);
}
