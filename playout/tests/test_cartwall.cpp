// The cart wall: the grid control (keys, layout, resizing, hot-key bases,
// drag exchange), cart files, and carts played on the no-sound device on the
// virtual clock, measured in the rendered main mix (levels by DFT, fades,
// delays, loops), with the frame ducking a playing programme.
#include "audio/funcs_bass.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "playout/KxCartPanel.h"
#include "playout/fr_cartmachine.h"
#include "playout/fr_overlay.h"
#include "playout/frm_editcart.h"
#include "playout/frm_jinlist.h"
#include "playout/frm_resizecart.h"
#include "playout/tests/test_playout_support.h"
#include "tests/support/kx_icecast.h"
#include "tests/support/kx_programfolder.h"
#include "tests/support/kx_screenshot.h"
#include "tests/support/kx_tonemeter.h"
#include "tests/support/kx_xvfb.h"
#include "toolkit/kx_ini.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>

#include <chrono>
#include <cmath>
#include <complex>

namespace playouttest {
namespace {

using kx::test::TToneMeter;

// Amplitude of a tone over n frames from frame `from` (left channel), by a
// single DFT bin; tones on a 100 Hz grid are orthogonal over 0.5 s windows.
double ToneAmplitude(const std::vector<float>& s, int chans, double hz, int64_t from, int64_t n) {
    // Sums the samples against a turning unit vector; only a tone at hz adds up steadily, others
    // cancel over whole periods.
    std::complex<double> acc = 0;
    // Phase step per frame at 48 kHz; a 1000 Hz tone turns once in 48 frames.
    const double w = 2 * M_PI * hz / 48000.0;
    for (int64_t i = 0; i < n; ++i) {
        // Samples are interleaved, so stepping by chans stays on the left channel.
        const size_t k = size_t((from + i) * chans);
        // A window reaching past the recording counts the absent frames as silence, because the
        // sum is still divided by the full n.
        if (k >= s.size()) break;
        acc += double(s[k]) * std::polar(1.0, -w * double(i));
    }
    // A real sine of amplitude A gives the bin A * n / 2, so doubling and dividing by n returns A.
    return 2.0 * std::abs(acc) / double(n);
}

double Db(double ratio) {
    // Factor 20 because amplitudes are compared: a ratio of 0.5 is about -6 dB, and the usual
    // tolerance of 0.2 dB is roughly 2 percent.
    return 20.0 * std::log10(ratio);
}

// A panel with the window's grid, on a page of its own (no sound: starts are
// skipped unless a test lets them through).
struct TGrid {
    QWidget Page;
    // Child of Page, which deletes it; there is no delete here.
    TCartPanel* P;
    TGrid(int cols, int rows, int w = 403, int h = 300) {
        P = new TCartPanel(&Page);
        P->resize(w, h);
        P->CreateWnd();
        P->SetColCount(cols);
        P->SetRowCount(rows);
        // Skipping suppresses the sound but not the state change: a clicked cell still becomes
        // active, which the tests rely on.
        P->OnPlay = [](TCartButton*, QString&, bool& skip) { skip = true; };
    }
    void Fill(const QString& prefix = "c") {
        for (int i = 0; i < P->ItemCount(); ++i) {
            // A file name is what makes a cell usable; without one it is disabled and ignores
            // clicks and keys.
            P->Item(i).SetFN(QString("/carts/%1%2.wav").arg(prefix).arg(i));
            P->Item(i).SetTitle(QString("%1%2").arg(prefix).arg(i));
        }
    }
    QStringList Titles() const {
        QStringList t;
        for (int i = 0; i < P->ItemCount(); ++i) t << P->Item(i).Title();
        return t;
    }
};

TEST(CartPanel, CellKeysFollowTheCellOrderAndStopAfterZ) {
    struct TCase {
        int cols, rows;
        QString keys; // the keys of the cells, "." for none
    };
    // Ten digits and 26 letters make 36 keys. A 7 by 6 grid has 42 cells, which leaves the last
    // six without one, written as dots.
    for (const TCase& c : {TCase{5, 5, "1234567890ABCDEFGHIJKLMNO"},
                           TCase{7, 6, "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ......"}}) {
        TGrid g(c.cols, c.rows);
        QString keys;
        for (int i = 0; i < g.P->ItemCount(); ++i) {
            const QString k = g.P->Cell(i)->KeyText();
            keys += k.isEmpty() ? QString(".") : k;
        }
        EXPECT_EQ(keys, c.keys);
    }
    // no key reaches cells 36 and later; the key of cell 35 does
    TGrid g(7, 6);
    // The cells need carts, or the keyless ones would read disabled instead of normal.
    g.Fill();
    // Z is the 26th letter after ten digits: 10 + 25 = cell 35.
    g.P->ProcessHotKey('Z');
    EXPECT_EQ(g.P->Cell(35)->State(), cbsActive);
    for (int i = 36; i < 42; ++i) EXPECT_EQ(g.P->Cell(i)->State(), cbsNormal) << i;
}

TEST(CartPanel, LayoutLeavesOnePixelGapsAndGivesTheRemainderToTheLastColumnAndRow) {
    TGrid g(5, 5, 403, 302);
    // 403 / 5 gives a pitch of 80, minus one pixel of gap is 79. The last column runs from 320 to
    // the edge and so gets 83, with no gap taken off.
    const int xs[] = {0, 80, 160, 240, 320}, ws[] = {79, 79, 79, 79, 83};
    for (int c = 0; c < 5; ++c) {
        const QRect r = g.P->Cell(c)->geometry();
        EXPECT_EQ(r.x(), xs[c]) << c;
        EXPECT_EQ(r.width(), ws[c]) << c;
        EXPECT_EQ(r.height(), 59) << c; // 302 / 5 = 60, minus the gap
    }
    // Row 4 starts at 4 * 60 = 240, and 302 - 240 leaves 62.
    EXPECT_EQ(g.P->Cell(20)->geometry().y(), 240);
    EXPECT_EQ(g.P->Cell(20)->geometry().height(), 62) << "the last row takes the remainder";
    // Column 330 / 80 = 4 and row 250 / 60 = 4 give 4 * 5 + 4 = 24; the second point gives column
    // 1, row 1, cell 6.
    EXPECT_EQ(g.P->CellIdxFromPos({330, 250}), 24);
    EXPECT_EQ(g.P->CellIdxFromPos({90, 70}), 6);
}

TEST(CartPanel, ResizingKeepsEveryCartAtItsRowAndColumn) {
    TGrid g(5, 5);
    g.Fill();
    // Carts keep row and column, not index: in the 5-wide grid row 1 starts at c5, so its first
    // three columns are c5 to c7 and c3 and c4 are lost.
    g.P->ResizeGrid(3, 5);
    EXPECT_EQ(g.Titles(), QStringList({"c0", "c1", "c2", "c5", "c6", "c7", "c10", "c11", "c12", "c15", "c16",
                                       "c17", "c20", "c21", "c22"}));
    // Widening does not bring dropped carts back; columns 3 and 4 come back empty while c5 returns
    // to index 5.
    g.P->ResizeGrid(5, 5);
    EXPECT_EQ(g.Titles().mid(0, 6), QStringList({"c0", "c1", "c2", "", "", "c5"}));
    EXPECT_EQ(g.P->Cell(3)->State(), cbsDisabled) << "new columns are empty";
    TGrid h(5, 5);
    h.Fill();
    h.P->ResizeGrid(5, 4);
    EXPECT_EQ(h.P->ItemCount(), 20);
    EXPECT_EQ(h.Titles().last(), "c19") << "the fifth row is dropped";
    // the same size rebuilds: a playing cart stops, every cart stays
    h.P->Cell(2)->PanelMouseUp(Qt::LeftButton);
    ASSERT_EQ(h.P->Cell(2)->State(), cbsActive);
    h.P->ResizeGrid(5, 4);
    EXPECT_EQ(h.P->Cell(2)->State(), cbsNormal);
    EXPECT_EQ(h.Titles().first(), "c0");
}

TEST(CartPanel, AHotKeyBaseBelongsToOnePanelOnly) {
    TGrid a(2, 2), b(2, 2), c(2, 2);
    a.P->SetHotKeyBase(2);
    // The last panel to claim a base wins: the earlier holder falls back to 0.
    b.P->SetHotKeyBase(2);
    EXPECT_EQ(a.P->HotKeyBase(), 0);
    EXPECT_EQ(b.P->HotKeyBase(), 2);
    // Base 0 means no hot keys and is exempt from the one-owner rule; b must keep its 2 through
    // this.
    a.P->SetHotKeyBase(0);
    c.P->SetHotKeyBase(0);
    EXPECT_EQ(a.P->HotKeyBase() + c.P->HotKeyBase(), 0) << "any number of panels may have none";
    EXPECT_EQ(b.P->HotKeyBase(), 2);
}

TEST(CartPanel, ClicksDragsAndDropsFollowTheCellStates) {
    TGrid g(5, 5);
    g.Fill();
    TCartPanel& p = *g.P;
    // one at a time: a second start stops the first; a click on the playing one stops it
    p.SetOneAtATime(true);
    // The clicks follow on each other without a clock in between, so the states must change inside
    // the click itself.
    p.Cell(0)->PanelMouseUp(Qt::LeftButton);
    p.Cell(1)->PanelMouseUp(Qt::LeftButton);
    EXPECT_EQ(p.Cell(0)->State(), cbsNormal);
    EXPECT_EQ(p.Cell(1)->State(), cbsActive);
    p.Cell(1)->PanelMouseUp(Qt::LeftButton);
    EXPECT_EQ(p.Cell(1)->State(), cbsNormal);
    // drag exchange: a playing cart onto an idle one stops it and swaps; keys stay
    p.Item(0).SetColor(clRed);
    p.Cell(0)->PanelMouseUp(Qt::LeftButton);
    // Called on the target with the source as argument. Cell 0 is playing, so it has to stop
    // before its cart can go to cell 4.
    p.Cell(4)->PanelDragDrop(p.Cell(0), {});
    EXPECT_EQ(p.Cell(0)->State(), cbsNormal);
    EXPECT_EQ(p.Item(0).Title(), "c4");
    EXPECT_EQ(p.Item(4).Title(), "c0");
    EXPECT_EQ(p.Item(4).Color(), clRed);
    // The key belongs to the cell: cell 4 still answers to 5 after the exchange.
    EXPECT_EQ(p.Cell(4)->KeyText(), "5");
    // own cell, and a veto
    EXPECT_FALSE(p.Cell(4)->PanelDragOver(p.Cell(4)));
    EXPECT_TRUE(p.Cell(4)->PanelDragOver(p.Cell(3)));
    p.Cell(4)->PanelDragDrop(p.Cell(4), {});
    EXPECT_EQ(p.Item(4).Title(), "c0");
    // The handler can veto a drop by clearing allow; both cells must then keep their carts.
    p.OnButtonDragDrop = [](bool& allow) { allow = false; };
    p.Cell(4)->PanelDragDrop(p.Cell(3), {});
    EXPECT_EQ(p.Item(4).Title(), "c0");
    // disabled cells: no start, no hot key; a right click still moves ActiveCellIdx
    p.Item(7).SetFN(QString());
    EXPECT_EQ(p.Cell(7)->State(), cbsDisabled);
    p.Cell(7)->PanelMouseUp(Qt::LeftButton);
    // 8 is the key of cell 7, so click and key are tried on the same disabled cell.
    p.ProcessHotKey('8');
    EXPECT_EQ(p.Cell(7)->State(), cbsDisabled);
    // The context menu works on ActiveCellIdx, so a right click has to move it even to an empty
    // cell.
    p.Cell(7)->PanelMouseUp(Qt::RightButton);
    EXPECT_EQ(p.ActiveCellIdx(), 7);
    // the drag threshold is the toolkit's plus 5
    EXPECT_EQ(TCartButton::DragThreshold(), QApplication::startDragDistance() + 5);
}

// ---------------------------------------------------------------- cart files

// The playout fixture's fresh settings, without its audio.
struct TSettingsAccess : PlayoutFixture {
    // A derived type gives tests that are not built on PlayoutFixture a way to its settings reset.
    static void Fresh() { FreshSettings(); }
};

class CartFileTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    // Error texts in the order shown; the captions are dropped.
    QStringList Errors;
    void SetUp() override {
        TSettingsAccess::Fresh();
        // The dialog hooks are shared by the whole program and this one captures the fixture, so
        // TearDown has to clear it before the object is gone.
        CartDialogs().Error = [this](const QString& text, const QString&) { Errors << text; };
    }
    void TearDown() override { CartDialogs().Error = nullptr; }
    QString Write(const QString& name, const QByteArray& text) {
        const QString f = Dir.filePath(name);
        QFile file(f);
        // EXPECT instead of ASSERT, because ASSERT returns without a value and this function
        // returns a path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when the function returns, so callers can read the path straight
        // away.
        file.write(text);
        return f;
    }
};

TEST_F(CartFileTest, ASaveAndLoadRoundTripKeepsEveryProperty) {
    TGrid g(3, 2);
    // The values differ from item to item, so carts written in the wrong order would show. Item 4
    // has no file but keeps its other values, and item 2 has volume 100, the value a file without
    // Volume also gives.
    for (int i = 0; i < 6; ++i) {
        TCartPanelItem& it = g.P->Item(i);
        it.SetColor(0x102030 + i);
        it.SetFontColor(0x405060 + i);
        it.SetFN(i == 4 ? QString() : QString("/carts/Ünïcode %1.wav").arg(i));
        it.SetTitle(i == 4 ? QString() : QString("Title %1").arg(i));
        it.SetLen(1000 * i + 7);
        it.SetLoop(i % 2 == 1);
        it.SetVolume(i == 2 ? 100 : 10 * i);
    }
    g.P->SetHotKeyBase(1);
    const QString f = Dir.filePath("wall.cart");
    SaveCartSet(f, *g.P);
    const QString text = QString::fromUtf8(kx::test::ReadAll(f));
    // The hot-key base belongs to the panel, not to the cart file, so loading a set cannot take
    // keys from another panel.
    EXPECT_FALSE(text.contains("HotKeyBase = 1"));
    // Starts at another size, so columns and rows must come from the file: 5 by 5 becomes 3 by 2.
    TGrid back(5, 5);
    // Set before loading to show that the load leaves the switch as it is.
    back.P->SetOneAtATime(true);
    ASSERT_TRUE(LoadCartSet(f, *back.P));
    EXPECT_EQ(back.P->ColCount(), 3);
    EXPECT_EQ(back.P->RowCount(), 2);
    EXPECT_TRUE(back.P->OneAtATime()) << "the file carries no switches";
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const TCartPanelItem &a = g.P->Item(i), &b = back.P->Item(i);
        EXPECT_EQ(b.FN(), a.FN());
        EXPECT_EQ(b.Title(), a.Title());
        EXPECT_EQ(b.Len(), a.Len());
        EXPECT_EQ(b.Loop(), a.Loop());
        EXPECT_EQ(b.Volume(), a.Volume());
        EXPECT_EQ(b.FontColor(), a.FontColor());
        EXPECT_EQ(b.Color(), a.Color());
    }
    EXPECT_EQ(back.P->Cell(4)->State(), cbsDisabled);
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(CartFileTest, AHandWrittenWindowsFileLoadsAndExtraItemsAreIgnored) {
    // Strings mix quoted pieces with # character codes, and the first item has no Volume. Two
    // columns and one row leave no cell for the third item, which must be ignored.
    const QByteArray text = "object TProfile\r\n"
                            "  CartPanelSet = <\r\n"
                            "    item\r\n"
                            "      CartItems = <\r\n"
                            "        item\r\n"
                            "          Color = 12639424\r\n"
                            "          FontColor = clBlack\r\n"
                            "          FN = 'C:\\Carts\\'#1044#1078#1080#1085#1075#1083'.mp3'\r\n"
                            "          Title = #1044#1078#1080#1085#1075#1083\r\n"
                            "          Len = 4500\r\n"
                            "          Loop = True\r\n"
                            "        end\r\n"
                            "        item\r\n"
                            "          Color = clMoneyGreen\r\n"
                            "          FontColor = clBlack\r\n"
                            "          Len = 0\r\n"
                            "          Loop = False\r\n"
                            "          Volume = 40\r\n"
                            "        end\r\n"
                            "        item\r\n"
                            "          Color = clMoneyGreen\r\n"
                            "          FontColor = clBlack\r\n"
                            "          FN = 'extra.wav'\r\n"
                            "          Len = 0\r\n"
                            "          Loop = False\r\n"
                            "        end>\r\n"
                            "      PanelType = 0\r\n"
                            "      Cols = 2\r\n"
                            "      Rows = 1\r\n"
                            "      HotKeyBase = 0\r\n"
                            "      OneAtATime = False\r\n"
                            "    end>\r\n"
                            "end\r\n";
    TGrid g(5, 5);
    ASSERT_TRUE(LoadCartSet(Write("win.cart", text), *g.P)) << Errors.join("\n").toStdString();
    ASSERT_EQ(g.P->ItemCount(), 2);
    // The Windows path is kept as written, backslashes included; it is not converted on load.
    EXPECT_EQ(g.P->Item(0).FN(), QString::fromUtf8("C:\\Carts\\Джингл.mp3"));
    EXPECT_EQ(g.P->Item(0).Title(), QString::fromUtf8("Джингл"));
    EXPECT_EQ(g.P->Item(0).Volume(), 100) << "a missing Volume reads 100";
    EXPECT_TRUE(g.P->Item(0).Loop());
    // 4500 ms is shown as 4.5 seconds, with one decimal.
    EXPECT_EQ(g.P->Cell(0)->TimeText(), "00:04.5");
    EXPECT_EQ(g.P->Item(1).Volume(), 40);
    EXPECT_EQ(g.P->Cell(1)->State(), cbsDisabled) << "no FN: an empty cell";
}

TEST_F(CartFileTest, RefusedFilesChangeNothingAndSayWhy) {
    // Builds a set with nothing but its dimensions, so a refusal can come from these numbers
    // alone.
    auto grid = [](int cols, int rows) {
        return QByteArray("object TProfile\r\n  CartPanelSet = <\r\n    item\r\n      Cols = ") +
               QByteArray::number(cols) + "\r\n      Rows = " + QByteArray::number(rows) + "\r\n    end>\r\nend\r\n";
    };
    const struct {
        const char* name;
        // Four different reasons: no cart set at all, too many columns, too many rows, and bytes
        // that are no profile. The garbage has its length given because it is raw bytes.
        QByteArray text;
    } cases[] = {{"noset.cart", "object TProfile\r\n  AutoSavePrf = False\r\nend\r\n"},
                 {"cols30.cart", grid(30, 2)},
                 {"rows100000.cart", grid(2, 100000)},
                 {"garbage.cart", QByteArray("\x01\x02 not a profile { at all", 24)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Errors.clear();
        TGrid g(4, 3);
        // Filled beforehand, so a load that failed halfway would show in the size or in the last
        // cart.
        g.Fill();
        EXPECT_FALSE(LoadCartSet(Write(c.name, c.text), *g.P));
        EXPECT_EQ(g.P->ColCount(), 4);
        EXPECT_EQ(g.P->ItemCount(), 12);
        EXPECT_EQ(g.P->Item(11).Title(), "c11");
        // One message per refusal, checked before its text is read.
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains("is not a cart wall file that can be loaded")) << Errors[0].toStdString();
    }
}

// ---------------------------------------------------------------- jingle list

TEST_F(CartFileTest, JingleListPresetsAreByteExactAndOddFilesLoadAsNineEmptyRows) {
    // FF FE marks UTF-16 little endian. Lengths are passed explicitly because the bytes contain
    // zeros that would end a plain string.
    QByteArray empty("\xFF\xFE", 2);
    // An empty row is just CR LF, four bytes, so nine rows with the mark make 2 + 9 * 4 = 38
    // bytes.
    for (int k = 0; k < 9; ++k) empty += QByteArray("\r\0\n\0", 4);
    EXPECT_EQ(JingleListPresetBytes(QStringList(9, QString())), empty);
    const QByteArray two = JingleListPresetBytes({"", QString::fromUtf8("/j/Джингл.mp3")});
    // The empty first path takes bytes 2 to 5, so the second path starts at byte 6.
    EXPECT_EQ(two.mid(0, 6), QByteArray("\xFF\xFE\r\0\n\0", 6));
    EXPECT_EQ(two.mid(6, 4), QByteArray("/\0j\0", 4));
    // U+0414 is stored low byte first, as 14 04.
    EXPECT_EQ(two.mid(10, 4), QByteArray("/\0\x14\x04", 4)) << "UTF-16 LE";
    // Two line ends at the close although the second path was the last one given: the list is
    // filled up with empty rows.
    EXPECT_TRUE(two.endsWith(QByteArray("\r\0\n\0\r\0\n\0", 8)));
    // round trip, and files of other line counts
    const QStringList paths = {"/j/1.wav", "", "/j/3.wav", "", "", "", "", "", QString::fromUtf8("/j/9 ü.wav")};
    // Empty rows in between must keep their positions, or jingle 3 would move up to 2.
    EXPECT_EQ(ReadJingleListPreset(Write("nine.lst", JingleListPresetBytes(paths))), paths);
    // Eight lines instead of nine: the whole file counts as unusable and nothing of it is taken
    // over.
    EXPECT_EQ(ReadJingleListPreset(Write("eight.lst", "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n")),
              QStringList(9, QString()));
    EXPECT_EQ(ReadJingleListPreset(Dir.filePath("missing.lst")), QStringList(9, QString()));
}

TEST_F(CartFileTest, TheJingleListChoosesClearsAndStoresTheNineJingles) {
    // Starts at a value other than the 40 set later, so a level that was not stored would be
    // noticed.
    Profile().JVol = 25;
    (*Profile().Jingles)[2].Value = "/old/2.wav";
    QStringList captions;
    int checks = 0;
    // The file hook captures this by reference; assigning it before a click decides which file
    // that click chooses.
    QString chosen;
    TJinListPorts ports;
    ports.OpenFile = [&](const QString&, const QString&, const QString&) { return chosen; };
    ports.SetMenuCaption = [&](int k, const QString& c) { captions << QString("%1=%2").arg(k).arg(c); };
    ports.CheckJingles = [&] { ++checks; };
    {
        TfrmJinList d(ports);
        // The profile counts jingles from 1 and the dialog counts paths from 0, so jingle 2 is
        // Paths[1].
        EXPECT_EQ(d.L.Paths[1], "/old/2.wav");
        EXPECT_FALSE(d.Button1->isEnabled()) << "no row selected";
        d.ListView1->setCurrentItem(d.ListView1->topLevelItem(8));
        // The button follows the selection only on a timer tick; called by hand here because no
        // event loop is running.
        d.Timer1.OnTimer();
        EXPECT_TRUE(d.Button1->isEnabled());
        chosen = "/new/9.wav";
        // Choosing a file also moves the selection to the next row, so rows can be filled one
        // after another; the last row has no next.
        d.Button1Click();
        EXPECT_EQ(d.L.Selected, 8) << "the ninth row keeps the selection";
        d.ListView1->setCurrentItem(d.ListView1->topLevelItem(2));
        chosen = "/new/3.wav";
        d.Button1Click();
        EXPECT_EQ(d.L.Selected, 3) << "the selection moves on";
        EXPECT_EQ(d.ListView1->topLevelItem(2)->text(1), "3.wav");
        // The slider writes to the profile immediately, which is why the level survives Cancel
        // while the paths do not.
        d.tbVolume->setValue(40);
        kx::test::SaveScreenshot(d.grab().toImage(), "frm_jinlist");
        d.Button7->click(); // Cancel
    }
    EXPECT_EQ(Profile().JVol(), 40) << "the level is not undone by Cancel";
    // Row 2 is jingle 3, where "/new/3.wav" would have landed.
    EXPECT_EQ((*Profile().Jingles)[3].Value(), "") << "Cancel keeps the jingles";
    {
        TfrmJinList d(ports);
        d.ListView1->setCurrentItem(d.ListView1->topLevelItem(1));
        chosen = "/p/P.wav";
        d.Button1Click();
        // Stores the paths, sets the captions and asks for the check; the Cancel round before must
        // have done none of this.
        d.Button6Click();
    }
    EXPECT_EQ((*Profile().Jingles)[2].Value(), "/p/P.wav");
    EXPECT_TRUE(captions.contains("2=2 /p/P.wav"));
    // Nine in total over both dialogs, one per jingle, so the cancelled one contributed none.
    EXPECT_EQ(captions.size(), 9);
    EXPECT_EQ(checks, 1);
}

// ---------------------------------------------------------------- captions

// Every key of the shipped language file's cart sections names a component
// of its window, and its English text is the one the window is built with.
TEST_F(CartFileTest, TheShippedCaptionsNameTheWindowsComponents) {
    const TKxIniFile lang(QStringLiteral(KX_SOURCE_DIR) + "/data/Lang/En/lang.ini");
    TCartMachineFr frame;
    frame.Init();
    TCartPanelItem& cart = frame.CP->Item(0);
    TfrmEditCart edit(cart, {});
    TResizeCartFrm resize;
    TfrmJinList jin({});
    // The last window of each entry is the one whose title the "@" key names, so the editor must
    // follow the frame.
    const std::vector<std::pair<QString, std::vector<QWidget*>>> sections = {
        {"CartMachine", {&frame, &edit}}, {"CartResize.Captions", {&resize}}, {"JinList.Captions", {&jin}}};
    for (const auto& [section, windows] : sections) {
        const QStringList keys = lang.ReadSection(section);
        // A renamed or missing section would give no keys, and the loop below would pass without
        // checking anything.
        EXPECT_GT(keys.size(), 4) << section.toStdString();
        for (const QString& key : keys) {
            const QString text = DequoteLangValue(lang.ReadString(section, key));
            if (key == "@") {
                EXPECT_EQ(windows.back()->windowTitle(), text) << section.toStdString();
                continue;
            }
            // The number after "Item" is the index in the editor's entry list: "Item3" is entry 3.
            if (key.startsWith("Item")) {
                EXPECT_EQ(QString::fromLatin1(kEditCartEntries[key.mid(4).toInt()]), text);
                continue;
            }
            int found = 0;
            // Frame and editor share a section, so a name may occur in both; every match with a
            // caption must carry the text.
            for (QWidget* w : windows)
                for (QObject* o : w->findChildren<QObject*>(key)) {
                    // a component without a caption (the editor's file box) is skipped
                    const QVariant v = o->property("text").isValid() ? o->property("text") : o->property("title");
                    if (!v.isValid()) continue;
                    ++found;
                    EXPECT_EQ(v.toString(), text) << section.toStdString() << " " << key.toStdString();
                }
            EXPECT_GE(found, 1) << section.toStdString() << ": no component " << key.toStdString();
        }
    }
}

// A language file's texts replace the captions of the frame's menu and of
// the three dialogs; the editor's entries change without touching the file
// name in its box.
TEST_F(CartFileTest, ATranslatedLanguageFileGivesTheWallAndItsDialogsTheirCaptions) {
    // A program folder of this test's own, so the language file written below does not touch the
    // shared one.
    const kx::test::TPrivateProgramFolder program;
    ASSERT_TRUE(program.Valid());
    const QString file = GetLangFileName();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    // The file begins with the UTF-8 mark and leaves out some keys on purpose, to see which
    // captions fall back to English.
    const QString written = Write("lang.ini", "\xEF\xBB\xBF[CartMachine]\r\nEdit1='Bearbeiten...'\r\nLoop1='Schleife'\r\n"
                                  "@='Cart bearbeiten'\r\nButton4='Testen'\r\nLabel1='Dateiname'\r\n"
                                  "Item3='Cartwand stoppen'\r\n[CartResize.Captions]\r\n@='Cartwand'\r\n"
                                  "Label1='Spalten:'\r\n[JinList.Captions]\r\n@='Jingleliste'\r\n"
                                  "Button1='Waehlen...'\r\n[TranslationStrings]\r\nCancel=Abbrechen\r\n");
    // QFile::copy does not overwrite, so an existing file has to go first.
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(written, file));
    // Deletes the language file however the test leaves, including by a failed ASSERT, so later
    // tests do not get German captions.
    struct TRemove {
        QString F;
        ~TRemove() { QFile::remove(F); }
    } remove{file};

