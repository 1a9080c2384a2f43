// What the benchmarks over audio files share: a temporary folder, a document and an engine answer
// for the file references, and a PCM wave file written block by block.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/engine/ErrorUI.h"
#include "audio/files/WaveFile.h"
#include "audio/files/refs/FileRef.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/NativePath.h"

namespace benchfiles {

// A fresh folder under the system's temporary folder; empty when none can be made.
inline std::string MakeFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
    return mkdtemp(templ.data()) ? templ : std::string();
}

// A fresh temporary folder with a "cache" folder for overviews, and an error UI for the wave
// files; the folder goes with everything in it.
struct Workspace {
    Workspace() {
        folder = MakeFolder();
        if (folder.empty() || FAILED(CreateErrorUI(&errors, nullptr))) return;
        std::error_code failed;
        std::filesystem::create_directories(folder + "/cache", failed);
        ready = !failed;
    }
    ~Workspace() {
        if (errors) errors->Release();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    std::string folder;
    IErrorUI* errors = nullptr;
    bool ready = false;
};

struct Document final : IFileRefDocument {
    std::u16string folder;  // where the document's audio goes
    BOOL AcceptSampleRate(DWORD) override { return TRUE; }
    std::u16string GetAudioFolder() override { return folder; }
    IMissingFileHandler* GetMissingFileHandler() override { return nullptr; }
};

// busy: the overview worker stays idle (a benchmark that runs the build steps itself).
struct Activity final : IEngineActivity {
    explicit Activity(bool busy = false) : busy(busy) {}
    BOOL IsEngineBusy() override { return busy ? TRUE : FALSE; }
    bool busy;
};

// Writes frames of PCM; fill(bytes, first, count) puts frames [first, first + count) into bytes.
template <class Fill>
bool WriteWave(const std::string& path, IErrorUI* errors, WORD channels, DWORD rate, WORD bits, LONG frames,
               Fill&& fill) {
    WaveFileServices services;
    services.errorUI = errors;
    CRiffWaveFile file(services);
    const WAVEFORMATEX f = MakePcmFormat(channels, rate, bits);
    if (file.Open(TalvoWidePath(path).c_str(), AUDFILE_CREATE, f.nBlockAlign, frames) != S_OK ||
        file.WriteHeader(&f) != S_OK)
        return false;
    std::vector<BYTE> block(size_t(32768) * f.nBlockAlign);
    for (LONG at = 0; at < frames; at += 32768) {
        const LONG n = std::min<LONG>(32768, frames - at);
        fill(block.data(), at, n);
        if (file.Write(block.data(), n) != n) return false;
    }
    return file.Close() == S_OK;
}

}  // namespace benchfiles
