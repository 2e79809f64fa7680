/*
 * Holds the waiting song requests in one list in memory and shows them in a single modeless
 * window. A request enters through Add, which checks its file, cleans its message and appends it;
 * it leaves through PopSongRequest, the window's "To playlist" button or a clearing.
 * TSongRequestLogic copies the list into display rows, and the window copies those rows into its
 * tree, so a row number is only as fresh as the last refresh. Code that changes the list therefore
 * has to refresh afterwards. There is no locking, so the list and the window share one thread.
 */
#include "playout/frm_songrequest.h"

#include "foundation/BaseType.h"
#include "foundation/ov_classify.h"
#include "foundation/ov_commands.h"
#include "foundation/ov_datafolder.h"
#include "foundation/ov_entryrows.h"
#include "foundation/ov_settings.h"
#include "foundation/ov_translate.h"
#include "library/TagEdit.h"
#include "playout/ov_playlist.h"
#include "playout/ov_playlisthost.h"
#include "toolkit/kx_clock.h"
#include "toolkit/kx_files.h"
#include "toolkit/kx_listmodel.h"
#include "toolkit/kx_tokens.h"

#include <QtCore/QDir>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kx {

namespace {

// A function-local static is built on first use, whatever the order in which other files' statics
// are set up. New requests go to the back, and PopSongRequest relies on that order of arrival.
std::vector<TSongRequest::TRequest>& List() {
    static std::vector<TSongRequest::TRequest> list;
    return list;
}

// The window frees itself on close. A QPointer then turns null by itself, so the functions that
// test it never see a dangling pointer.
QPointer<TSongRequestFrm> gWindow;

// Line breaks and tabs are in this category too, so a file name holding one is refused, not
// repaired as a message would be.
bool HasControlCharacter(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Why a file named by a listener is not taken; empty when it is, with path
// set to the file as it is kept.
QString CheckRequestedFile(const QString& name, QString& path) {
    const QString fn = name.trimmed();
    if (fn.isEmpty()) return QStringLiteral("No file named");
    if (HasControlCharacter(fn)) return QStringLiteral("The file name holds control characters");
    // The search for "://" stands beside IsURL so that a name with any scheme is refused,
    // whichever schemes IsURL knows.
    if (IsURL(fn) || fn.contains(QLatin1String("://")))
        return QStringLiteral("A request names a file, not an address");
    if (IsLineInEntry(fn)) return QStringLiteral("A live input cannot be requested");
    if (IsCommand(fn) || IsCommandFile(fn)) return QStringLiteral("A command cannot be requested");
    if (IsSpecialItem(fn)) return QStringLiteral("Only a song can be requested");
    // From here on path is written even if a later test refuses the file, so a caller may use it
    // only when the returned reason is empty.
    path = ResolveDataPath(fn);
    if (!QDir::isAbsolutePath(path)) return QStringLiteral("The file must be named with its full path");
    if (!HasExtensionIn(path, AudioExtensions())) return QStringLiteral("Not an audio file");
    // The containment test resolves links: a link inside that leads out is
    // outside.
    const QString library = MusicLibraryFolderPath();
    // A music library set to "/" does not count as a folder here: every absolute path lies inside
    // it, and the test would let any file through.
    const bool inside =
        CheckRemotePath(path, false) || (library != QLatin1String("/") && IsRealPathInside(path, library));
    if (!inside) return QStringLiteral("The file lies outside the music folders");
    // Add compares these resolved paths, so two links to one file count as the same request.
    path = ResolveLinks(path);
    // With an error_code the file test reports a failed lookup as "not a regular file" and does
    // not throw.
    std::error_code ec;
    // Devices and pipes never end; only a regular file is played.
    if (path.isEmpty() || !std::filesystem::is_regular_file(std::filesystem::path(path.toStdString()), ec))
        return QStringLiteral("No such file");
    return {};
}

// The age is only right when the caller of Add took TS from this same clock.
int64_t AgeOf(const TSongRequest::TRequest& r) {
    return Clock().Ticks() - r.TS;
}

// "playrequestedsong N": N minutes in milliseconds (0 when not a number).
int64_t RequestedAgeMs(const QString& cmd) {
    bool ok = false;
    // "playrequestedsong" has 17 letters, so position 18 lies behind the blank that follows it:
    // "playrequestedsong 5" gives 5 and thus 300000 ms.
    const int minutes = cmd.mid(18).trimmed().toInt(&ok);
    // Widened before the multiplication, because 35792 minutes in milliseconds no longer fit in 32
    // bits. An age of 0 is met by a request that has only just arrived.
    return ok ? int64_t(minutes) * 60000 : 0;
}

// When reading throws, both strings stay as they came in. Refresh passes empty ones and so falls
// back to the file name.
void DefaultTagReader(const QString& file, QString& artist, QString& title) {
    TPlaylistEntry e;
    try {
        ReadTrackInfo(file, e, 0);
    } catch (const std::exception&) {
        // No track information storage (yet): the file name stands in.
        return;
    }
    artist = e.artist;
    title = e.title;
}

} // namespace

// ---------------------------------------------------------------- the list

QString TSongRequest::CleanMessage(const QString& message) {
    QString out;
    // The reservation is capped, so a huge message does not claim memory of its own size.
    out.reserve(std::min<qsizetype>(message.size(), kMaxMessageChars * 2));
    // True while the last thing seen was a line break or tab: "Hi\r\n\tBob" becomes "Hi Bob".
    // Breaks at the very start add nothing, and ordinary blanks are kept as typed.
    bool blank = false;
    for (QChar c : message) {
        const bool breaks =
            c == u'\n' || c == u'\r' || c == u'\t' || c == QChar(0x2028) || c == QChar(0x2029);
        if (breaks) {
            // A run of line breaks is one blank.
            if (!blank && !out.isEmpty()) out += u' ';
            blank = true;
            continue;
        }
        if (c.category() == QChar::Other_Control) continue;
        out += c;
        blank = false;
        // The rest is cut anyway; no need to walk a huge message to its end.
        if (out.size() > kMaxMessageChars + 1) break;
    }
    out = out.trimmed();
    if (out.size() > kMaxMessageChars) {
        // Lengths count UTF-16 units. If a surrogate pair sits at indexes 499 and 500, a cut at
        // 500 would split it, so the cut moves to 499.
        qsizetype n = kMaxMessageChars;
        // Never half a character.
        if (out[n - 1].isHighSurrogate()) --n;
        out.truncate(n);
    }
    return out;
}

// The order of the tests matters: the file is resolved before the duplicate search, and duplicates
// are answered before the size limit, so a repeated request gets an empty answer even when the
// list is full.
QString TSongRequest::Add(const TRequest& request) {
    QString path;
    if (const QString why = CheckRequestedFile(request.FN, path); !why.isEmpty()) return why;
    auto& list = List();
    // Paths are case-sensitive here: another case is another file.
    for (const TRequest& r : list)
        if (r.FN == path) return {};
    if (int(list.size()) >= kMaxRequests) return QStringLiteral("Too many songs are requested already");
    list.push_back({path, CleanMessage(request.Msg), request.TS});
    RefreshSongRequestForm();
    return {};
}

void TSongRequest::Clear() {
    List().clear();
    RefreshSongRequestForm();
}

const std::vector<TSongRequest::TRequest>& SongRequestList() {
    return List();
}

QString PopSongRequest(int64_t ageMs) {
    auto& list = List();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (AgeOf(*it) >= ageMs) {
            // Copied before the erase, which destroys the element. The refresh follows the erase
            // so that the window no longer shows the row.
            const QString fn = it->FN;
            list.erase(it);
            RefreshSongRequestForm();
            return fn;
        }
    return {};
}

// This only asks; the request stays in the list until PopSongRequest takes it.
bool RequestedSongReady(const QString& cmd) {
    if (ClassifyCommand(cmd) != cmdPlayRequestedSong) return true;
    const int64_t age = RequestedAgeMs(cmd);
    const auto& list = List();
    return std::any_of(list.begin(), list.end(),
                       [age](const TSongRequest::TRequest& r) { return AgeOf(r) >= age; });
}

// ---------------------------------------------------------------- logic

TSongRequestLogic::TSongRequestLogic(TPlaylist* pl) : ReadTags(DefaultTagReader), FPlaylist(pl) {}

// Minutes are rounded down, so 119999 ms reads as 1. An arrival time ahead of the clock gives a
// negative age, which reads as 0.
QString TSongRequestLogic::AgeText(int64_t ms) {
    return QStringLiteral("%1 minutes ago").arg(std::max<int64_t>(0, ms) / 1000 / 60);
}

// Builds one row for each request in list order. UpdateAges depends on this when it matches rows
// and requests by index.
void TSongRequestLogic::Refresh() {
    FRows.clear();
    for (const TSongRequest::TRequest& r : SongRequestList()) {
        TRow row;
        row.FileName = r.FN;
        if (ReadTags) ReadTags(r.FN, row.Artist, row.Title);
        // The file name is split only when both tags are missing; if one is there, the other
        // column stays empty.
        if (row.Artist.isEmpty() && row.Title.isEmpty()) {
            const TArtistTitle at = SplitArtistTitle(r.FN);
            row.Artist = at.artist;
            row.Title = at.title;
        }
        row.Message = r.Msg;
        row.Requested = AgeText(AgeOf(r));
        FRows.push_back(row);
    }
    // The selection is a row number, not a file. After a removal it points at the request that
    // moved into that row, and it is dropped only when the row no longer exists.
    if (FSelected >= int(FRows.size())) FSelected = -1;
}

void TSongRequestLogic::UpdateAges() {
    const auto& list = SongRequestList();
    // Different sizes mean the list changed after the last Refresh, and ages would land on the
    // wrong rows.
    if (FRows.size() != list.size()) return;
    for (size_t i = 0; i < list.size(); ++i)
        FRows[i].Requested = AgeText(AgeOf(list[i]));
}

QString TSongRequestLogic::SelectedFile() const {
    // SetSelected takes any number, so the range is tested here, where the index is used.
    return FSelected >= 0 && FSelected < int(FRows.size()) ? FRows[size_t(FSelected)].FileName : QString();
}

bool TSongRequestLogic::ToPlaylist() {
    const QString fn = SelectedFile();
    if (fn.isEmpty() || !FPlaylist || !FPlaylist->LVM()) return false;
    auto& list = List();
    // The row shows a request that may have been taken since the last refresh.
    const auto it = std::find_if(list.begin(), list.end(), [&fn](const auto& r) { return r.FN == fn; });
    if (it == list.end()) {
        Refresh();
        return false;
    }
    TKxListModel* lv = FPlaylist->LVM();
    const int keep = FPlaylist->AddMode;
    // AddMode serves as the insert position for this one call: a marked row 4 gives 5, and no
    // marked row gives 0. The previous value is put back so that later additions go where they
    // went before.
    FPlaylist->AddMode = lv->iMarked() >= 0 ? lv->iMarked() + 1 : 0;
    FPlaylist->AddFile(fn, kImageScheduled, lv, false);
    FPlaylist->AddMode = keep;
    if (FPlaylist->Host()) FPlaylist->Host()->RepaintList(lv);
    // The iterator was found before AddFile, so nothing called in between may change the request
    // list.
    list.erase(it);
    Refresh();
    return true;
}

// A missing confirm counts as consent. The list is emptied without refreshing the window; the
// button's handler does that when this returns true.
bool TSongRequestLogic::Clear(const std::function<bool()>& confirm) {
    if (confirm && !confirm()) return false;
    List().clear();
    Refresh();
    return true;
}

// ---------------------------------------------------------------- window

TSongRequestFrm::TSongRequestFrm(TPlaylist* pl, QWidget* owner) : QDialog(owner), FLogic(pl) {
    setObjectName(QStringLiteral("SongRequestFrm"));
    setWindowTitle(QStringLiteral("Requested songs"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    Label1 = new QLabel(QStringLiteral("Requested songs"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("Message"),
                                QStringLiteral("Requested")});
    const int widths[] = {120, 120, 200, 70};
    for (int c = 0; c < 4; ++c)
        ListView1->setColumnWidth(c, widths[c]);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->installEventFilter(this);

    btRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btRefresh->setObjectName(QStringLiteral("btRefresh"));
    btClear = new QPushButton(QStringLiteral("Clear"), this);
    btClear->setObjectName(QStringLiteral("btClear"));
    btToPlaylist = new QPushButton(QStringLiteral("To playlist"), this);
    btToPlaylist->setObjectName(QStringLiteral("btToPlaylist"));
    btClose = new QPushButton(QStringLiteral("Close"), this);
    btClose->setObjectName(QStringLiteral("btClose"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btRefresh);
    buttons->addWidget(btClear);
    buttons->addWidget(btToPlaylist);
    buttons->addStretch();
    buttons->addWidget(btClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ListView1);
    layout->addLayout(buttons);

    // No is the default button, so a stray Enter keeps the requests.
    ConfirmClear = [this] {
        return QMessageBox::warning(this, QStringLiteral("Clear"), QStringLiteral("Are you sure?"),
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    connect(btRefresh, &QPushButton::clicked, this, [this] { FillList(); });
    connect(btClear, &QPushButton::clicked, this, [this] {
        if (FLogic.Clear(ConfirmClear)) FillList();
    });
    connect(btToPlaylist, &QPushButton::clicked, this, [this] {
        // The tree is refilled even when nothing was moved, since ToPlaylist may have rebuilt the
        // rows after finding the request gone.
        FLogic.ToPlaylist();
        FillList();
    });
    connect(btClose, &QPushButton::clicked, this, &QDialog::close);
    // The tree shows the rows in the order of Rows(), so its row number is the selection. Without
    // a current item the selection is -1.
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this] {
        const QModelIndex i = ListView1->currentIndex();
        FLogic.SetSelected(i.isValid() ? i.row() : -1);
    });
    Timer1.OnTimer = [this] { ShowAges(); };
    Timer1.SetEnabled(true);
    resize(557, 213);
    if (owner) move(owner->geometry().center() - rect().center());
}

void TSongRequestFrm::FillList() {
    FLogic.Refresh();
    // Read before clear(), because clearing the tree fires currentItemChanged, whose handler
    // overwrites the selection.
    const int selected = FLogic.Selected();
    ListView1->clear();
    for (const auto& r : FLogic.Rows())
        ListView1->addTopLevelItem(
            new QTreeWidgetItem(QStringList{r.Artist, r.Title, r.Message, r.Requested}));
    if (selected >= 0 && selected < ListView1->topLevelItemCount())
        ListView1->setCurrentItem(ListView1->topLevelItem(selected));
    FLogic.SetSelected(selected);
}

void TSongRequestFrm::ShowAges() {
    FLogic.UpdateAges();
    const auto& rows = FLogic.Rows();
    // Keeps the index into rows valid when the tree has not yet followed a rebuild.
    if (int(rows.size()) != ListView1->topLevelItemCount()) return;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i)
        ListView1->topLevelItem(i)->setText(3, rows[size_t(i)].Requested);
}

void TSongRequestFrm::showEvent(QShowEvent* event) {
    ApplySystemDialogFont(this);
    TranslateWindow(this, QStringLiteral("SongRequest.Captions"));
    // The constructor leaves the tree empty; it is filled here, each time the window is shown.
    FillList();
    QDialog::showEvent(event);
}

void TSongRequestFrm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close(); // closed means freed
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TSongRequestFrm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The key is consumed even without a selection. Otherwise the tree's own copy would put
        // the text of the current cell on the clipboard in place of the file.
        if (key->matches(QKeySequence::Copy)) {
            const QString fn = FLogic.SelectedFile();
            if (!fn.isEmpty()) QGuiApplication::clipboard()->setText(fn);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

TSongRequestFrm* ShowSongRequests(TPlaylist* pl, QWidget* owner) {
    // An open window is only brought to the front: pl and owner count just when a new one is made.
    if (!gWindow) gWindow = new TSongRequestFrm(pl, owner);
    gWindow->show();
    gWindow->raise();
    return gWindow;
}

void RefreshSongRequestForm() {
    if (gWindow) gWindow->FillList();
}

TSongRequestFrm* SongRequestFrm() {
    return gWindow;
}

} // namespace kx