    // Created after the file is in place, so that the captions can be taken from it.
    TCartMachineFr frame;
    frame.Init();
    EXPECT_EQ(frame.Edit1->text(), "Bearbeiten...");
    EXPECT_EQ(frame.Loop1->text(), "Schleife");
    EXPECT_EQ(frame.Clear1->text(), "Clear") << "a key the file lacks keeps its text";

    TCartPanelItem& cart = frame.CP->Item(0);
    cart.SetFN("/carts/id.wav");
    TfrmEditCart edit(cart, {});
    edit.show();
    EXPECT_EQ(edit.windowTitle(), "Cart bearbeiten");
    EXPECT_EQ(edit.Button4->text(), "Testen");
    EXPECT_EQ(edit.findChild<QLabel*>("Label1")->text(), "Dateiname");
    EXPECT_EQ(edit.findChild<QPushButton*>("Button2")->text(), "Abbrechen") << "through the translation table";
    EXPECT_EQ(edit.Edit1->itemText(3), "Cartwand stoppen");
    // Entry 0 has no key in the file and stays English next to the translated entry 3.
    EXPECT_EQ(edit.Edit1->itemText(0), "Time Announcement");
    // Replacing the entries of an editable box could overwrite its text; the cart's file name must
    // survive it.
    EXPECT_EQ(edit.Edit1->currentText(), "/carts/id.wav");
    // The entry is recognised by its index, so the translated text plays no part in what it
    // builds.
    edit.Edit1Change(3);
    // The new text arrives through the event queue, so it is visible only after the events have
    // run.
    QApplication::processEvents();
    EXPECT_EQ(edit.Edit1->currentText(), "stopall") << "a translated entry still builds its item";

