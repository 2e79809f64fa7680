// Settings files: saving and loading a generated settings object with 2,000
// keys and a 5 MB collection, against writing and reading the same bytes with
// plain stdio. Ours includes building the text, the flush to disk and the
// atomic rename (save), and parsing and applying every key (load).
#include "bench/kx_bench.h"
#include "toolkit/kx_settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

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
    TBigIni() {
        static std::vector<std::string> names = [] {
            std::vector<std::string> n;
            for (int i = 0; i < 2000; ++i)
                n.push_back("Key" + std::to_string(i));
            return n;
        }();
        for (int i = 0; i < 2000; ++i) {
            const char* name = names[size_t(i)].c_str();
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
    std::vector<std::unique_ptr<kx::TPropBase>> FKeys;
    kx::TObjectProp<TTracks> Tracks{this, "Tracks"};
};

struct TData {
    QTemporaryDir dir;
    QString file;
    QByteArray bytes;
    TBigIni ini;
    TData() {
        file = dir.filePath("big.ini");
        int i = 0;
        while (true) {
            auto& t = ini.Tracks->Add();
            t.FileName = QStringLiteral("/srv/music/Artist %1/Album/%1 - Some fairly long title.mp3").arg(i);
            t.Duration = 180000 + i;
            t.Gain = -6.5 + (i % 13) / 10.0;
            t.Enabled = i % 5 != 0;
            if (++i % 1000 == 0 && kx::EncodeText(kx::WriteComponent(ini)).size() > 5 * 1024 * 1024) break;
        }
        kx::SaveComponentToTextFile(ini, file);
        bytes = kx::EncodeText(kx::WriteComponent(ini));
    }
};

TData& Data() {
    static TData d;
    return d;
}

void BM_SettingsSave(benchmark::State& state) {
    TData& d = Data();
    for (auto _ : state)
        kx::SaveComponentToTextFile(d.ini, d.file);
    state.counters["bytes"] = double(d.bytes.size());
}
BENCHMARK(BM_SettingsSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdioWrite(benchmark::State& state) {
    TData& d = Data();
    const QByteArray ref = QFile::encodeName(d.dir.filePath("ref.ini"));
    for (auto _ : state) {
        FILE* f = std::fopen(ref.constData(), "wb");
        std::fwrite(d.bytes.constData(), 1, size_t(d.bytes.size()), f);
        std::fclose(f);
    }
}
BENCHMARK(BM_StdioWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SettingsLoad(benchmark::State& state) {
    TData& d = Data();
    TBigIni target;
    for (auto _ : state)
        kx::LoadComponentFromTextFile(target, d.file);
}
BENCHMARK(BM_SettingsLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeOnly(benchmark::State& state) {
    TData& d = Data();
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::DecodeText(d.bytes));
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ApplyOnly(benchmark::State& state) {
    TData& d = Data();
    const kx::TStoredObject tree = kx::DecodeText(d.bytes);
    TBigIni target;
    for (auto _ : state)
        kx::ReadComponent(target, tree);
}
BENCHMARK(BM_ApplyOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdioRead(benchmark::State& state) {
    TData& d = Data();
    const QByteArray path = QFile::encodeName(d.file);
    std::vector<char> buf(size_t(d.bytes.size()) + 1);
    for (auto _ : state) {
        FILE* f = std::fopen(path.constData(), "rb");
        const size_t n = std::fread(buf.data(), 1, buf.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_StdioRead)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    kx::SaveComponentToBinaryFile(d.ini, file);
    TBigIni target;
    for (auto _ : state)
        kx::LoadComponentFromBinaryFile(target, file);
}
BENCHMARK(BM_SettingsLoadBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return kxbench::Main(argc, argv,
                         {{"settings_parse_text", "BM_DecodeOnly/real_time", "", "ms", "-"},
                          {"settings_apply", "BM_ApplyOnly/real_time", "", "ms", "-"},
                          {"settings_save", "BM_SettingsSave/real_time", "BM_StdioWrite/real_time", "ms",
                           "stdio_fwrite_same_bytes"},
                          {"settings_load", "BM_SettingsLoad/real_time", "BM_StdioRead/real_time", "ms",
                           "stdio_fread_same_bytes"},
                          {"settings_save_binary", "BM_SettingsSaveBinary/real_time",
                           "BM_StdioWrite/real_time", "ms", "stdio_fwrite_same_text_bytes"},
                          {"settings_load_binary", "BM_SettingsLoadBinary/real_time",
                           "BM_StdioRead/real_time", "ms", "stdio_fread_same_text_bytes"}});
}
