// Settings files: saving and loading a generated settings object with 2,000
// keys and a 5 MB collection. Ours includes building the text, the flush to
// disk and the atomic rename (save), and parsing and applying every key
// (load). The references store the same keys and values with Qt's own
// serialisers: QSettings' INI file for the text form, a QVariantMap through
// QDataStream for the binary form (both written through QSaveFile, which
// flushes and renames too), and read every value back.
#include "bench/kx_bench.h"
#include "toolkit/kx_settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QSettings>
#include <QtCore/QVariant>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

// One large settings object is timed through saving and loading, next to the same content through
// Qt's serialisers. Data() builds the object once and derives a text file, encoded bytes and a
// flat key list from it; every benchmark draws on that shared data. Loading text is also split
// into decoding the bytes and applying the decoded tree. The reference writers take the flat list,
// and their readers pass each value through ReadBack. Loads go into separate target objects, so
// the source object keeps its values.
class TTrackItem : public kx::TKxCollectionItem {
    KX_PERSISTENT(TTrackItem)
public:
    kx::TStrProp FileName{this, "FileName"};
    kx::TIntProp Duration{this, "Duration"};
    kx::TFloatProp Gain{this, "Gain"};
    kx::TBoolProp Enabled{this, "Enabled", true};
};
class TTracks : public kx::TKxCollectionOf<TTrackItem> {};

// 2,000 keys of mixed kinds (declared in a loop here; real settings objects
// declare them one per line) and the collection.
class TBigIni : public kx::TKxComponent {
    KX_PERSISTENT(TBigIni)
public:
    // The properties are given raw character pointers, so the names live in a static vector shared
    // by every TBigIni and stay valid until the program ends. The vector is filled completely
    // before the first c_str() is taken, because growing it could move the strings.
    TBigIni() {
        static std::vector<std::string> names = [] {
            std::vector<std::string> n;
            for (int i = 0; i < 2000; ++i)
                n.push_back("Key" + std::to_string(i));
            return n;
        }();
        for (int i = 0; i < 2000; ++i) {
            const char* name = names[size_t(i)].c_str();
            // The remainder picks the kind, which gives 500 keys of each. Key4 is an integer given
            // 148, Key5 a bool given false, Key6 a string ending in 6 and Key7 a float given 1.0.
            switch (i % 4) {
            case 0:
                FKeys.push_back(std::make_unique<kx::TIntProp>(this, name, i * 37));
                break;
            case 1:
                FKeys.push_back(std::make_unique<kx::TBoolProp>(this, name, i % 3 == 0));
                break;
            case 2:
                FKeys.push_back(std::make_unique<kx::TStrProp>(
                    this, name, "\\Profile\\value of key " + QString::number(i)));
                break;
            default:
                FKeys.push_back(std::make_unique<kx::TFloatProp>(this, name, i / 7.0));
            }
        }
    }
    // Owned through the base class, so KeysAndValues has to recover the kind of each key with
    // dynamic_cast.
    std::vector<std::unique_ptr<kx::TPropBase>> FKeys;
    kx::TObjectProp<TTracks> Tracks{this, "Tracks"};
};

// The object's keys and values, flat ("Tracks/12/FileName"), as the
// references store them.
std::vector<std::pair<QString, QVariant>> KeysAndValues(const TBigIni& ini) {
    std::vector<std::pair<QString, QVariant>> kv;
    for (const auto& p : ini.FKeys) {
        const QString name = QString::fromLatin1(p->Name());
        // Covers the four kinds the constructor creates. A kind added there needs a branch here
        // too, or its keys would be absent from the reference files and the two sides would no
        // longer store the same content.
        if (auto* i = dynamic_cast<const kx::TIntProp*>(p.get()))
            kv.emplace_back(name, i->Get());
        else if (auto* b = dynamic_cast<const kx::TBoolProp*>(p.get()))
            kv.emplace_back(name, b->Get());
        else if (auto* t = dynamic_cast<const kx::TStrProp*>(p.get()))
            kv.emplace_back(name, t->Get());
        else if (auto* f = dynamic_cast<const kx::TFloatProp*>(p.get()))
            kv.emplace_back(name, f->Get());
    }
    for (int j = 0; j < ini.Tracks->Count(); ++j) {
        const TTrackItem& t = (*ini.Tracks)[j];
        // QSettings takes the slashes as group separators; in the QVariantMap they are plain
        // characters of the key.
        const QString prefix = QStringLiteral("Tracks/%1/").arg(j);
        kv.emplace_back(prefix + "FileName", t.FileName.Get());
        kv.emplace_back(prefix + "Duration", t.Duration.Get());
        kv.emplace_back(prefix + "Gain", t.Gain.Get());
        kv.emplace_back(prefix + "Enabled", t.Enabled.Get());
    }
    return kv;
}

