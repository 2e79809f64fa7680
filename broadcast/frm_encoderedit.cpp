/*
 * Edits one stream output of the broadcast settings on a working copy, so Cancel leaves the output
 * as it was. On the first show the logic loads the output at Idx into F and the form fills its
 * widgets from F; from then on, widget signals write to F and note whether a change calls for a
 * restart. OK copies F back, appending a new output when the index names none, and may then offer
 * to restart a running encoder. List choices are held as positions and translated to stored values
 * on the way in and out. The output list is read and written under the broadcast lock.
 */
#include "broadcast/frm_encoderedit.h"

#include "broadcast/broadcast_main.h"
#include "broadcast/frm_encoderwizard.h"
#include "foundation/ov_broadcast.h"
#include "foundation/ov_translate.h"
#include "foundation/ov_utils.h"
#include "toolkit/kx_files.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace kx {

namespace {

// Formats 0 to 5 have the same number in the list and in the settings; from 6 on the two differ,
// see FormatPosOf and StoredFormatOf.
constexpr int kFixedFormats = 6; // MP3 … OPUS
constexpr int kStoredWma = 6;
constexpr int kStoredCustom = 7;
// Serves both as the address prefix that marks a WMA server and as the text of the extra list
// entry.
const QString kWma = QStringLiteral("WMA");

// The comparison is case-sensitive: an address starting with "wma" does not match.
bool IsWmaAddress(const QString& s) { return s.startsWith(kWma); }

// Gives null without settings or for an index outside the list, which is how a new output looks
// before it is saved. The pointer leads into the settings' own list, so callers hold the broadcast
// lock for as long as they use it.
TBroadcastOutput* OutputAt(TBroadcastSettings* s, int idx) {
    if (!s || idx < 0 || idx >= s->BOutputs->Count()) return nullptr;
    return &s->BOutputs->GetItem(idx);
}

} // namespace

// ---------------------------------------------------------------- logic

const QList<int>& TEncoderEditLogic::Bitrates() {
    // The combo box is filled in this order and F keeps only the position, while the output stores
    // the value itself. Entries can therefore be inserted without changing saved outputs.
    static const QList<int> list{8, 12, 16, 20, 24, 32, 40, 48, 56, 64, 72,
                                 80, 88, 96, 112, 128, 144, 160, 192, 224, 256, 320};
    return list;
}

const QList<int>& TEncoderEditLogic::SampleRates() {
    static const QList<int> list{11025, 22050, 32000, 44100, 48000, 88200, 96000, 192000};
    return list;
}

void TEncoderEditLogic::Load(TBroadcastSettings* settings, int idx) {
    FSettings = settings;
    FIdx = idx;
    // The defaults come first because they are what a new output shows: without an output at idx
    // the block below is skipped and these values remain.
    F = TEncoderFields{};
    F.BitratePos = int(Bitrates().indexOf(kDefaultBitrate));
    F.SampleRatePos = int(SampleRates().indexOf(kDefaultSampleRate));
    FFormats.clear();
    // The list is rebuilt as fixed formats, then custom encoders. WMA is not added here but by
    // UpdateFormatListForServer, once the server address is known.
    for (int i = 0; i < kFixedFormats; ++i) FFormats << GetEncoderFormatName(i);
    FCustomCount = 0;
    FFormatEnabled = true;
    if (settings) {
        // This lock ends with the block, before the one for reading the output is taken.
        TBroadcastLock lock;
        FCustomCount = settings->CustomEncoders->Count();
        for (int k = 0; k < FCustomCount; ++k) FFormats << settings->CustomEncoders->GetItem(k).Name();
    }
    FLoading = true;
    TBroadcastLock lock;
    if (TBroadcastOutput* o = OutputAt(settings, idx)) {
        // The address must be in F before the list is updated, since the update decides by
        // F.Server whether the list gets its WMA entry.
        F.Server = o->sServer();
        UpdateFormatListForServer();
        // For a WMA address the update has already chosen the last entry and locked the list, so
        // the stored format is not looked at.
        if (FFormatEnabled) F.FormatPos = FormatPosOf(o->iFormat());
        F.Password = o->sPassword();
        F.Public = o->bPublic();
        // A stored value that is not in the list gives -1: the combo box then shows no choice, and
        // Save writes the default if none is made. The sample rate works the same way.
        F.BitratePos = int(Bitrates().indexOf(o->iBitrate()));
        F.SampleRatePos = int(SampleRates().indexOf(o->iSampleRate()));
        // Only a stored 1 means mono; any other number is shown as stereo and saved as 2.
        F.ChannelsPos = o->iChannels() == 1 ? 0 : 1;
        F.DisplayName = o->sDisplayName();
        // Stored in milliseconds but edited in whole seconds: 2500 becomes 2 before the clamp, and
        // saving writes 2000.
        F.ReconnectSec = std::clamp(o->ReconnectMS() / 1000, kMinReconnectSec, kMaxReconnectSec);
        F.OverrideInfo = o->OverrideInfo();
        F.Title = o->sStreamTitle();
        F.Url = o->sStreamUrl();
        F.Genre = o->sStreamGenre();
        F.Description = o->sStreamDescription();
        F.ICQ = o->sBroadcastICQ();
        F.AIM = o->sBroadcastAIM();
        F.IRC = o->sBroadcastIRC();
        // Kept within the three entries of the metadata encoding box.
        F.MetaEncoding = std::clamp(o->iEncoding(), 0, 2);
        F.DoNotSendMetadata = o->bDoNotSendMetadata();
        F.UseCustomTitleFormat = o->bUseCustomTitleFormat();
        F.CustomTitleFormat = o->sCustomTitleFormat();
        F.UseRelay = o->bUseRelay();
        SplitRelayAddress(o->sRelayAddress(), F.RelayAddress, F.RelayPort);
        // Any stored type other than 1 is shown as the first entry, Shoutcast.
        F.RelayType = o->iRelayType() == 1 ? 1 : 0;
        F.RelayMount = o->sRelayMount();
        F.AdminPassword = o->sAdminPassword();
    }
    FLoading = false;
    // Filling the copy is not an edit, so each load starts with no restart pending.
    FEncoderChanged = false;
}

