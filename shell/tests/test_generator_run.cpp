// "generate" through the shell's command interpreter, the program's audio
// extras and the real scheduler engine: the generator (a fake Listsmith in
// the program folder) runs for the event that started it, and its list is
// handed to that event by its Id, also when the event list changed
// meanwhile.
#include "scheduler/ov_scheduler.h"
#include "shell/ov_shellaudio.h"
#include "shell/ov_shellscheduler.h"
#include "shell/tests/shell_fixture.h"

#include <QtCore/QFile>

using namespace kx;
using namespace kx::test;

namespace {

class GeneratorRunTest : public ShellTest {
public:
    std::unique_ptr<TShellScheduler> RealScheduler;
    std::unique_ptr<TShellAudioExtras> Extras;

    void BeforeSettings() override {
        RealScheduler = std::make_unique<TShellScheduler>(Win, Dlg);
        SchedulerInUse = RealScheduler.get();
        Extras = std::make_unique<TShellAudioExtras>();
        AudioInUse = Extras.get();
    }
    void TearDown() override {
        ShellTest::TearDown();
        Extras.reset();
        AudioInUse = nullptr;
        SchedulerInUse = nullptr;
        RealScheduler.reset();
    }
    TSchedulerEngine& E() { return *RealScheduler->Engine(); }
    int AddEvent(const QString& file) {
        auto e = std::make_unique<TSchedule>();
        e->FileName = file;
        e->TaskName = file;
        return E().AddEvent(std::move(e));
    }
    bool ListHolds(const QString& file) {
        for (int i = 0; i < L0()->Count(); ++i)
            if (std::as_const(*L0()->_items[i]).SubItems[5] == file) return true;
        return false;
    }
};

TEST_F(GeneratorRunTest, TheListGoesToTheEventThatRanTheGenerator) {
    Extras->SetShell(Shell.get());
    Start();
    ASSERT_NE(RealScheduler->Engine(), nullptr);
    const QString generated = Tone(1200, 5), other = Tone(300, 5);
    const QString go = Base + "/go";
    // The generator writes its list once the test lets it.
    {
        QFile f(Program + "/Listsmith");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // (it stops waiting once the test's folder is gone, should the test fail first)
        f.write(QString("#!/bin/sh\nwhile [ ! -e '%1' ]; do [ -d '%4' ] || exit 9; sleep 0.05; done\n"
                        "printf '%2\\n' > '%3'\nexit 0\n")
                    .arg(go, generated, DataFolder() + "Temp/Stack.m3u8", Base)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    struct TCase {
        const char* Name;
        bool DeleteDuringRun;
    } cases[] = {{"the event stays", false}, {"the event is deleted during the run", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(go);
        L0()->SetiMarked(-1);
        L0()->_ClearList();
        E().ClearEventList();
        AddEvent("generate Evening");
        AddEvent(other);
        const QString id = E().Event(0)->Id;
        E().RunNowEvent(0);
        if (c.DeleteDuringRun) E().DeleteEvent(0); // the other event is at index 0 now
        WriteAll(go, "");
        ASSERT_TRUE(MainThreadWaitFor(
            [&] {
                return ListHolds(generated) || Logged("Unable to load generated playlist: Event does not exist");
            },
            RealTimeMs(20000)));
        H->Advance(200);
        if (c.DeleteDuringRun) {
            EXPECT_FALSE(ListHolds(generated));
            EXPECT_FALSE(ListHolds(other)) << "another event was started";
            EXPECT_EQ(E().EventCount(), 1);
        } else {
            EXPECT_TRUE(ListHolds(generated));
            EXPECT_EQ(E().IndexOfId(id), 0);
            EXPECT_TRUE(Logged("Loading generated playlist"));
        }
    }
}

} // namespace
