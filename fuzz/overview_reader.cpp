// Feeds arbitrary bytes to the overview reader as a ".WOV" found in the picture cache: the
// reference opens it (taking it only when it fits its audio), and peak requests at overview
// zooms read their cells from it. Any outcome but a crash, a sanitizer report or a hang is fine;
// an overview that is not taken is left for a rebuild, which never runs here.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/engine/ErrorUI.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFile.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/refs/FileRef.h"
#include "fuzz/FuzzTemp.h"
#include "platform/win/NativePath.h"

namespace {

struct FuzzDocument final : IFileRefDocument {
    BOOL AcceptSampleRate(DWORD) override { return TRUE; }
    std::u16string GetAudioFolder() override { return u""; }
    IMissingFileHandler* GetMissingFileHandler() override { return nullptr; }
};

struct FuzzBusyEngine final : IEngineActivity {
    BOOL IsEngineBusy() override { return TRUE; }
};

struct Setup {
    std::string folder;
    std::u16string audio;
    IErrorUI* errors = nullptr;
    WaveFileServices services;
};

// One stereo 16-bit file of 40,000 frames (312 peaks at 128 frames a peak), made once.
Setup& TheSetup() {
    static Setup s = [] {
        Setup out;
        // Under the run's own folder, which goes when the run ends.
        out.folder = fuzztemp::NewFolder("overview");
        std::filesystem::create_directories(out.folder + "/cache");
        if (FAILED(CreateErrorUI(&out.errors, nullptr))) std::abort();
        out.services.errorUI = out.errors;
        out.audio = TalvoWidePath(out.folder + "/audio.wav");
        CRiffWaveFile file(out.services);
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 2;
        f.nSamplesPerSec = 44100;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 4;
        f.nAvgBytesPerSec = 44100 * 4;
        std::vector<int16_t> samples(2 * 40000);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 2654435761u >> 16);
        if (file.Open(out.audio.c_str(), AUDFILE_CREATE, 4, 40000) != S_OK || file.WriteHeader(&f) != S_OK ||
            file.Write(samples.data(), 40000) != 40000 || file.Close() != S_OK)
            std::abort();
        return out;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& s = TheSetup();
    CRiffWaveFileFactory factory(s.services);
    CDosFileSys fs(nullptr, nullptr, factory);
    FuzzBusyEngine engine;
    FuzzDocument document;
    FileRefSettings settings;
    settings.pictureDir = TalvoWidePath(s.folder + "/cache");
    CFileRefTable table(fs, engine, settings);
    CFileRef* ref = CFileRef::Open(table, &document, s.audio.c_str(), FALSE);
    if (!ref || FAILED(ref->MakeOverviewName())) std::abort();
    {
        std::ofstream out(TalvoNativePath(ref->GetOverviewPath()), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    if (ref->OpenOverview() == 1) {
        std::vector<BYTE> cells(64 * 8);
        for (double zoom : {129.0, 200.0, 1000.5, 40000.0}) {
            void* cursor = cells.data();
            const HRESULT hr = ref->GetPeaks(0, 40000, zoom, &cursor, 64);
            if (hr == 0 && (static_cast<BYTE*>(cursor) < cells.data() ||
                            static_cast<BYTE*>(cursor) > cells.data() + cells.size()))
                std::abort();
        }
    }
    ref->DeleteOverview();
    ref->Release();
    return 0;
}