// Records whether an edit touches something a running encoder has to be restarted for. The listed
// fields are saved without that; they return without clearing the flag, so an earlier change that
// needs a restart still counts. A field newly added to TField falls under default and asks for a
// restart unless it is listed here.
void TEncoderEditLogic::Edited(TField field) {
    if (FLoading) return;
    switch (field) {
    case TField::DisplayName:
    case TField::DoNotSendMetadata:
    case TField::UseCustomTitleFormat:
    case TField::CustomTitleFormat:
    case TField::Reconnect:
    case TField::Statistics:
        return;
    default:
        FEncoderChanged = true;
    }
}

void TEncoderEditLogic::SetServer(const QString& text) {
    F.Server = text;
    // Runs for each change of the address text, so the format list follows while the user is still
    // typing.
    UpdateFormatListForServer();
    Edited(TField::Server);
}

void TEncoderEditLogic::SetFormat(int pos) {
    F.FormatPos = pos;
    Edited(TField::Format);
}

// Adds or removes the WMA entry to match F.Server. With two custom encoders the list has 8
// entries; a WMA address makes it 9, selects position 8 and disables the choice. When the address
// stops being WMA, the entry goes and the position is taken again from the stored output, or is 0
// if there is none. If the address was not WMA before either, the user's choice is left alone.
void TEncoderEditLogic::UpdateFormatListForServer() {
    // The list's length is the only record of the WMA entry, so nothing else may be appended to
    // FFormats.
    const bool hasWma = FFormats.size() > kFixedFormats + FCustomCount;
    if (IsWmaAddress(F.Server)) {
        if (!hasWma) FFormats << kWma;
        F.FormatPos = int(FFormats.size()) - 1;
        FFormatEnabled = false;
        return;
    }
    if (hasWma) {
        // Removed before FormatPosOf is called, because that method looks at the list's length to
        // decide whether WMA has a position.
        FFormats.removeLast();
        F.FormatPos = 0;
        TBroadcastLock lock;
        // an output gone meanwhile is passed over
        if (TBroadcastOutput* o = OutputAt(FSettings, FIdx)) F.FormatPos = FormatPosOf(o->iFormat());
    }
    FFormatEnabled = true;
}

// WMA is always stored as 6 and custom encoder k as 7 + k, whatever the
// list shows; the list has WMA only at its end, after the custom encoders.
int TEncoderEditLogic::FormatPosOf(int stored) const {
    // Example with two custom encoders: stored 3 is position 3, stored 7 and 8 are positions 6 and
    // 7, and stored 9 has no encoder and gives -1. Stored 6 is position 8 while the WMA entry is
    // there, otherwise -1.
    if (stored >= 0 && stored < kFixedFormats) return stored;
    const bool hasWma = FFormats.size() > kFixedFormats + FCustomCount;
    if (stored == kStoredWma) return hasWma ? int(FFormats.size()) - 1 : -1;
    const int k = stored - kStoredCustom;
    return k >= 0 && k < FCustomCount ? kFixedFormats + k : -1;
}

