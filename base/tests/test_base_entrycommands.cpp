// The library window's entry commands as the user runs them: imports from a
// playlist and a library, a drop of a folder and a library file, the check
// for missing files and its message, deleting under a filter.
#include "base/frm_basemain.h"
#include "base/frm_baseprogress.h"
#include "base/base_helpers.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "foundation/ov_trackbase.h"
#include "platform/sound/kx_sound.h"
#include "tests/support/kx_need.h"
#include "tests/support/kx_testutil.h"
#include "toolkit/kx_listview.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QLineEdit>

#include <deque>

using namespace kx;

namespace {

// Stands in for the message and file dialogs: it records each message and plays back prepared
// answers, so the commands run without a user.
struct TAnswers : IBaseDialogs {
    QStringList Messages;
    std::deque<TBaseAnswer> Answers;
    std::deque<QString> Files;
    TBaseAnswer Message(const QString& text, const QString& caption, TBaseAsk kind) override {
        // Caption and text are joined with a bar so that a test can check both in one string, such
        // as one starting with "Base|1".
        Messages << caption + "|" + text;
        // Notices have only one possible answer and take none from the queue. A test therefore
        // prepares answers for questions alone.
        if (kind == TBaseAsk::Error || kind == TBaseAsk::Info) return TBaseAnswer::Ok;
        // A question nobody prepared for is cancelled, so it neither blocks the test nor agrees to
        // anything.
        if (Answers.empty()) return TBaseAnswer::Cancel;
        const TBaseAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    QString OpenFile(const QString&, const QString&, const QString&) override {
        // An empty name is what a cancelled file dialog gives.
        if (Files.empty()) return {};
        QString f = Files.front();
        Files.pop_front();
        return f;
    }
    QString SaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// Each test gets a main window of its own, with a temporary folder, a track store and the scripted
// dialogs.
class EntryCommands : public ::testing::Test {
protected:
    void SetUp() override {
        basetest::SettingsOnce();
        LoadBaseStrings(BaseLangFileName());
        basetest::OpenTrackStore(Dir.filePath("tracks.db"));
        BASS_Init(0, 44100, BASS_DEVICE_NOSOUND_MANUAL, nullptr, nullptr);
        auto d = std::make_unique<TAnswers>();
        // Kept before the window takes ownership of the dialogs. The pointer is valid only as long
        // as the window lives.
        Dlg = d.get();
        // Has to be set before the window is built from these settings; the tests count rows from
        // an empty library.
        Ini.OpenLastBase = false;
        Form = std::make_unique<TMainFrm>(Ini, ParseBaseCommandLine({"Base"}), std::move(d));
        SetProgressMainWindow(Form.get());
    }
    void TearDown() override {
        // The progress code is given no main window before the form is destroyed, so it is not
        // left holding a dangling pointer. The store closes last, after the window that uses it.
        SetProgressMainWindow(nullptr);
        Form.reset();
        CloseTrackInfoStorage();
    }
    QString Tone(const QString& name) {
        const QString f = Dir.filePath(name);
        QDir().mkpath(QFileInfo(f).absolutePath());
        EXPECT_EQ(test::RunTool("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=0.4", f})
                      .exitCode,
                  0);
        return f;
    }
    QStringList Rows() const {
        QStringList out;
        for (int r = 0; r < Form->Library().RowCount(); ++r)
            out << Form->Library().Row(r)->E.filename;
        return out;
    }
    QTemporaryDir Dir;
    TBaseIni Ini;
    TAnswers* Dlg = nullptr;
    std::unique_ptr<TMainFrm> Form;
};

TEST_F(EntryCommands, ImportsFromAPlaylistAndALibrary) {
    KX_NEED_TOOL("ffmpeg");
    const QString a = Tone("a.mp3"), b = Tone("b b.mp3");
    const QString m3u = Dir.filePath("list.m3u8");
    // Only the first track has an #EXTINF line, and the second has a blank in its name.
    test::WriteAll(m3u, QStringLiteral("#EXTM3U\n#EXTINF:1,A\n%1\n%2\n").arg(a, b).toUtf8());
    Dlg->Files = {m3u};
    Form->ImportPlaylistClick();
    EXPECT_EQ(Rows(), (QStringList{a, b}));
    // The playlist gives no length for this track, so more than 300 ms can only come from the 0.4
    // second file itself.
    EXPECT_GT(Form->Library().Row(1)->E.time, 300);
    EXPECT_TRUE(Form->Library().LibraryModified);
    // The same files from a library are already present: nothing more.
    const QString lib = Dir.filePath("other.xml");
    // One file already present and one new, so the library should grow from two rows to three.
    TPlaylistEntryArr arr{basetest::Entry("X", "Y", 1, a), basetest::Entry("X", "Z", 1, Tone("c.mp3"))};
    TTrackBase::SaveBase(lib, arr);
    Dlg->Files = {lib};
    Form->ImportLibraryClick();
    EXPECT_EQ(Rows().size(), 3);
    EXPECT_EQ(Rows().last(), Dir.filePath("c.mp3"));
}

TEST_F(EntryCommands, DropOfAFolderThenALibraryAsksThenReplaces) {
    KX_NEED_TOOL("ffmpeg");
    Tone("drop/one.mp3");
    Tone("drop/sub/two.mp3");
    const QString lib = Dir.filePath("dropped.xml");
    TPlaylistEntryArr arr{basetest::Entry("L", "1"), basetest::Entry("L", "2"), basetest::Entry("L", "3")};
    TTrackBase::SaveBase(lib, arr);
    // The folder's tracks are added; before the library replaces them the
    // save prompt comes (No: replaced).
    Dlg->Answers = {TBaseAnswer::No};
    Form->DropPaths({Dir.filePath("drop")});
    EXPECT_EQ(Form->Library().RowCount(), 2);
    // The added track and the replacement come in one drop. Three rows afterwards are those of the
    // library file alone, and the single message shows that the earlier drop asked nothing.
    Form->DropPaths({Dir.filePath("drop/one.mp3"), lib});
    ASSERT_EQ(Dlg->Messages.size(), 1);
    EXPECT_TRUE(Dlg->Messages[0].contains("not saved")) << Dlg->Messages[0].toStdString();
    EXPECT_EQ(Form->Library().RowCount(), 3);
    EXPECT_EQ(Form->Library().Row(0)->E.artist, "L");
    // Cancel keeps the added tracks.
    Dlg->Messages.clear();
    Dlg->Answers = {TBaseAnswer::Cancel};
    Form->DropPaths({Dir.filePath("drop"), lib});
    // The three rows of the library plus the two from the folder: the additions are made before
    // the question, and Cancel stops only the replacement.
    EXPECT_EQ(Form->Library().RowCount(), 5);
}

TEST_F(EntryCommands, RemoveMissingAnswersAndDeleteUnderFilter) {
    TPlaylistEntryArr arr;
    QStringList files;
    for (int i = 0; i < 5; ++i) {
        files << Dir.filePath(QStringLiteral("f%1.mp3").arg(i));
        // Only f2 is missing, so each check should report exactly one file.
        if (i != 2) test::WriteAll(files.last(), "x");
        arr.push_back(basetest::Entry(i % 2 ? "Odd" : "Even", QString::number(i), 1000, files.last()));
    }
    // The entries go straight into the library, past the window, which must then be told to
    // refresh its rows.
    Form->Library().Append(arr);
    Form->RefreshRows();
    // No: "0" and the text, its full stop dropped.
    Dlg->Answers = {TBaseAnswer::No};
    Form->RemoveMissingClick();
    // The question comes first and the result second. Only the question takes an answer from the
    // queue.
    ASSERT_EQ(Dlg->Messages.size(), 2);
    EXPECT_EQ(Dlg->Messages[1], "Base|0" + BaseString(TBaseString::Str1).mid(BaseString(TBaseString::Str1).startsWith('.') ? 1 : 0));
    EXPECT_EQ(Form->Library().Count(), 5);
    Dlg->Answers = {TBaseAnswer::Yes};
    Form->RemoveMissingClick();
    EXPECT_TRUE(Dlg->Messages.last().startsWith("Base|1"));
    EXPECT_EQ(Form->Library().Count(), 4);
    // Under a filter the selected shown rows go and the filter shows again.
    Form->SearchBox(0)->setText("odd");
    Form->ApplyFilter();
    ASSERT_EQ(Form->Library().RowCount(), 2);
    // f0, f1, f3 and f4 are left, and the filter shows f1 and f3. Row 1 is therefore f3, and f1
    // remains as the only shown row.
    Form->ListView()->SelectOnly(1);
    Form->DeleteEntries(false);
    EXPECT_EQ(Form->Library().Count(), 3);
    EXPECT_EQ(Form->Library().RowCount(), 1);
    EXPECT_EQ(Form->Library().Row(0)->E.filename, files[1]);
}

} // namespace