struct TData {
    QTemporaryDir dir;
    QString file;
    QByteArray bytes;
    TBigIni ini;
    std::vector<std::pair<QString, QVariant>> kv;
    TData() {
        file = dir.filePath("big.ini");
        int i = 0;
        while (true) {
            auto& t = ini.Tracks->Add();
            t.FileName = QStringLiteral("/srv/music/Artist %1/Album/%1 - Some fairly long title.mp3").arg(i);
            t.Duration = 180000 + i;
            // Cycles through 13 values, from -6.5 at i = 0 to -5.3 at i = 12, and starts again at
            // i = 13.
            t.Gain = -6.5 + (i % 13) / 10.0;
            t.Enabled = i % 5 != 0;
            // Encoding the whole object is costly, so the size is tested just once per thousand
            // tracks; the left side of && skips it otherwise. The track count is therefore a
            // multiple of 1,000 and the text is larger than 5,242,880 bytes.
            if (++i % 1000 == 0 && kx::EncodeText(kx::WriteComponent(ini)).size() > 5 * 1024 * 1024) break;
        }
        // BM_SettingsLoad reads this file, so it has to exist even when a filter leaves the save
        // benchmark out.
        kx::SaveComponentToTextFile(ini, file);
        bytes = kx::EncodeText(kx::WriteComponent(ini));
        kv = KeysAndValues(ini);
    }
};

// Reads a value back as the type it was stored with; false when missing.
bool ReadBack(const QVariant& stored, const QVariant& read) {
    if (!read.isValid()) return false;
    // The stored type decides, not the type read, because an INI file gives back text: "148" still
    // has to become an int, as a program using the key would need it. DoNotOptimize keeps the
    // compiler from dropping the unused conversion. The result reports presence; values are not
    // compared.
    switch (stored.typeId()) {
    case QMetaType::Int:
        benchmark::DoNotOptimize(read.toInt());
        break;
    case QMetaType::Bool:
        benchmark::DoNotOptimize(read.toBool());
        break;
    case QMetaType::Double:
        benchmark::DoNotOptimize(read.toDouble());
        break;
    default: {
        const QString text = read.toString();
        benchmark::DoNotOptimize(text);
    }
    }
    return true;
}

// Built on the first call. Each benchmark calls this before its timing loop, so the cost of
// building falls outside the measurement.
TData& Data() {
    static TData d;
    return d;
}

void BM_SettingsSave(benchmark::State& state) {
    TData& d = Data();
    for (auto _ : state)
        kx::SaveComponentToTextFile(d.ini, d.file);
    // Size of the encoded text, reported beside the time.
    state.counters["bytes"] = double(d.bytes.size());
}
// UseRealTime counts the wait for the disk, which CPU time would leave out. It also adds
// "/real_time" to the reported name, and main's table relies on that suffix.
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond)->UseRealTime();