    TResizeCartFrm resize;
    resize.show();
    EXPECT_EQ(resize.windowTitle(), "Cartwand");
    EXPECT_EQ(resize.findChild<QLabel*>("Label1")->text(), "Spalten:");

    QString title, choose;
    // The runner takes the place of the modal run; it reads the captions and returns without
    // waiting for a user.
    SetJinListRunner([&](TfrmJinList& d) {
        title = d.windowTitle();
        choose = d.Button1->text();
    });
    ShowJingleList({}, nullptr);
    // Reset because the runner refers to locals of this test.
    SetJinListRunner({});
    EXPECT_EQ(title, "Jingleliste");
    EXPECT_EQ(choose, "Waehlen...");
}

// ---------------------------------------------------------------- cart editor

TEST_F(CartFileTest, TheCartEditorWritesTheCartAndBuildsSpecialItems) {
    TGrid g(2, 2);
    g.Fill();
    TCartPanelItem& cart = g.P->Item(1);
    // This colour must come out unchanged: ChooseColor is supplied, but its button is not pressed.
    cart.SetColor(0x123456);
    cart.SetVolume(70);
    QStringList tests;
    TEditCartPorts ports;
    // Returning true accepts the item put into the argument; false means the dialog was cancelled.
    ports.QueryTTSItem = [](QString& item) {
        item = "TTS=1|Hello";
        return true;
    };
    ports.QuerySayTimeItem = [](QString&) { return false; }; // cancelled
    ports.ChooseColor = [](TColor& c) {
        c = 0x00FF00;
        return true;
    };
    // Play and stop go into one list, so their order can be checked as well as their number.
    ports.TestPlay = [&](const QString& f) {
        tests << "play " + f;
        return true;
    };
    ports.TestStop = [&] { tests << "stop"; };
    {
        TfrmEditCart d(cart, ports);
        EXPECT_EQ(d.Edit1->currentText(), "/carts/c1.wav");
        EXPECT_EQ(d.tbVol->value(), 70);
        kx::test::SaveScreenshot(d.grab().toImage(), "frm_editcart");
        // a cancelled special dialog leaves the entry's text; "Stop cartwall" gives "stopall"
        d.Edit1->setEditText(kEditCartEntries[0]);
        d.Edit1Change(0);
        // The handler's result reaches the box through the event queue, so each choice is followed
        // by a round of events.
        QCoreApplication::processEvents();
        EXPECT_EQ(d.Edit1->currentText(), "Time Announcement");
        d.Edit1Change(1);
        QCoreApplication::processEvents();
        EXPECT_EQ(d.Edit1->currentText(), "TTS=1|Hello");
        d.Edit1Change(3);
        QCoreApplication::processEvents();
        EXPECT_EQ(d.Edit1->currentText(), "stopall");
        // Test twice stops it; closing stops a running test
        d.Button4Click();
        d.Button4Click();
        d.Button4Click();
        d.Edit2->setText("Stop all");
        d.tbVol->setValue(30);
        // Writes the edited values into the cart; until then the cart keeps its old ones.
        d.Button3Click();
    }
    EXPECT_EQ(tests, QStringList({"play stopall", "stop", "play stopall", "stop"}));
    EXPECT_EQ(cart.FN(), "stopall");
    EXPECT_EQ(cart.Title(), "Stop all");
    EXPECT_EQ(cart.Volume(), 30);
    EXPECT_EQ(cart.Color(), 0x123456) << "the colour as it was";
    // The cell shows the new title without being told, since it belongs to the edited item.
    EXPECT_EQ(g.P->Cell(1)->Caption(), "Stop all");
}

