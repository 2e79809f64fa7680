#pragma once
// The library window of the maintenance tests (scans, conversion) with the
// user's answers to its questions: every message is kept as "caption|text";
// questions take the queued answers, then `Otherwise`.
#include "base/base_dialogs.h"
#include "base/base_helpers.h"
#include "base/frm_basemain.h"
#include "base_fixture.h"
#include "foundation/ov_baseini.h"
#include "library/TagEdit.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <deque>
#include <memory>

namespace basetest {

struct TAnswers : kx::IBaseDialogs {
    QStringList Messages;
    std::deque<kx::TBaseAnswer> Answers;
    kx::TBaseAnswer Otherwise = kx::TBaseAnswer::No;
    kx::TBaseAnswer Message(const QString& text, const QString& caption, kx::TBaseAsk kind) override {
        Messages << caption + "|" + text;
        if (kind == kx::TBaseAsk::Error || kind == kx::TBaseAsk::Info) return kx::TBaseAnswer::Ok;
        if (Answers.empty()) return Otherwise;
        const kx::TBaseAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    QString OpenFile(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// The window over the store the test opened; rows are added selected.
struct TMaintWindow {
    kx::TBaseIni Ini;
    TAnswers* Dlg = nullptr;
    std::unique_ptr<kx::TMainFrm> Form;
    void Open(kx::TBaseAnswer otherwise) {
        kx::LoadBaseStrings(kx::BaseLangFileName());
        auto d = std::make_unique<TAnswers>();
        d->Otherwise = otherwise;
        Dlg = d.get();
        Ini.OpenLastBase = false;
        Form = std::make_unique<kx::TMainFrm>(Ini, kx::ParseBaseCommandLine({"Base"}), std::move(d));
    }
    void Close() {
        Form.reset();
        kx::CloseTrackInfoStorage();
    }
    void AddRows(const QStringList& files) {
        kx::TPlaylistEntryArr arr;
        for (const QString& f : files)
            arr.push_back(Entry("A", QFileInfo(f).baseName(), 1000, f));
        Form->Library().Append(std::move(arr));
        Form->RefreshRows();
        Form->SelectAllClick();
    }
};

} // namespace basetest