// The reverse of FormatPosOf. With two custom encoders, positions 6 and 7 give 7 and 8, because 6
// is reserved for WMA, and position 8 gives 6. A position outside the list, such as -1 for no
// choice, gives -1.
int TEncoderEditLogic::StoredFormatOf(int pos) const {
    if (pos < 0 || pos >= FFormats.size()) return -1;
    if (pos < kFixedFormats) return pos;
    if (pos < kFixedFormats + FCustomCount) return pos + 1;
    return kStoredWma;
}

// Writes the copy into the output and returns true when the user should be asked about a restart:
// something relevant was edited, the output is enabled, and isRunning confirms that it runs.
// Without settings nothing is stored and the result is false. An empty isRunning also gives false,
// though the output is saved.
bool TEncoderEditLogic::Save(const std::function<bool(int index)>& isRunning) {
    if (!FSettings) return false;
    bool enabled = false;
    {
        TBroadcastLock lock;
        // A new output, or one whose index is no longer in the list, is appended. FIdx then names
        // the new entry, which isRunning and the form rely on afterwards.
        if (FIdx < 0 || FIdx >= FSettings->BOutputs->Count()) {
            FSettings->BOutputs->Add();
            FIdx = FSettings->BOutputs->Count() - 1;
        }
        TBroadcastOutput& o = FSettings->BOutputs->GetItem(FIdx);
        o.sServer = F.Server;
        o.sPassword = F.Password;
        o.bPublic = F.Public;
        const int stored = StoredFormatOf(F.FormatPos);
        // Without a valid choice the format already in the output stays as it is.
        if (stored >= 0) o.iFormat = stored;
        o.iBitrate = F.BitratePos >= 0 && F.BitratePos < Bitrates().size() ? Bitrates()[F.BitratePos]
                                                                           : kDefaultBitrate;
        o.iSampleRate = F.SampleRatePos >= 0 && F.SampleRatePos < SampleRates().size()
                            ? SampleRates()[F.SampleRatePos]
                            : kDefaultSampleRate;
        o.iChannels = F.ChannelsPos == 0 ? 1 : 2;
        o.sDisplayName = F.DisplayName;
        // Clamped again because F is public and can be set without going through the spin box.
        o.ReconnectMS = std::clamp(F.ReconnectSec, kMinReconnectSec, kMaxReconnectSec) * 1000;
        o.OverrideInfo = F.OverrideInfo;
        o.sStreamTitle = F.Title;
        o.sStreamUrl = F.Url;
        o.sStreamGenre = F.Genre;
        o.sStreamDescription = F.Description;
        o.sBroadcastICQ = F.ICQ;
        o.sBroadcastAIM = F.AIM;
        o.sBroadcastIRC = F.IRC;
        o.iEncoding = F.MetaEncoding;
        o.bDoNotSendMetadata = F.DoNotSendMetadata;
        o.bUseCustomTitleFormat = F.UseCustomTitleFormat;
        o.sCustomTitleFormat = F.CustomTitleFormat;
        o.bUseRelay = F.UseRelay;
        o.sRelayAddress = JoinRelayAddress(F.RelayAddress, F.RelayPort);
        o.iRelayType = F.RelayType;
        o.sRelayMount = F.RelayMount;
        o.sAdminPassword = F.AdminPassword;
        // Copied while the lock is held, because the reference to the output must not be used
        // after the block.
        enabled = o.bEnabled();
    }
    // Evaluated from left to right, so isRunning is called only for a changed and enabled output,
    // and only after the lock has been released.
    return FEncoderChanged && enabled && isRunning && isRunning(FIdx);
}

QString TEncoderEditLogic::JoinRelayAddress(const QString& address, const QString& port) {
    // Two empty parts give ":", which SplitRelayAddress turns back into two empty parts.
    return address.trimmed() + u':' + port.trimmed();
}

void TEncoderEditLogic::SplitRelayAddress(const QString& stored, QString& address, QString& port) {
    // "host:8000" gives "host" and "8000". An address without a colon leaves the port empty, since
    // value() returns an empty string for a missing part.
    const QStringList parts = stored.split(u':');
    address = parts.value(0);
    port = parts.value(1);
}