// ---------------------------------------------------------------- playback

// The main window as the cart wall frame and the overlays see it.
class TCartWindow : public IOverlayHost, public ICartWallHost {
public:
    // Set by the fixture; ducking goes through it, so a null here would fail at the first volume
    // slide.
    TPlaylist* PL = nullptr;
    // Commands that carts asked for, recorded instead of carried out.
    QStringList Commands;
    // Counts the requests for a deferred save; nothing is written.
    int ProfileSaves = 0;
    IOverlayStrip* OverlayStrip() override { return nullptr; }
    void PostOverlaysChanged() override {}
    // The real playlist is slid, so ducking can be measured in the captured sound.
    void SlidePlaylistVol(int to, int ms) override { PL->SlideStreamVol(to, ms); }
    bool PlaylistPlaying() override { return PL->IsPlaylistPlaying(); }
    bool PlaylistPaused() override { return false; }
    void PauseAction() override {}
    int64_t MarkedRow() override { return -1; }
    int CurrentCategory() override { return 1; }
    QString RunGetFile(const QString&) override { return {}; }
    void MarkGetfileForDeletion(const QString&) override {}
    const TSchedule* EventById(const QString&) override { return nullptr; }
    void ExecCmd(const QString& command) override { Commands << command; }
    void RequestProfileSave() override { ++ProfileSaves; }
};