void BM_SettingsLoad(benchmark::State& state) {
    TData& d = Data();
    // Reused by all iterations, so from the second one on, each load meets an object that already
    // holds the keys and tracks.
    TBigIni target;
    for (auto _ : state)
        kx::LoadComponentFromTextFile(target, d.file);
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts from bytes in memory, so no file access enters the figure.
void BM_DecodeOnly(benchmark::State& state) {
    TData& d = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::DecodeText(d.bytes));
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyOnly(benchmark::State& state) {
    TData& d = Data();
    // Decoded once ahead of the loop, which leaves ReadComponent as the timed work.
    const kx::TStoredObject tree = kx::DecodeText(d.bytes);
    TBigIni target;
    for (auto _ : state)
        kx::ReadComponent(target, tree);
}
BENCHMARK(BM_ApplyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();


// The keys and values written as an INI file by QSettings.
bool WriteQSettings(const QString& file, const std::vector<std::pair<QString, QVariant>>& kv) {
    // Opening a file that already exists takes in its keys, so a repeated save sets the same keys
    // over the old ones.
    QSettings q(file, QSettings::IniFormat);
    for (const auto& [key, value] : kv)
        q.setValue(key, value);
    // setValue changes values in memory. The status has to be asked after sync, or a failed write
    // would go unnoticed.
    q.sync();
    return q.status() == QSettings::NoError;
}

// The keys and values as a QVariantMap through QDataStream, written through
// QSaveFile.
bool WriteDataStream(const QString& file, const std::vector<std::pair<QString, QVariant>>& kv) {
    // The map sorts by key, so the file holds Key10 before Key2, unlike the creation order in kv.
    QVariantMap map;
    for (const auto& [key, value] : kv)
        map.insert(key, value);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QDataStream stream(&out);
    stream << map;
    // commit also returns false when an earlier write failed, so the stream needs no check of its
    // own. Until it succeeds, a file already under that name stays as it was.
    return out.commit();
}

void BM_QSettingsSave(benchmark::State& state) {
    TData& d = Data();
    const QString file = d.dir.filePath("qsettings.ini");
    for (auto _ : state)
        if (!WriteQSettings(file, d.kv)) state.SkipWithError("QSettings could not write");
}
BENCHMARK(BM_QSettingsSave)->Unit(benchmark::kMillisecond)->UseRealTime();

// Read back by QSettings: every key's value. The file's time is moved
// (untimed) before each read, so that QSettings parses it again.
void BM_QSettingsLoad(benchmark::State& state) {
    TData& d = Data();
    const QString file = d.dir.filePath("qsettings.ini");
    if (!WriteQSettings(file, d.kv)) state.SkipWithError("QSettings could not write");
    QDateTime stamp = QDateTime::currentDateTime();
    for (auto _ : state) {
        state.PauseTiming();
        // A full second per round makes the time differ from the last one even where file times
        // have one-second resolution, and even when a round takes far less than a second.
        stamp = stamp.addSecs(1);
        // ReadWrite opens the file without emptying it; WriteOnly alone would truncate it.
        QFile touch(file);
        if (!touch.open(QIODevice::ReadWrite) || !touch.setFileTime(stamp, QFileDevice::FileModificationTime))
            state.SkipWithError("cannot move the file's time");
        touch.close();
        state.ResumeTiming();
        // A new object each round, because constructing it is what makes QSettings look at the
        // file again.
        QSettings q(file, QSettings::IniFormat);
        for (const auto& [key, value] : d.kv)
            if (!ReadBack(value, q.value(key))) {
                // SkipWithError does not leave the current iteration by itself, so the return ends
                // the loop over the keys.
                state.SkipWithError("QSettings lost a key");
                return;
            }
    }
}
BENCHMARK(BM_QSettingsLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataStreamSave(benchmark::State& state) {
    TData& d = Data();
    const QString file = d.dir.filePath("map.bin");
    for (auto _ : state)
        if (!WriteDataStream(file, d.kv)) state.SkipWithError("cannot write");
}
BENCHMARK(BM_DataStreamSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataStreamLoad(benchmark::State& state) {
    TData& d = Data();
    const QString file = d.dir.filePath("map.bin");
    // Written here so that the load can run without the save benchmark before it.
    if (!WriteDataStream(file, d.kv)) state.SkipWithError("cannot write");
    for (auto _ : state) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) state.SkipWithError("cannot read");
        QDataStream stream(&in);
        QVariantMap map;
        // The stream restores each value with its original type, so ReadBack has no text to parse
        // for numbers, unlike with QSettings.
        stream >> map;
        for (const auto& [key, value] : d.kv)
            if (!ReadBack(value, map.value(key))) {
                state.SkipWithError("the map lost a key");
                return;
            }
    }
}
BENCHMARK(BM_DataStreamLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsSaveBinary(benchmark::State& state) {
    TData& d = Data();
    const QString file = d.dir.filePath("big.bin");
    for (auto _ : state)
        kx::SaveComponentToBinaryFile(d.ini, file);
}
BENCHMARK(BM_SettingsSaveBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsLoadBinary(benchmark::State& state) {
    TData& d = Data();
    const QString file = d.dir.filePath("big.bin");
    // Makes the file this benchmark reads, and does so outside the timed loop.
    kx::SaveComponentToBinaryFile(d.ini, file);
    TBigIni target;
    for (auto _ : state)
        kx::LoadComponentFromBinaryFile(target, file);
}
BENCHMARK(BM_SettingsLoadBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Each row links a printed figure to a benchmark and its reference, by the exact names Google
    // Benchmark reports. The two partial steps of text loading have an empty reference name.
    return kxbench::Main(
        argc, argv,
        {{"settings_parse_text", "BM_DecodeOnly/real_time", "", "ms", "-"},
         {"settings_apply", "BM_ApplyOnly/real_time", "", "ms", "-"},
         {"settings_save", "BM_SettingsSave/real_time", "BM_QSettingsSave/real_time", "ms",
          "QSettings writing the same keys and values as an INI file (setValue for each, sync)"},
         {"settings_load", "BM_SettingsLoad/real_time", "BM_QSettingsLoad/real_time", "ms",
          "QSettings reading the same INI keys and values back (parse, value for each)"},
         {"settings_save_binary", "BM_SettingsSaveBinary/real_time", "BM_DataStreamSave/real_time", "ms",
          "QDataStream writing the same keys and values as a QVariantMap through QSaveFile"},
         {"settings_load_binary", "BM_SettingsLoadBinary/real_time", "BM_DataStreamLoad/real_time", "ms",
          "QDataStream reading the same QVariantMap back, value for each key"}});
}