// ---------------------------------------------------------------- form

TEncoderEditFrm::TEncoderEditFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("EncoderEditFrm"));
    setWindowTitle(QStringLiteral("Encoder"));
    // The questions and actions that reach outside the dialog are function members with defaults,
    // so a caller can replace them after construction. They are looked up when used, not when the
    // signals are connected.
    AskRestart = [this](const QString& text) {
        return QMessageBox::question(this, QStringLiteral("Settings changed"), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    IsRunning = [](int index) { return EncoderRunning(index); };
    RestartEncoder = [](int index) { StartEncoder(index); };
    OpenHelp = [](const QString& topic) { ShowHelpFile(topic); };
    // Build must come before Connect: the widgets have to exist, and filling the combo boxes
    // already changes their current index, which must not reach the logic as an edit.
    Build();
    Connect();
}

TEncoderEditFrm::~TEncoderEditFrm() = default;

void TEncoderEditFrm::Build() {
    // Returns the widget it was given so that creating and naming fit in one expression; the edit
    // helper below casts back to the type it has just created.
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    auto label = [&](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text));
        named(l, name);
        return l;
    };
    auto edit = [&](const char* name) { return static_cast<QLineEdit*>(named(new QLineEdit, name)); };

    auto* root = new QVBoxLayout(this);
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    root->addWidget(PageControl1);

    // Connection
    auto* conn = new QWidget;
    conn->setObjectName(QStringLiteral("tsConnection"));
    auto* g = new QGridLayout(conn);
    lbServer = label("lbServer", "Server address:");
    ed_server = edit("ed_server");
    lbPassword = label("lbPassword", "Password:");
    ed_Password = edit("ed_Password");
    ed_Password->setEchoMode(QLineEdit::Password);
    chk_public = new QCheckBox(QStringLiteral("Public (directory)"));
    chk_public->setObjectName(QStringLiteral("chk_public"));
    lbEncoderWizard = new QPushButton(QStringLiteral("Configuration Wizard"));
    lbEncoderWizard->setObjectName(QStringLiteral("lbEncoderWizard"));
    lbEncoderWizard->setFlat(true);
    lbEncoderWizard->setCursor(Qt::PointingHandCursor);
    lbFormat = label("lbFormat", "Encoder type:");
    cbFormat = new QComboBox;
    cbFormat->setObjectName(QStringLiteral("cbFormat"));
    lbBitrate = label("lbBitrate", "Bitrate (kbps)");
    cb_Bitrate = new QComboBox;
    cb_Bitrate->setObjectName(QStringLiteral("cb_Bitrate"));
    // Added in the order of Bitrates(), so the index of the combo box can be used directly as
    // F.BitratePos. The sample rates follow the same rule.
    for (int b : TEncoderEditLogic::Bitrates()) cb_Bitrate->addItem(QString::number(b));
    lbSampleFreq = label("lbSampleFreq", "Sample rate:");
    cbSampleFreq = new QComboBox;
    cbSampleFreq->setObjectName(QStringLiteral("cbSampleFreq"));
    for (int r : TEncoderEditLogic::SampleRates()) cbSampleFreq->addItem(QString::number(r));
    lbChans = label("lbChans", "Channels:");
    cbChans = new QComboBox;
    cbChans->setObjectName(QStringLiteral("cbChans"));
    // The order matters: Load and Save treat position 0 as one channel and the other as two.
    cbChans->addItems({QStringLiteral("mono"), QStringLiteral("stereo")});
    lbDisplayName = label("lbDisplayName", "Encoder display name (optional):");
    edDisplayName = edit("edDisplayName");
    lbAutoReconnect = label("lbAutoReconnect", "Auto reconnect:");
    uAutoReconnect = new QSpinBox;
    uAutoReconnect->setObjectName(QStringLiteral("uAutoReconnect"));
    // The same limits that Load and Save clamp to, so a loaded value is not altered by the spin
    // box.
    uAutoReconnect->setRange(TEncoderEditLogic::kMinReconnectSec, TEncoderEditLogic::kMaxReconnectSec);
    lbSec = label("lbSec", "sec");
    // A screen reader names each field by its label.
    lbServer->setBuddy(ed_server);
    lbPassword->setBuddy(ed_Password);
    lbDisplayName->setBuddy(edDisplayName);
    // The grid row is counted along: ++row begins a new line, plain row adds to the current one.
    int row = 0;
    g->addWidget(lbServer, row, 0);
    g->addWidget(ed_server, row, 1, 1, 3);
    g->addWidget(lbEncoderWizard, ++row, 1, 1, 3, Qt::AlignLeft);
    g->addWidget(lbPassword, ++row, 0);
    g->addWidget(ed_Password, row, 1, 1, 3);
    g->addWidget(chk_public, ++row, 1, 1, 3);
    g->addWidget(lbFormat, ++row, 0);
    g->addWidget(cbFormat, row, 1);
    g->addWidget(lbBitrate, row, 2);
    g->addWidget(cb_Bitrate, row, 3);
    g->addWidget(lbSampleFreq, ++row, 0);
    g->addWidget(cbSampleFreq, row, 1);
    g->addWidget(lbChans, row, 2);
    g->addWidget(cbChans, row, 3);
    g->addWidget(lbDisplayName, ++row, 0, 1, 2);
    g->addWidget(edDisplayName, row, 2, 1, 2);
    g->addWidget(lbAutoReconnect, ++row, 0);
    auto* rec = new QHBoxLayout;
    rec->addWidget(uAutoReconnect);
    rec->addWidget(lbSec);
    rec->addStretch();
    g->addLayout(rec, row, 1, 1, 3);
    g->setRowStretch(++row, 1);
    PageControl1->addTab(conn, QStringLiteral("Connection"));

    // Station Info
    auto* info = new QWidget;
    info->setObjectName(QStringLiteral("tsStationInfo"));
    auto* fi = new QFormLayout(info);
    chOverrideInfo = new QCheckBox(QStringLiteral("Override global station info"));
    chOverrideInfo->setObjectName(QStringLiteral("chOverrideInfo"));
    fi->addRow(chOverrideInfo);
    ed_title = edit("ed_title");
    ed_url = edit("ed_url");
    ed_genre = edit("ed_genre");
    ed_desc = edit("ed_desc");
    ed_ICQ = edit("ed_ICQ");
    ed_AIM = edit("ed_AIM");
    ed_IRC = edit("ed_IRC");
    fi->addRow(label("lbTitle", "Name:"), ed_title);
    fi->addRow(label("lbUrl", "URL:"), ed_url);
    fi->addRow(label("lbGenre", "Genre:"), ed_genre);
    fi->addRow(label("lbDesc", "Description:"), ed_desc);
    fi->addRow(label("lbICQ", "ICQ:"), ed_ICQ);
    fi->addRow(label("lbAIM", "AIM:"), ed_AIM);
    fi->addRow(label("lbIRC", "IRC:"), ed_IRC);
    PageControl1->addTab(info, QStringLiteral("Station Info"));

    // Metadata
    auto* meta = new QWidget;
    meta->setObjectName(QStringLiteral("tsMetadata"));
    auto* fm = new QGridLayout(meta);
    cbMetaEnc = new QComboBox;
    cbMetaEnc->setObjectName(QStringLiteral("cbMetaEnc"));
    // The positions are stored as the output's encoding number 0, 1 or 2, so the order must not
    // change.
    cbMetaEnc->addItems({QStringLiteral("Auto"), QStringLiteral("ANSI"), QStringLiteral("UTF-8")});
    chDoNotSendMetadata = new QCheckBox(QStringLiteral("Do not send metadata to this encoder"));
    chDoNotSendMetadata->setObjectName(QStringLiteral("chDoNotSendMetadata"));
    chCustomTitleFormat = new QCheckBox(QStringLiteral("Use custom title format"));
    chCustomTitleFormat->setObjectName(QStringLiteral("chCustomTitleFormat"));
    edCustomTitleFormat = edit("edCustomTitleFormat");
    btTitleFormatHelp = new QPushButton(QStringLiteral("?"));
    btTitleFormatHelp->setObjectName(QStringLiteral("btTitleFormatHelp"));
    fm->addWidget(label("lbMetaEnc", "Metadata encoding"), 0, 0);
    fm->addWidget(cbMetaEnc, 0, 1);
    fm->addWidget(chDoNotSendMetadata, 1, 0, 1, 3);
    fm->addWidget(chCustomTitleFormat, 2, 0, 1, 3);
    fm->addWidget(edCustomTitleFormat, 3, 0, 1, 2);
    fm->addWidget(btTitleFormatHelp, 3, 2);
    fm->setRowStretch(4, 1);
    PageControl1->addTab(meta, QStringLiteral("Metadata"));

    // Statistics
    auto* stats = new QWidget;
    stats->setObjectName(QStringLiteral("tsStatistics"));
    auto* gs = new QGridLayout(stats);
    // Both radio buttons have the same parent, so Qt lets only one be checked. F.UseRelay
    // therefore needs to follow just the second one.
    rbStatsFromServer = new QRadioButton(QStringLiteral("Get statistics from the broadcasting server"));
    rbStatsFromServer->setObjectName(QStringLiteral("rbStatsFromServer"));
    rbStatsFromRelay = new QRadioButton(QStringLiteral("Specify the server to get the statistics from"));
    rbStatsFromRelay->setObjectName(QStringLiteral("rbStatsFromRelay"));
    lbRelayServerAddress = label("lbRelayServerAddress", "Server address");
    edRelayServerAddress = edit("edRelayServerAddress");
    lbRelayPort = label("lbRelayPort", "Port");
    edRelayPort = edit("edRelayPort");
    lbRelayServerType = label("lbRelayServerType", "Server type");
    cbRelayServerType = new QComboBox;
    cbRelayServerType->setObjectName(QStringLiteral("cbRelayServerType"));
    // The positions are stored as the relay type; UpdateRelayControls also relies on Icecast being
    // 1.
    cbRelayServerType->addItems({QStringLiteral("Shoutcast"), QStringLiteral("Icecast")});
    lbRelayMount = label("lbRelayMount", "Stream ID");
    edRelayMount = edit("edRelayMount");
    lbAdminPass = label("lbAdminPass", "Password");
    ed_adminpass = edit("ed_adminpass");
    ed_adminpass->setEchoMode(QLineEdit::Password);
    gs->addWidget(rbStatsFromServer, 0, 0, 1, 4);
    gs->addWidget(rbStatsFromRelay, 1, 0, 1, 4);
    gs->addWidget(lbRelayServerAddress, 2, 0);
    gs->addWidget(edRelayServerAddress, 2, 1);
    gs->addWidget(lbRelayPort, 2, 2);
    gs->addWidget(edRelayPort, 2, 3);
    gs->addWidget(lbRelayServerType, 3, 0);
    gs->addWidget(cbRelayServerType, 3, 1);
    gs->addWidget(lbRelayMount, 4, 0);
    gs->addWidget(edRelayMount, 4, 1, 1, 3);
    gs->addWidget(lbAdminPass, 5, 0);
    gs->addWidget(ed_adminpass, 5, 1, 1, 3);
    gs->setRowStretch(6, 1);
    PageControl1->addTab(stats, QStringLiteral("Statistics"));

    // Never shown: the label only holds the question that Button1Click asks, so a text put into it
    // by translation is the one used.
    sConfirm = label("sConfirm", "Settings of a running encoder were changed. Restart it now?");
    sConfirm->hide();
    root->addWidget(sConfirm);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton(QStringLiteral("OK"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("Cancel"));
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    root->addLayout(buttons);
    resize(520, 400);
}

