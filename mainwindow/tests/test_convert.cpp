// "Convert..." in the playlist menu's Tools: the converter dialog over the
// selected rows, then the encoding window over their files.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "library/frm_converter.h"
#include "mainwindow/plmain.h"
#include "mainwindow/tests/composed_window.h"
#include "tests/support/kx_answerwindow.h"
#include "toolkit/kx_listview.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace kx::test {
namespace {

class ConvertTest : public ComposedWindowTest {
public:
    void SetUp() override {
        ComposedWindowTest::SetUp();
        StartComposed(QuietStart(), {1100, 760});
        Files = QStringList{Tone(440, 1), Tone(550, 1), Tone(660, 1)};
        Fill(Shell->LV(), Files);
    }
    QStringList Files;
    // The encoding window (found by its name: it has no meta-object of its own).
    TProgFrm* Progress() {
        return dynamic_cast<TProgFrm*>(Form->findChild<QDialog*>(QStringLiteral("ProgFrm")));
    }
};

TEST_F(ConvertTest, ConvertOpensTheConverterThenEncodesTheSelectedFiles) {
    QAction* convert = Form->findChild<QAction*>(QStringLiteral("N52"));
    ASSERT_NE(convert, nullptr);
    auto* tools = Form->findChild<QMenu*>(QStringLiteral("miTools1"));
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->actions().contains(convert));
    EXPECT_EQ(convert->text(), "Convert...");

    const QString out = QDir(DataFolder()).filePath("converted");
    Shell->LV()->SelectOnly(0);
    Shell->LV()->SetSelected(2, true);
    // Cancel converts nothing.
    ASSERT_TRUE(AnswerModal<TConverterFrm>([&] { convert->trigger(); },
                                           [](TConverterFrm& d) { d.btCancel->click(); }));
    EXPECT_EQ(Progress(), nullptr);

    ASSERT_TRUE(AnswerModal<TConverterFrm>([&] { convert->trigger(); },
                                           [&](TConverterFrm& d) {
                                               EXPECT_EQ(d.windowTitle(), "Converter");
                                               d.edName->setText("MP3 96");
                                               d.edCommand->setText("lame -b 96");
                                               d.edExt->setText("mp3");
                                               d.btAdd->click();
                                               d.lbPresets->setCurrentRow(d.lbPresets->count() - 1);
                                               d.edOutDir->setText(out);
                                               d.btOK->click();
                                           }));
    EXPECT_EQ(Profile().enc_command(), "lame -b 96");
    EXPECT_EQ(Profile().enc_outdir(), out);
    EXPECT_EQ(Profile().enc_prsname(), "MP3 96");
    EXPECT_EQ(ReadAll(EncoderPresetFile()).size() % TEncoderPresets::kRecordSize, 0);
    // The run starts at once with the first of the two selected files.
    TProgFrm* p = Progress();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Logic().FilesList, (QStringList{Files[0], Files[2]}));
    EXPECT_EQ(p->Logic().curfile, 1);
    EXPECT_EQ(p->Logic().FN, Files[0]);
    EXPECT_EQ(p->Logic().cmd, "plugins\\lame -b 96");
    EXPECT_EQ(p->Logic().outdir, out);
    p->Logic().Interrupted = true; // no helper beside the test program
    p->close();
}

} // namespace
} // namespace kx::test
