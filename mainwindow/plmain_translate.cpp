// The main window in the chosen language: its texts from the language file,
// the language menu and the screen-reader switch beside it.
#include "foundation/ov_datafolder.h"
#include "foundation/ov_hostsettings.h"
#include "foundation/ov_profile.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_systemini.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_users.h"
#include "mainwindow/ov_langmenu.h"
#include "mainwindow/plmain_menus.h"
#include "shell/ov_playershell.h"
#include "toolkit/KxButton.h"
#include "toolkit/kx_ini.h"
#include "toolkit/kx_listview.h"
#include "toolkit/kx_text.h"

#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

namespace kx {

namespace {

QObject* Named(QObject* root, const char* name) {
    const QString n = QString::fromLatin1(name);
    if (QObject* o = root->findChild<QObject*>(n)) return o;
    return nullptr;
}

// The text a control shows: a button of ours, a menu's title, or the text
// property of a label, button or action.
QString CaptionOf(QObject* o) {
    if (!o) return {};
    if (auto* b = dynamic_cast<TKxButtonLogic*>(o)) return b->Caption();
    if (auto* m = qobject_cast<QMenu*>(o)) return m->title();
    return o->property("text").toString();
}

void SetCaptionOf(QObject* o, const QString& text) {
    if (!o) return;
    if (auto* b = dynamic_cast<TKxButtonLogic*>(o)) {
        b->SetCaption(text);
        if (auto* w = qobject_cast<QWidget*>(o)) w->update();
    } else if (auto* m = qobject_cast<QMenu*>(o)) {
        m->setTitle(text);
    } else if (o->metaObject()->indexOfProperty("text") >= 0) {
        o->setProperty("text", text);
    }
}

QString HintOf(QObject* o) {
    return o ? o->property("toolTip").toString() : QString();
}

void SetHintOf(QObject* o, const QString& text) {
    if (o) o->setProperty("toolTip", text);
}

// Column titles c0, c1, … of a section; a missing key keeps the title.
void TranslateColumns(TKxListView* lv, const TKxIniFile& ini, const QString& section) {
    if (!lv) return;
    std::vector<TColumnRec> cols = lv->Columns();
    for (size_t i = 0; i < cols.size(); ++i)
        cols[i].Caption = DequoteLangValue(ini.ReadString(section, QStringLiteral("c%1").arg(i), cols[i].Caption));
    lv->SetColumns(cols);
}

void AppendOnce(QString& text, const QString& tail) {
    if (!text.endsWith(tail)) text += tail;
}

} // namespace

void TForm1::TranslateForm() {
    TMenus& m = *FMenus;
    const QString file = GetLangFileName();
    LoadLangStrings(file);
    SetDurationUnitWords(LangStr(51).isEmpty() ? QStringLiteral("d") : LangStr(51),
                         LangStr(52).isEmpty() ? QStringLiteral("h") : LangStr(52),
                         LangStr(53).isEmpty() ? QStringLiteral("m") : LangStr(53));

    const QString caption = QStringLiteral("Caption"), hint = QStringLiteral("Hint");
    kx::TranslateForm(this, file, QStringLiteral("Form1.Captions"), true, caption);
    kx::TranslateForm(this, file, QStringLiteral("Form1.Hints"), false, hint);
    kx::TranslateForm(this, file, QStringLiteral("Form1.MenuHints"), false, hint);
    kx::TranslateForm(this, file, QStringLiteral("Form1.Commands"), false, caption);
    kx::TranslateForm(this, file, QStringLiteral("Form1.MenuItems"), true, caption);
    kx::TranslateForm(this, file, QStringLiteral("Form1.AHints"), false, hint);
    // Keys naming our own buttons, whose caption is not a text property.
    const TKxIniFile ini(file);
    for (const char* section : {"Form1.Captions", "Form1.MenuItems"})
        for (const QString& key : ini.ReadSection(QLatin1String(section)))
            for (TKxButton* b : findChildren<TKxButton*>(key))
                SetCaptionOf(b, DequoteLangValue(ini.ReadString(QLatin1String(section), key)));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("NotesFrm"))
            kx::TranslateForm(top, file, QStringLiteral("NotesFrm.Menus"), false, caption);

    // Column titles: the playlists, then the scheduler list.
    for (int i = 0; i < PageCount(); ++i)
        TranslateColumns(dynamic_cast<TKxListView*>(PageList(i)), ini, QStringLiteral("PlaylistColumns"));
    TranslateColumns(sdlist, ini, QStringLiteral("ScheduleColumns"));

    // "Run Now" grows with its caption and keeps touching its options button.
    if (auto* run = findChild<QWidget*>(QStringLiteral("btsstart"))) {
        const int w = QFontMetrics(run->font()).horizontalAdvance(CaptionOf(run)) + 18;
        run->setFixedWidth(w);
        if (auto* opt = findChild<QWidget*>(QStringLiteral("btRunNowOpt"))) run->move(opt->x() - w + 1, run->y());
    }