class CartPlayTest : public PlayoutFixture {
protected:
    TCartWindow W;
    std::unique_ptr<QWidget> Page;
    // Owned by Page as its parent, so it ends with Page.reset().
    TCartMachineFr* Fr = nullptr;
    QStringList Errors;

    void SetUp() override {
        PlayoutFixture::SetUp();
        PlainMusicRules();
        W.PL = PL.get();
        // Both hosts are set before the frame is built, so carts and overlays have their window
        // from the start.
        SetOverlayHost(&W);
        SetCartWallHost(&W);
        CartDialogs().Error = [this](const QString& text, const QString&) { Errors << text; };
        // Modifier times are kept outside the frame and would otherwise carry over from an earlier
        // test.
        ResetCartHotKeyStamps();
        Page = std::make_unique<QWidget>();
        Page->resize(600, 400);
        Fr = new TCartMachineFr(Page.get());
        Fr->resize(600, 400);
        Fr->Init();
    }
    void TearDown() override {
        // The page goes first, so carts still playing can release their requests while the hosts
        // exist. The hosts point to the member W and have to be cleared before it ends.
        Page.reset();
        StopOverlayPlayers();
        CartDialogs().Error = nullptr;
        SetCartWallHost(nullptr);
        SetOverlayHost(nullptr);
        PlayoutFixture::TearDown();
    }
    TCartPanel& P() { return *Fr->CP; }
    // A quiet sine (peak 0.01, so many can sum without clipping).
    QString Quiet(const QString& name, double seconds, int hz) {
        // -40 dB is a factor of 0.01, the reference amplitude for the level checks below.
        return Sox(name, {"synth", QString::number(seconds), "sine", QString::number(hz), "gain", "-40"});
    }
    void SetCart(int i, const QString& fn, int volume = 100, bool loop = false) {
        TCartPanelItem& it = P().Item(i);
        it.SetFN(fn);
        it.SetTitle(QFileInfo(fn).completeBaseName());
        // The length is read from the file and feeds the cell's countdown.
        it.SetLen(GetFileDuration(fn));
        it.SetVolume(volume);
        it.SetLoop(loop);
    }
    // Same as a mouse click: starts an idle cell, stops a playing one.
    void Click(int i) { P().Cell(i)->PanelMouseUp(Qt::LeftButton); }
    double Amp(double hz, int64_t fromMs, int64_t lenMs = 500) {
        // Times are milliseconds of rendered output; the default window of 500 ms keeps tones on a
        // 100 Hz grid apart.
        return ToneAmplitude(Cap->Samples(), Cap->Chans(), hz, fromMs * 48, lenMs * 48);
    }
    float Level(int hz, int64_t fromMs, int64_t toMs) {
        const std::vector<float> samples = Cap->Samples();
        TToneMeter meter(samples, Cap->Chans());
        return meter.Level(hz, fromMs * 48, toMs * 48);
    }
    void PlayProgramme(double seconds = 20) {
        // 1000 Hz at a normal level, a frequency the carts of the ducking test do not use.
        AddRow(Tone("Programme.wav", seconds, 1000));
        E->ActionPlay();
        // Waits for the real start, then lets half a second pass, so a test can measure a steady
        // level backwards from now.
        ASSERT_TRUE(H->AdvanceUntil([&] { return !Started.empty(); }, 2000));
        H->Advance(500);
    }
};

