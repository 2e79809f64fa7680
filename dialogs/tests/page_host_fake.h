/*
 * Page requests land in call order in string lists or in a counter, and tests compare those
 * afterwards. The fake starts and stops nothing itself: optional callbacks supply encoder
 * behaviour where a test needs it. The profile is held by reference, so it must outlive the fake.
 */
#pragma once
// A settings dialog stand-in for page tests: records what pages ask of it
// and answers questions from a queue (Yes when empty).

#include "dialogs/ov_settingspage.h"

#include <QtCore/QStringList>

#include <deque>
#include <functional>

namespace kx::test {

class TFakePageHost : public ISettingsPageHost {
public:
    explicit TFakePageHost(TProfileStd& profile) : FProfile(profile) {}
    void SetNeedRestart() override { ++RestartRequests; }
    bool InitFinished() const override { return Finished; }
    TProfileStd& EditedProfile() override { return FProfile; }
    bool BroadcastBoxChecked() const override { return BroadcastBox; }
    void StartEncoder(int index) override {
        Calls << QStringLiteral("start %1").arg(index);
        // Recorded before the hook runs, so a hook that looks at Calls already finds this entry.
        // The check is needed because calling an empty std::function throws.
        if (OnStart) OnStart(index);
    }
    void StopEncoder(int index) override {
        Calls << QStringLiteral("stop %1").arg(index);
        if (OnStop) OnStop(index);
    }
    bool EncoderRunning(int index) const override { return Running ? Running(index) : false; }
    void UpdateEncoderStatus() override {
        if (OnUpdateStatus) OnUpdateStatus();
    }
    void DeleteStatsForEncoder(const QString& id) override { Calls << QStringLiteral("stats %1").arg(id); }
    bool Ask(const QString& text, const QString& caption) override {
        Asked << caption + u':' + text;
        // With only false queued, the first question gets No and the second falls back to Yes.
        if (Answers.empty()) return true;
        const bool a = Answers.front();
        Answers.pop_front();
        return a;
    }
    void Inform(const QString& text, const QString& caption) override { Informed << caption + u':' + text; }
    void ShowError(const QString& text) override { Errors << text; }

    bool Finished = true;
    bool BroadcastBox = true;
    int RestartRequests = 0;
    QStringList Calls, Asked, Informed, Errors;
    std::deque<bool> Answers;
    std::function<void(int)> OnStart, OnStop;
    std::function<bool(int)> Running;
    std::function<void()> OnUpdateStatus;

private:
    TProfileStd& FProfile;
};

} // namespace kx::test