    // Twin controls take their translated twin's caption.
    static const std::pair<const char*, const char*> twins[] = {
        {"Add1", "btsadd"},           {"Edit1", "btsedit"},           {"Delete1", "btsdel"},
        {"MenuItem1", "Rename1"},     {"MenuItem2", "Delete2"},       {"Load3", "Load2"},
        {"Save3", "Save2"},           {"Moveleft2", "Moveleft1"},     {"Moveright2", "Moveright1"},
        {"Prelisten1", "N51"},        {"Cuebench2", "Cuebench1"},     {"Openfilelocation1", "Opencontainingfolder1"},
        {"Cartmachine2", "Cartmachine1"}, {"Webbrowser2", "Webbrowser1"}};
    for (const auto& [to, from] : twins)
        if (QObject* src = Named(this, from))
            for (QObject* o : findChildren<QObject*>(QString::fromLatin1(to)))
                if (o != src && !o->parent()->property("kxFrame").toBool()) SetCaptionOf(o, CaptionOf(src));
    if (QObject* n58 = Named(this, "N58")) SetHintOf(Named(this, "addplaylisttracks"), CaptionOf(n58));

    // The jingle hints, the caption and status bar, and the menu captions
    // built from other texts.
    m.JingleHint = HintOf(Named(this, "tbj1")) + QStringLiteral(": %s");
    PlmainGlobals().JingleCheckFormat = m.JingleHint;
    CheckJingles();
    UpdateStatusDisplay();
    // The gap killer's on/off word in the new language.
    if (btnGapKiller)
        btnGapKiller->setText(QStringLiteral("Gap killer: ") + OnOffText(Profile().CutSilence()));
    m.User2->setTitle(m.User1->text());
    if (QObject* src = Named(this, "Playonlyonecartatatime1"))
        SetCaptionOf(Named(this, "Playonlyonecartatatime2"), CaptionOf(src));
    if (QObject* src = Named(this, "Playlistcolumns1")) SetCaptionOf(Named(this, "Columns1"), CaptionOf(src));

    QString bcHint = tbBroadcastOn->Hint();
    AppendOnce(bcHint, QStringLiteral(" (Ctrl+E)"));
    tbBroadcastOn->SetHint(bcHint);
    if (QObject* zones = Named(this, "Workzones1")) {
        const QString z = CaptionOf(zones);
        for (int n = 1; n <= 3; ++n)
            SetCaptionOf(Named(this, QStringLiteral("tbWz%1").arg(n).toLatin1().constData()),
                         z + QStringLiteral(": %1").arg(n));
        if (QObject* d = Named(this, "DZone")) SetCaptionOf(Named(this, "tbWzAdd"), z + QStringLiteral(": ") + CaptionOf(d));
    }
    if (QObject* lp = ShowLeftPanel) SetCaptionOf(Named(this, "tbLeftPanel"), CaptionOf(lp));
    QString gen = m.startgen->text();
    AppendOnce(gen, QStringLiteral(" [old]"));
    m.startgen->setText(gen);
    // ---- The user and update items keep the right end with their new captions.
    RightAlignMenuItems();
    FitToolBar();
}

void TForm1::BuildLanguageMenu() {
    TMenus& m = *FMenus;
    for (QAction* a : m.LangGroup->actions()) {
        m.LangGroup->removeAction(a);
        delete a;
    }
    // The folder in use: on a first run, before the settings name one, the
    // setup's choice or "En".
    const QString current = SystemIni().GetLangDir();
    for (const TLanguageItem& lang : ListLanguages(ProgramFolder() + QStringLiteral("Lang/"), current)) {
        auto* a = new QAction(lang.Caption, m.mLangList);
        a->setObjectName(QStringLiteral("Lang_") + lang.Folder);
        a->setCheckable(true);
        a->setChecked(lang.Checked);
        a->setData(lang.Folder);
        m.LangGroup->addAction(a);
        m.mLangList->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { Language1Click(a); });
    }
    // The accessibility switch sits below the languages.
    m.mLangList->addSeparator();
    m.mLangList->addAction(m.ScreenReaderMode1);
    m.ScreenReaderMode1->setChecked(SystemIni().ScreenReaderMode());
}

void TForm1::Language1Click(QAction* item) {
    if (!item) return;
    SystemIni().LangDir = item->data().toString();
    SystemIni().Save();
    THostSettings host = *HostSettings();
    host.LangDir = SystemIni().LangDir();
    SetHostSettings(std::move(host));
    struct TRepaint {
        TForm1* F;
        ~TRepaint() { F->update(); }
    } repaint{this};
    TranslateForm();
    item->setChecked(true);
}

void TForm1::ScreenReaderMode1Click() {
    TMenus& m = *FMenus;
    if (!HasPerm(ucSettings, true)) {
        m.ScreenReaderMode1->setChecked(SystemIni().ScreenReaderMode());
        return;
    }
    const bool on = !SystemIni().ScreenReaderMode();
    SystemIni().ScreenReaderMode = on;
    m.ScreenReaderMode1->setChecked(on);
    const QString text = LangStr(58) + u' ' + LangStr(on ? 59 : 60) + QStringLiteral(". ") + LangStr(61);
    if (FShell) FShell->Dialogs().MessageDlg(text, QString(), TDlgKind::Information, dbOK, dbOK);
    SystemIni().Save();
}

} // namespace kx