TEST_F(CartPlayTest, ThirtyTwoCartsStartedTogetherMixAtTheirOwnLevels) {
    P().SetColCount(10);
    P().SetRowCount(10);
    ASSERT_EQ(P().ItemCount(), 100);
    // Tones run from 300 to 6500 Hz in steps of 200, all on the 100 Hz grid. Even 32 peaks of 0.01
    // add up to just 0.32, so nothing clips.
    for (int k = 0; k < 32; ++k)
        SetCart(k, Quiet(QString("t%1.wav").arg(k), 3, 300 + 200 * k), k % 2 ? 50 : 100);
    // One origin for all carts, since the clock does not move between the clicks.
    const int64_t t0 = RenderedMs();
    for (int k = 0; k < 32; ++k) Click(k);
    H->Advance(1500);
    for (int k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(P().Cell(k)->State(), cbsActive);
        // Volume 50 is half the amplitude: 0.005 instead of 0.01.
        const double expected = 0.01 * (k % 2 ? 0.5 : 1.0);
        // Window from 800 to 1300 ms, after the start and inside the 1500 ms rendered.
        EXPECT_NEAR(Db(Amp(300 + 200 * k, t0 + 800) / expected), 0.0, 0.2);
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

// A cart of a stream address where nothing listens: once its connection has
// failed (on the stream's own thread, in real time) the cell is free again
// and the failure is shown once.
TEST_F(CartPlayTest, AStreamCartThatCannotConnectEndsWithOneError) {
    TCartPanelItem& it = P().Item(0);
    // A free port on the local machine refuses the connection without needing a network.
    it.SetFN(QStringLiteral("http://127.0.0.1:%1/none.mp3").arg(kx::test::FreePort()));
    it.SetTitle("Stream");
    Click(0);
    // Active from the click on, before it is known whether the connection succeeds.
    EXPECT_EQ(P().Cell(0)->State(), cbsActive);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kx::test::RealTimeMs(30000));
    // The failure takes real time, but its handling needs the virtual clock, so the loop advances
    // the one while watching the other.
    while (Errors.isEmpty() && std::chrono::steady_clock::now() < deadline)
        H->Advance(50);
    // Half a second more, so that a second message for the same failure would be caught.
    H->Advance(500);
    ASSERT_EQ(Errors.size(), 1) << Errors.join("\n").toStdString();
    EXPECT_TRUE(Errors[0].startsWith("Unable to play! Error code =  ")) << Errors[0].toStdString();
    EXPECT_EQ(P().Cell(0)->State(), cbsNormal);
}

TEST_F(CartPlayTest, FadeInDelayAndCountdownFollowTheProfile) {
    // the fade-in ramps over CPFadeIn
    Profile().CPFadeIn = 400;
    SetCart(0, Quiet("ten.wav", 10, 700));
    int64_t t0 = RenderedMs();
    Click(0);
    H->Advance(800);
    // Measured from 500 to 750 ms, after the 400 ms ramp has ended; the other two windows are
    // compared with it.
    const double full = Amp(700, t0 + 500, 250);
    EXPECT_NEAR(Db(full / 0.01), 0.0, 0.2);
    // The windows are centred at 100 and 200 ms of a 400 ms ramp, so a straight ramp averages 0.25
    // and 0.5.
    const double quarter = Amp(700, t0 + 50, 100), mid = Amp(700, t0 + 150, 100);
    EXPECT_NEAR(quarter / full, 0.25, 0.08);
    EXPECT_NEAR(mid / full, 0.5, 0.08);
    Click(0);
    // Lets the stopped sound fade out completely before the same tone is measured again.
    H->Advance(1000);
    // with CPDelayStart 500 the sound begins 500 ms later and the countdown at 10.5 s
    Profile().CPFadeIn = 0;
    Profile().CPDelayStart = 500;
    t0 = RenderedMs();
    Click(0);
    H->Advance(60);
    // 10000 + 500 - 60 = 10440 ms left, shown as 10.4: the delay counts as part of the cart's
    // time.
    EXPECT_EQ(P().Cell(0)->TimeText(), "00:10.4");
    EXPECT_EQ(P().Cell(0)->ProgressMax(), 10500);
    H->Advance(1000);
    // Ends 20 ms before the sound is due, so a slightly early start does not fall into the silent
    // window.
    EXPECT_LT(Amp(700, t0 + 20, 460), 0.0003) << "silence first";
    EXPECT_NEAR(Db(Amp(700, t0 + 520, 400) / 0.01), 0.0, 0.2);
    const std::vector<float> samples = Cap->Samples();
    TToneMeter meter(samples, Cap->Chans());
    // Onset gives a frame; divided by 48 and less t0 it is the delay in ms, allowed to differ from
    // 500 by 15.
    EXPECT_NEAR(double(meter.Onset(700, t0 * 48, (t0 + 1000) * 48, 0.001f)) / 48.0 - double(t0), 500.0, 15.0);
}

TEST_F(CartPlayTest, ANonLoopingCartFadesBeforeItsEndAndALoopingOneRestartsAtFullLevel) {
    Profile().CPFadeIn = 0;
    Profile().CPFadeOut = 400;
    SetCart(0, Quiet("two.wav", 2, 900));
    // 1.5 seconds long, so its rounds begin at 0, 1500 and 3000 ms.
    SetCart(1, Quiet("loop.wav", 1.5, 1300), 100, true);
    const int64_t t0 = RenderedMs();
    Click(0);
    Click(1);
    H->Advance(1000);
    // Window from 500 to 900 ms, before the fade that starts at 2000 - 400 = 1600 ms.
    EXPECT_NEAR(Db(Amp(900, t0 + 500, 400) / 0.01), 0, 0.2);
    ASSERT_TRUE(H->AdvanceUntil([&] { return P().Cell(0)->State() == cbsNormal; }, 3000));
    const int64_t idleAt = RenderedMs();
    // The cell turns idle on a tick, so it may lag behind the end of the sound by a little.
    EXPECT_LE(idleAt - (t0 + 2000), 150) << "idle at the first tick after the end";
    // In the last 100 ms a fade of 400 ms has come down from a quarter to nothing, safely under
    // 0.4.
    EXPECT_LT(Amp(900, t0 + 1900, 100), 0.4 * 0.01) << "faded before its end";
    // the loop plays three rounds at full level
    H->Advance(3000);
    EXPECT_EQ(P().Cell(1)->State(), cbsActive);
    // Each round is measured 300 ms in, where a wrongly repeated fade or a gap would lower the
    // level.
    EXPECT_NEAR(Db(Amp(1300, t0 + 1500 + 300, 500) / 0.01), 0, 0.3) << "second round";
    EXPECT_NEAR(Db(Amp(1300, t0 + 3000 + 300, 500) / 0.01), 0, 0.3) << "third round";
    // From 1200 to 1400 ms: a 400 ms fade before the restart would lower this window to about
    // half.
    EXPECT_NEAR(Db(Amp(1300, t0 + 1500 - 300, 200) / 0.01), 0, 0.3) << "no fade before a restart";
    Click(1);
    // Longer than the 400 ms fade-out, so the last 100 ms must be silent.
    H->Advance(600);
    EXPECT_LT(Amp(1300, RenderedMs() - 100, 100), 0.0005) << "a click fades it out";
}

TEST_F(CartPlayTest, StopAllOneAtATimeVolumeAndRestartRules) {
    Profile().CPFadeIn = 0;
    // A long fade-out, so the stopped carts are still sounding when one of them is started again
    // further down.
    Profile().CPFadeOut = 1000;
    // A second wall on the same page shows how far "stopall" reaches: just its own panel.
    TCartMachineFr other(Page.get());
    other.Init();
    other.CP->Item(0).SetFN(Quiet("o.wav", 6, 2100));
    SetCart(0, Quiet("a.wav", 6, 500));
    SetCart(1, Quiet("b.wav", 6, 1100));
    // The text in place of a file name is the command; the cart makes no sound and is active for
    // one tick.
    SetCart(2, "stopall");
    Click(0);
    Click(1);
    other.CP->Cell(0)->PanelMouseUp(Qt::LeftButton);
    H->Advance(300);
    Click(2);
    EXPECT_EQ(P().Cell(0)->State(), cbsNormal);
    EXPECT_EQ(P().Cell(1)->State(), cbsNormal);
    EXPECT_EQ(other.CP->Cell(0)->State(), cbsActive) << "another panel keeps playing";
    EXPECT_EQ(P().Cell(2)->State(), cbsActive);
    H->Advance(60);
    EXPECT_EQ(P().Cell(2)->State(), cbsNormal) << "idle after one tick";
    EXPECT_FALSE(P().Cell(2)->Playing());
    // restarting a fading cell cuts the fading sound at once
    const int64_t t1 = RenderedMs();
    // Half of 0.01 is 0.005. If the old sound were still fading underneath, the same tone would
    // add to it and the level would miss.
    P().Item(0).SetVolume(50);
    Click(0);
    H->Advance(700);
    EXPECT_NEAR(Db(Amp(500, t1 + 100, 500) / 0.005), 0, 0.3) << "one sound at the new volume";
    // a volume change while it plays waits for the next start
    P().Item(0).SetVolume(100);
    const int64_t t2 = RenderedMs();
    H->Advance(600);
    EXPECT_NEAR(Db(Amp(500, t2, 500) / 0.005), 0, 0.3);
    // one at a time
    P().SetOneAtATime(true);
    Click(1);
    EXPECT_EQ(P().Cell(0)->State(), cbsNormal);
    EXPECT_EQ(P().Cell(1)->State(), cbsActive);
}

TEST_F(CartPlayTest, CartsDuckTheProgrammeUntilTheLastOneStops) {
    Profile().CPFadeIn = 0;
    Profile().CPPlaylistVol = 25;
    // The programme is down after 100 ms, so the window from 300 to 480 ms sees the settled level,
    // before the second cart starts at 500.
    Profile().CPPlaylistFadeOut = 100;
    Profile().CPPlaylistFadeIn = 1000;
    PlayProgramme();
    const int64_t t0 = RenderedMs();
    // All later levels are divided by this one, so the test does not depend on the programme's
    // absolute level.
    const float before = Level(1000, t0 - 300, t0);
    ASSERT_GT(before, 0.1f);
    SetCart(0, Quiet("a.wav", 12, 3100));
    SetCart(1, Quiet("b.wav", 12, 3900));
    SetCart(2, "stop");
    Click(0);
    H->Advance(500);
    Click(1);
    // The programme returns only when this list is empty, so two carts need two requests or the
    // first to stop would end the ducking.
    EXPECT_EQ(GetVolObjList().size(), 2u) << "one request per start";
    H->Advance(500);
    EXPECT_NEAR(Level(1000, t0 + 300, t0 + 480) / before, 0.25, 0.03);
    Click(0);
    H->Advance(1500);
    EXPECT_NEAR(Level(1000, RenderedMs() - 200, RenderedMs()) / before, 0.25, 0.03) << "the second still ducks";
    // The programme's return is timed from the moment the last cart is stopped.
    const int64_t t1 = RenderedMs();
    Click(1);
    H->Advance(1200);
    EXPECT_EQ(GetVolObjList().size(), 0u);
    // Halfway through a return of 1000 ms from 0.25 to 1.0 the level is near 0.63; the bounds
    // leave room for the shape of the slide.
    const float half = Level(1000, t1 + 450, t1 + 550) / before;
    EXPECT_GT(half, 0.4f) << "coming back over CPPlaylistFadeIn";
    EXPECT_LT(half, 0.85f);
    EXPECT_NEAR(Level(1000, t1 + 1050, t1 + 1200) / before, 1.0, 0.05);
    // a "stop" cart runs its command, is logged and does not duck
    const int logBefore = CountLogExact("Cart: stop (stop)");
    Click(2);
    EXPECT_EQ(W.Commands, QStringList{"stop"});
    EXPECT_EQ(CountLogExact("Cart: stop (stop)"), logBefore + 1);
    EXPECT_TRUE(GetVolObjList().empty());
    // A command cart has no sound to wait for and is idle again at the next tick.
    H->Advance(60);
    EXPECT_EQ(P().Cell(2)->State(), cbsNormal);
    EXPECT_EQ(CountLogExact("Cart: a (" + P().Item(0).FN() + ")"), 1);
}

TEST_F(CartPlayTest, ClearingEmptyingOrDestroyingAPlayingCellReleasesItsRequest) {
    SetCart(0, Quiet("a.wav", 8, 3100));
    SetCart(1, Quiet("b.wav", 8, 3900));
    SetCart(2, Quiet("c.wav", 8, 4700));
    for (int i = 0; i < 3; ++i) Click(i);
    H->Advance(200);
    ASSERT_EQ(GetVolObjList().size(), 3u);
    // Clear1Click works on the active cell, and the right click makes cell 0 that cell.
    P().Cell(0)->PanelMouseUp(Qt::RightButton); // the menu's current cart
    Fr->Clear1Click();
    EXPECT_EQ(GetVolObjList().size(), 2u);
    EXPECT_EQ(P().Cell(0)->State(), cbsDisabled);
    EXPECT_EQ(P().Item(0).Volume(), 100);
    // No stop is called: emptying the name must itself end the sound and release the request.
    P().Item(1).SetFN(QString()); // the editor empties a playing cart
    EXPECT_EQ(GetVolObjList().size(), 1u);
    // Rebuilds at the size it already has, so cell 2 is destroyed while playing and its request
    // must go with it.
    P().ResizeGrid(5, 5); // the grid rebuilt under a playing cart
    EXPECT_EQ(GetVolObjList().size(), 0u);
}

TEST_F(CartPlayTest, ModifierStampsChooseThePanelOfTheNextKey) {
    // Windows virtual key codes, which HandleCartHotKey expects on every platform.
    constexpr int vkShift = 16, vkControl = 17, vkMenu = 18;
    TCartMachineFr alt(Page.get()), shift(Page.get());
    alt.Init();
    shift.Init();
    // Base 1 answers to Ctrl and base 2 to Alt; the Shift panel gets its 3 further down.
    P().SetHotKeyBase(1);
    alt.CP->SetHotKeyBase(2);
    // Command carts make no sound and are idle after one tick, so the same cell can be tried
    // repeatedly.
    for (TCartPanel* p : {&P(), alt.CP, shift.CP})
        for (int i = 0; i < p->ItemCount(); ++i) p->Item(i).SetFN("stop");
    int started = 0;
    W.Commands.clear();
    auto startedOn = [&](TCartPanel& p, int cell) {
        // Read before the clock moves, since the active state lasts just one tick.
        const bool on = p.Cell(cell)->State() == cbsActive;
        H->Advance(60); // back to idle
        return on;
    };
    (void)started;
    struct TStep {
        int vk, mods;
        bool used;
    };
    // Ctrl, then "3" within 700 ms: cell 2 of the Ctrl panel
    EXPECT_FALSE(HandleCartHotKey(vkControl, ckCtrl));
    H->Advance(600);
    // 600 ms is inside the limit of 700, and 3 is the key of cell 2. The return value says that
    // the key was used.
    EXPECT_TRUE(HandleCartHotKey('3', 0));
    EXPECT_TRUE(startedOn(P(), 2));
    // after 700 ms, or as a chord: nothing
    ResetCartHotKeyStamps();
    HandleCartHotKey(vkControl, ckCtrl);
    H->Advance(710);
    EXPECT_FALSE(HandleCartHotKey('3', 0));
    // A fresh stamp, so this refusal comes from Ctrl still being held and not from its age.
    HandleCartHotKey(vkControl, ckCtrl);
    EXPECT_FALSE(HandleCartHotKey('3', ckCtrl)) << "a chord";
    // Ctrl, another key, then "A": still the Ctrl panel (cell 10)
    ResetCartHotKeyStamps();
    HandleCartHotKey(vkControl, ckCtrl);
    // The key is not taken, and it leaves the Ctrl stamp in place; a Shift stamp would be lost
    // here.
    HandleCartHotKey('X', ckShift);
    // A follows the ten digits and is therefore cell 10.
    EXPECT_TRUE(HandleCartHotKey('A', 0));
    EXPECT_TRUE(startedOn(P(), 10));
    // Shift, another key, "A": no cart (Shift is cancelled by any other key)
    shift.CP->SetHotKeyBase(3);
    ResetCartHotKeyStamps();
    HandleCartHotKey(vkShift, ckShift);
    HandleCartHotKey('X', 0);
    EXPECT_FALSE(HandleCartHotKey('A', 0));
    // The same key again without another in between, to show that the panel works and just the
    // extra key cancelled it.
    HandleCartHotKey(vkShift, ckShift);
    EXPECT_TRUE(HandleCartHotKey('A', 0));
    EXPECT_TRUE(startedOn(*shift.CP, 10));
    // Ctrl and Shift recent: only the Shift panel; with none the key goes on
    ResetCartHotKeyStamps();
    HandleCartHotKey(vkControl, ckCtrl);
    HandleCartHotKey(vkShift, ckShift);
    // Shift outranks Ctrl even when no panel has base 3: the key is not handed down to the Ctrl
    // panel.
    shift.CP->SetHotKeyBase(0);
    EXPECT_FALSE(HandleCartHotKey('4', 0));
    EXPECT_EQ(P().Cell(3)->State(), cbsNormal);
    // Alt; a key beyond the panel's cells is still swallowed
    ResetCartHotKeyStamps();
    HandleCartHotKey(vkMenu, ckAlt);
    // The Alt panel has 25 cells and Z would be cell 35. The key is used up although no cart
    // starts.
    EXPECT_TRUE(HandleCartHotKey('Z', 0));
}

TEST_F(CartPlayTest, ThreeFilesDroppedOnCell23FillItsCellsAndSkipTheRest) {
    QStringList asked;
    // Records the question and says yes, so the test can tell later that a single file asked none.
    CartDialogs().Ask = [&](const QString& text, const QString&) {
        asked << text;
        return true;
    };
    const QStringList files = {Quiet("One.wav", 1.5, 500), Quiet("Two.wav", 1, 700), Quiet("Three.wav", 1, 900)};
    // The grid has 25 cells, so from cell 23 there is room for two files; the third is left out
    // without an error.
    Fr->CartPanelDropFiles(&P(), 23, files);
    // Cleared because the hook refers to the local list; the second drop then runs without any
    // answer at hand.
    CartDialogs().Ask = nullptr;
    EXPECT_EQ(asked, QStringList{"Add multiple files?"});
    EXPECT_EQ(P().Item(23).FN(), files[0]);
    EXPECT_EQ(P().Item(23).Title(), "One");
    // The length is read from the dropped file: 1.5 seconds are 1500 ms.
    EXPECT_EQ(P().Item(23).Len(), 1500);
    EXPECT_EQ(P().Item(24).Title(), "Two");
    EXPECT_GE(W.ProfileSaves, 2) << "each change asks for the deferred save";
    // one file goes in without a question
    Fr->CartPanelDropFiles(&P(), 3, {files[2]});
    EXPECT_EQ(P().Item(3).Title(), "Three");
    EXPECT_EQ(asked.size(), 1);
}

// ---------------------------------------------------------------- real X drags

// Which of the drag events a widget has seen.
class TDragSeen final : public QObject {
public:
    // Filters sit on the children that accept drops, because these receive the drag events, not
    // the cell around them.
    explicit TDragSeen(QWidget* w) {
        for (QWidget* c : w->findChildren<QWidget*>())
            if (c->acceptDrops()) c->installEventFilter(this);
    }
    // Both stay set once seen, so a poll cannot miss a short event.
    bool Over = false, Pressed = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) Over = true;
        if (e->type() == QEvent::MouseButtonPress) Pressed = true;
        // Returning false passes every event on; the object watches the drag without taking part
        // in it.
        return false;
    }
};