void TEncoderEditFrm::Connect() {
    using TF = TEncoderEditLogic::TField;
    // Ties a line edit to one text of F through a pointer to member. textEdited is emitted only
    // for input by the user, so no FFilling test is needed; in turn, a setText from code does not
    // reach F.
    auto text = [this](QLineEdit* e, QString TEncoderFields::*field, TF f) {
        connect(e, &QLineEdit::textEdited, this, [this, field, f](const QString& t) {
            FLogic.F.*field = t;
            FLogic.Edited(f);
        });
    };
    // toggled, like currentIndexChanged and valueChanged below, is also emitted when code sets the
    // value. FFilling keeps ShowFields from being taken for an edit, which would ask for a restart
    // without reason.
    auto check = [this](QAbstractButton* c, bool TEncoderFields::*field, TF f) {
        connect(c, &QAbstractButton::toggled, this, [this, field, f](bool on) {
            if (FFilling) return;
            FLogic.F.*field = on;
            FLogic.Edited(f);
        });
    };
    auto combo = [this](QComboBox* c, int TEncoderFields::*field, TF f) {
        connect(c, &QComboBox::currentIndexChanged, this, [this, field, f](int i) {
            if (FFilling) return;
            FLogic.F.*field = i;
            FLogic.Edited(f);
        });
    };
    // Uses textChanged, not textEdited, so an address set by code outside of filling also updates
    // the format list.
    connect(ed_server, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (FFilling) return;
        FLogic.SetServer(t);
        ShowFormatList();
    });
    text(ed_Password, &TEncoderFields::Password, TF::Password);
    check(chk_public, &TEncoderFields::Public, TF::Public);
    connect(cbFormat, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (FFilling) return;
        FLogic.SetFormat(i);
        // Whether a bitrate can be chosen depends on the format, so it is worked out again after
        // each choice.
        cb_Bitrate->setEnabled(FLogic.BitrateEnabled());
    });
    combo(cb_Bitrate, &TEncoderFields::BitratePos, TF::Bitrate);
    combo(cbSampleFreq, &TEncoderFields::SampleRatePos, TF::SampleRate);
    combo(cbChans, &TEncoderFields::ChannelsPos, TF::Channels);
    text(edDisplayName, &TEncoderFields::DisplayName, TF::DisplayName);
    connect(uAutoReconnect, &QSpinBox::valueChanged, this, [this](int v) {
        if (FFilling) return;
        FLogic.F.ReconnectSec = v;
        FLogic.Edited(TF::Reconnect);
    });
    check(chOverrideInfo, &TEncoderFields::OverrideInfo, TF::OverrideInfo);
    text(ed_title, &TEncoderFields::Title, TF::Title);
    text(ed_url, &TEncoderFields::Url, TF::Url);
    text(ed_genre, &TEncoderFields::Genre, TF::Genre);
    text(ed_desc, &TEncoderFields::Description, TF::Description);
    text(ed_ICQ, &TEncoderFields::ICQ, TF::ICQ);
    text(ed_AIM, &TEncoderFields::AIM, TF::AIM);
    text(ed_IRC, &TEncoderFields::IRC, TF::IRC);
    combo(cbMetaEnc, &TEncoderFields::MetaEncoding, TF::MetaEncoding);
    check(chDoNotSendMetadata, &TEncoderFields::DoNotSendMetadata, TF::DoNotSendMetadata);
    check(chCustomTitleFormat, &TEncoderFields::UseCustomTitleFormat, TF::UseCustomTitleFormat);
    text(edCustomTitleFormat, &TEncoderFields::CustomTitleFormat, TF::CustomTitleFormat);
    check(rbStatsFromRelay, &TEncoderFields::UseRelay, TF::Statistics);
    // A second connection beside the one made by check, because the controls must follow the
    // button even while the form is being filled.
    connect(rbStatsFromRelay, &QRadioButton::toggled, this, [this] { UpdateRelayControls(); });
    text(edRelayServerAddress, &TEncoderFields::RelayAddress, TF::Statistics);
    text(edRelayPort, &TEncoderFields::RelayPort, TF::Statistics);
    combo(cbRelayServerType, &TEncoderFields::RelayType, TF::Statistics);
    connect(cbRelayServerType, &QComboBox::currentIndexChanged, this, [this] { UpdateRelayControls(); });
    text(edRelayMount, &TEncoderFields::RelayMount, TF::Statistics);
    text(ed_adminpass, &TEncoderFields::AdminPassword, TF::Statistics);
    connect(btTitleFormatHelp, &QPushButton::clicked, this,
            [this] { OpenHelp(HelpFilePath + QStringLiteral("::/title-format-variables.htm")); });
    connect(lbEncoderWizard, &QPushButton::clicked, this, [this] { lbEncoderWizardClick(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

// Prepares the form on the first show only, so a later show does not overwrite edits. Idx has to
// be set before then. The order counts: translation and InitFunction come first, then the label
// copy, then loading and filling.
void TEncoderEditFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FShown) return;
    FShown = true;
    if (!LangFilePath.isEmpty())
        TranslateForm(this, LangFilePath, LangFileSect, false, QStringLiteral("Caption"));
    if (InitFunction) InitFunction(this);
    // Both password labels share one text; copied here so that it takes the translated one.
    lbAdminPass->setText(lbPassword->text());
    // If BroadcastSettings is null, the form shows the defaults and Save stores nothing.
    FLogic.Load(BroadcastSettings, Idx);
    ShowFields();
}

void TEncoderEditFrm::ShowFormatList() {
    // Called both from ShowFields, where filling is under way, and from the server handler, where
    // it is not. Restoring the former value instead of false keeps the rest of ShowFields guarded.
    const bool was = FFilling;
    FFilling = true;
    // Comparing lengths is enough after the first filling, because typing an address only adds or
    // removes the WMA entry at the end. An unchanged list is not rebuilt at each keystroke.
    if (cbFormat->count() != FLogic.FormatList().size()) {
        cbFormat->clear();
        cbFormat->addItems(FLogic.FormatList());
    }
    // Set after the refill, which would otherwise leave its own choice in the box.
    cbFormat->setCurrentIndex(FLogic.F.FormatPos);
    cbFormat->setEnabled(FLogic.FormatListEnabled());
    cb_Bitrate->setEnabled(FLogic.BitrateEnabled());
    FFilling = was;
}

void TEncoderEditFrm::ShowFields() {
    // Held until all widgets are set, because the handlers would otherwise write half-filled
    // widget states back into F.
    FFilling = true;
    const TEncoderFields& f = FLogic.F;
    ed_server->setText(f.Server);
    ed_Password->setText(f.Password);
    chk_public->setChecked(f.Public);
    ShowFormatList();
    cb_Bitrate->setCurrentIndex(f.BitratePos);
    cbSampleFreq->setCurrentIndex(f.SampleRatePos);
    cbChans->setCurrentIndex(f.ChannelsPos);
    edDisplayName->setText(f.DisplayName);
    uAutoReconnect->setValue(f.ReconnectSec);
    chOverrideInfo->setChecked(f.OverrideInfo);
    ed_title->setText(f.Title);
    ed_url->setText(f.Url);
    ed_genre->setText(f.Genre);
    ed_desc->setText(f.Description);
    ed_ICQ->setText(f.ICQ);
    ed_AIM->setText(f.AIM);
    ed_IRC->setText(f.IRC);
    cbMetaEnc->setCurrentIndex(f.MetaEncoding);
    chDoNotSendMetadata->setChecked(f.DoNotSendMetadata);
    chCustomTitleFormat->setChecked(f.UseCustomTitleFormat);
    edCustomTitleFormat->setText(f.CustomTitleFormat);
    (f.UseRelay ? rbStatsFromRelay : rbStatsFromServer)->setChecked(true);
    edRelayServerAddress->setText(f.RelayAddress);
    edRelayPort->setText(f.RelayPort);
    cbRelayServerType->setCurrentIndex(f.RelayType);
    edRelayMount->setText(f.RelayMount);
    ed_adminpass->setText(f.AdminPassword);
    // Needed even though toggled is connected: if the relay button was unchecked and stays so, no
    // signal comes and the controls would keep their initial state.
    UpdateRelayControls();
    FFilling = false;
}

// Enables the relay fields only while the second radio button is checked. They are disabled but
// not emptied, so their texts are still saved and return when the button is chosen again.
void TEncoderEditFrm::UpdateRelayControls() {
    const bool on = rbStatsFromRelay->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(lbRelayServerAddress), static_cast<QWidget*>(edRelayServerAddress),
                       static_cast<QWidget*>(lbRelayPort), static_cast<QWidget*>(edRelayPort),
                       static_cast<QWidget*>(lbRelayServerType), static_cast<QWidget*>(cbRelayServerType),
                       static_cast<QWidget*>(lbRelayMount), static_cast<QWidget*>(edRelayMount),
                       static_cast<QWidget*>(lbAdminPass), static_cast<QWidget*>(ed_adminpass)})
        w->setEnabled(on);
    // The same field holds a stream ID for Shoutcast and a mount point for Icecast; only its label
    // changes, and it is bold for Icecast.
    const bool icecast = cbRelayServerType->currentIndex() == 1;
    lbRelayMount->setText(icecast ? QStringLiteral("Mount Point") : QStringLiteral("Stream ID"));
    QFont font = lbRelayMount->font();
    font.setBold(icecast);
    lbRelayMount->setFont(font);
}

void TEncoderEditFrm::Button1Click() {
    const bool restart = FLogic.Save(IsRunning);
    // Save may have appended an output, so the new index is taken over for the caller and for the
    // restart below.
    Idx = FLogic.Idx();
    // The dialog closes before the question appears, and the settings are already stored, so
    // answering No only skips the restart. The object is still used after accept() and must
    // outlive the question.
    accept();
    if (restart && AskRestart(sConfirm->text())) RestartEncoder(Idx);
}

void TEncoderEditFrm::lbEncoderWizardClick() {
    // A function set by the caller replaces the built-in wizard, which is otherwise run with this
    // dialog as its owner.
    if (OpenWizard)
        OpenWizard();
    else
        RunEncoderWizard(this);
}

} // namespace kx