void Xdo(const QStringList& args) {
    // Blocks until the tool has finished, so two pointer actions cannot overtake each other.
    QProcess::execute(QStringLiteral("xdotool"), args);
}
void PointerTo(QPoint global) {
    // With --sync the tool returns after the pointer has moved.
    Xdo({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
}

// The wall in a window of its own on the X server, moved by the X pointer
// (xdotool); every step waits for the window to have seen the one before.
class CartWallDragX11 : public CartPlayTest {
protected:
    void SetUp() override {
        CartPlayTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked before Page is used.
        if (HasFatalFailure()) return;
        Page->move(20, 20);
        Page->show();
        Page->activateWindow();
    }
    bool Shown() {
        // Before the window is exposed the pointer would hit nothing, so tests wait here first.
        return QTest::qWaitFor([&] { return Page->windowHandle() && Page->windowHandle()->isExposed(); },
                               int(kx::test::RealTimeMs(20000)));
    }
    // Global coordinates, which is what the pointer tool takes.
    QPoint Centre(int cell) { return P().Cell(cell)->mapToGlobal(P().Cell(cell)->rect().center()); }
};

// A cart dragged onto another cell with the mouse: the two cells exchange
// their carts.
TEST_F(CartWallDragX11, ACartDraggedOntoAnotherCellExchangesThem) {
    KX_NEED_X11();
    KX_NEED_TOOL("xdotool");
    ASSERT_TRUE(Shown());
    SetCart(0, Quiet("One.wav", 1, 500));
    SetCart(7, Quiet("Two.wav", 1, 700));
    // Created after the window is shown and before the first pointer action, so no press goes
    // unseen.
    TDragSeen from(P().Cell(0)), to(P().Cell(7));
    const QPoint a = Centre(0), b = Centre(7);
    // Inside the drag the window runs its own event loop: the steps after
    // the press are taken by a timer that runs in it.
    int step = 0, tick = 0;
    QTimer driver;
    driver.setInterval(20);
    // Each tick first looks how far the window has come, then repeats the action for that step
    // until its effect is seen.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // Shifts the target by one pixel on every other tick, so each call is a real movement and
        // produces a new motion event.
        const QPoint jiggle(tick++ % 2, 0);
        if (step == 0 && from.Pressed) step = 1;
        // The QDrag below the source cell is the sign that the drag has begun; moving to the
        // target earlier could miss it.
        if (step == 1 && P().Cell(0)->findChild<QDrag*>()) step = 2;
        if (step == 2 && to.Over) step = 3;
        switch (step) {
        case 0: Xdo({"mousedown", "1"}); break;
        // Ten pixels beyond the threshold, so the jiggle cannot fall back below it.
        case 1: PointerTo(a + QPoint(TCartButton::DragThreshold() + 10, 0) + jiggle); break;
        case 2: PointerTo(b + jiggle); break;
        case 3:
            // Sent once: the step moves on and the timer stops, so no second release follows.
            Xdo({"mouseup", "1"});
            step = 4;
            driver.stop();
            break;
        }
    });
    PointerTo(a);
    driver.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return P().Item(0).Title() == "Two"; }, int(kx::test::RealTimeMs(30000))))
        << "stopped at step " << step;
    driver.stop();
    // If the drag got stuck, the button would stay pressed on the X server and disturb the tests
    // after this one.
    if (step < 4) Xdo({"mouseup", "1"});
    EXPECT_EQ(P().Item(0).Title(), "Two");
    EXPECT_EQ(P().Item(7).Title(), "One");
    EXPECT_EQ(QFileInfo(P().Item(7).FN()).fileName(), "One.wav");
    EXPECT_EQ(P().Cell(0)->State(), cbsNormal);
    EXPECT_EQ(P().Cell(7)->State(), cbsNormal);
}

// Files dragged from another program (a second X client) onto cell 23 fill
// it and the cell after it, once the question is answered.
TEST_F(CartWallDragX11, FilesDroppedFromAnotherProgramFillTheCellsFromTheOneUnderTheMouse) {
    KX_NEED_X11();
    KX_NEED_TOOL("xdotool");
    ASSERT_TRUE(Shown());
    QStringList asked;
    CartDialogs().Ask = [&](const QString& text, const QString&) {
        asked << text;
        return true;
    };
    const QStringList files = {Quiet("Jingle.wav", 1.5, 500), Quiet("Bed.wav", 1, 700)};
    // The source has to be a process of its own, so that the files arrive through the X drag
    // protocol and not inside this program.
    QProcess source;
    source.start(QStringLiteral(KX_CART_DRAG_SOURCE), files);
    QByteArray said;
    auto hears = [&](const QByteArray& word) {
        // Output arrives in pieces, so it is collected and the whole text searched; a word already
        // heard stays heard.
        said += source.readAllStandardOutput();
        return said.contains(word);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return hears("ready"); }, int(kx::test::RealTimeMs(20000))));
    // The line consists of "ready" and four numbers: x, y, width and height of the source window.
    const QList<QByteArray> r = said.mid(said.indexOf("ready")).split('\n').first().split(' ');
    ASSERT_EQ(r.size(), 5);
    // Left edge plus half the width, top plus half the height: the middle of the source window.
    const QPoint start(r[1].toInt() + r[3].toInt() / 2, r[2].toInt() + r[4].toInt() / 2);
    TDragSeen cell(P().Cell(23));
    PointerTo(start);
    Xdo({"mousedown", "1"});
    int tick = 0;
    // the source begins its drag when the pointer moves on it with the button held
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The offset of 20 pixels starts the drag, and the alternating pixel keeps motion
            // events coming until the source reports it.
            PointerTo(start + QPoint(20 + tick++ % 2, 0));
            return hears("dragging");
        },
        int(kx::test::RealTimeMs(20000))));
    // then the wall hears of it once the pointer is over its cell, and the
    // source hears that the wall takes the files
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            PointerTo(Centre(23) + QPoint(tick++ % 2, 0));
            // Both sides must agree before the release: the cell has seen the drag, and the source
            // knows the files will be taken.
            return cell.Over && hears("accepted");
        },
        int(kx::test::RealTimeMs(20000))))
        << said.constData();
    Xdo({"mouseup", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return P().Item(24).FN() == files[1]; }, int(kx::test::RealTimeMs(20000))));
    // The hook refers to a local list, so it is cleared before the test ends.
    CartDialogs().Ask = nullptr;
    EXPECT_EQ(asked, QStringList{"Add multiple files?"});
    EXPECT_EQ(P().Item(23).FN(), files[0]);
    EXPECT_EQ(P().Item(23).Title(), "Jingle");
    EXPECT_EQ(P().Item(24).Title(), "Bed");
    // Filling runs forward from the cell under the pointer; the one before it stays empty.
    EXPECT_TRUE(P().Item(22).FN().isEmpty());
    // The source learns the outcome too: the files were copied, not moved.
    EXPECT_TRUE(QTest::qWaitFor([&] { return hears("done copied"); }, int(kx::test::RealTimeMs(20000))))
        << said.constData();
    source.terminate();
    source.waitForFinished(int(kx::test::RealTimeMs(10000)));
}

TEST_F(CartPlayTest, Screenshots) {
    for (int i = 0; i < 7; ++i) SetCart(i, Quiet(QString("s%1.wav").arg(i), 4, 500 + 200 * i));
    P().Item(2).SetColor(0x80C0FF);
    Page->show();
    // One cart plays for a second, so the picture shows an active cell with a running countdown.
    Click(1);
    H->Advance(1000);
    kx::test::SaveScreenshot(Page->grab().toImage(), "fr_cartmachine");
    TResizeCartFrm dlg;
    // These values are for the picture only; the dialog is not accepted, so the wall keeps its
    // size.
    dlg.UpDown1->setValue(7);
    dlg.UpDown2->setValue(6);
    kx::test::SaveScreenshot(dlg.grab().toImage(), "frm_resizecart");
    // Cancel rebuilds at the current size: the playing cart stops
    SetResizeCartRunner([](TResizeCartFrm&) { return false; });
    ShowResizeCartDialog(P());
    SetResizeCartRunner({});
    EXPECT_EQ(P().Cell(1)->State(), cbsNormal);
    // Still the five columns the wall had before the dialog was shown.
    EXPECT_EQ(P().ColCount(), 5);
}

} // namespace
} // namespace playouttest
