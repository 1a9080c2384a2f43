// Feeds arbitrary bytes to the clip data chunk reader: the file table resolves its names against
// a folder holding one real wave file, the sets are read and fitted to their files, and what
// loaded is read back as audio; the bytes after the chunk are read as clip records, and the
// clips they make are preloaded and streamed as loops. The "**" entries resolve through the names
// of a bundle (a wave with one appended), which must survive every run; the file listing reads
// the bytes through a COM stream. Any outcome but a crash, a sanitizer report or a hang is fine.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/clips/AudClip.h"
#include "audio/clips/ClipChunk.h"
#include "audio/clips/ClipOleStream.h"
#include "audio/clips/ClipStream.h"
#include "audio/engine/ErrorUI.h"
#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFile.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/refs/FileRef.h"
#include "audio/files/refs/RangeCollection.h"
#include "platform/com/Stream.h"
#include "platform/win/NativePath.h"

namespace {

struct ChunkFuzzDocument final : IFileRefDocument {
    std::u16string folder;
    BOOL AcceptSampleRate(DWORD) override { return TRUE; }
    std::u16string GetAudioFolder() override { return folder; }
    IMissingFileHandler* GetMissingFileHandler() override { return nullptr; }
};

struct ChunkFuzzEngine final : IEngineActivity {
    BOOL IsEngineBusy() override { return TRUE; }
};

struct ChunkFuzzFile final : IClipChunkFile {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    ChunkFuzzFile(const uint8_t* d, size_t s) : data(d), size(s) {}
    LONG Read(void* buffer, LONG n) override {
        const size_t k = pos >= size || n <= 0 ? 0 : std::min<size_t>(size_t(n), size - pos);
        if (k) std::memcpy(buffer, data + pos, k);
        pos += k;
        return LONG(k);
    }
    BOOL Write(const void*, LONG) override { return FALSE; }
    BOOL Seek(ULONGLONG p) override {
        if (p > size) return FALSE;
        pos = size_t(p);
        return TRUE;
    }
    ULONGLONG GetPosition() override { return pos; }
    ULONGLONG GetSize() override { return size; }
};

struct ChunkFuzzSetup {
    std::string folder;
    IErrorUI* errors = nullptr;
    WaveFileServices services;
};

// One mono 16-bit file "a.wav" of 1,000 frames, made once.
ChunkFuzzSetup& TheSetup() {
    static ChunkFuzzSetup s = [] {
        ChunkFuzzSetup out;
        std::string templ = (std::filesystem::temp_directory_path() / "talvo-fuzz-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        out.folder = templ;
        std::filesystem::create_directories(out.folder + "/cache");
        if (FAILED(CreateErrorUI(&out.errors, nullptr))) std::abort();
        out.services.errorUI = out.errors;
        CRiffWaveFile file(out.services);
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 1;
        f.nSamplesPerSec = 8000;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 2;
        f.nAvgBytesPerSec = 16000;
        std::vector<int16_t> samples(1000);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(i * 2654435761u >> 16);
        const std::u16string path = TalvoWidePath(out.folder + "/a.wav");
        if (file.Open(path.c_str(), AUDFILE_CREATE, 2, 1000) != S_OK || file.WriteHeader(&f) != S_OK ||
            file.Write(samples.data(), 1000) != 1000 || file.Close() != S_OK)
            std::abort();
        // The bundle: its own wave and one appended.
        const std::u16string bundle = TalvoWidePath(out.folder + "/bundle.wav");
        for (DWORD mode : {DWORD(AUDFILE_CREATE), DWORD(AUDFILE_APPEND)}) {
            CRiffWaveFile part(out.services);
            if (part.Open(bundle.c_str(), mode, 2, 0) != S_OK || part.WriteHeader(&f) != S_OK ||
                part.Write(samples.data(), 500) != 500 || part.Close() != S_OK)
                std::abort();
        }
        return out;
    }();
    return s;
}

struct ChunkFuzzSink final : IAudStreamHandler {
    HRESULT OnBlock(AudStreamBlock*) override { return S_OK; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChunkFuzzSetup& s = TheSetup();
    CRiffWaveFileFactory factory(s.services);
    CDosFileSys fs(nullptr, nullptr, factory);
    ChunkFuzzEngine engine;
    ChunkFuzzDocument document;
    document.folder = TalvoWidePath(s.folder);
    FileRefSettings settings;
    settings.pictureDir = TalvoWidePath(s.folder + "/cache");
    CFileRefTable table(fs, engine, settings);
    CClipChunkArchive archive(table);
    CRangeCollection residency;
    archive.SetResidencyCollection(&residency);
    ChunkFuzzFile file(data, size);
    const std::u16string bundle = TalvoWidePath(s.folder + "/bundle.wav");
    if (!archive.PrepareBundleNames(&document, bundle.c_str(), TRUE)) std::abort();
    {
        std::vector<std::u16string> names, seconds;
        const std::u16string folder = TalvoWidePath(s.folder);
        IStream* stream = nullptr;
        ULONG put = 0;
        if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
            (size && FAILED(stream->Write(data, ULONG(size), &put))))
            std::abort();
        ClipOleStream listed(stream);
        listed.Seek(0);
        if (archive.ListFiles(&listed, &names, &seconds, folder.c_str()) &&
            (names.size() != seconds.size() || listed.GetPosition() > size))
            std::abort();
        stream->Release();
    }
    if (archive.Load(&file, &document)) {
        residency.End();
        if (file.pos > size) std::abort();
        for (DWORD key = 0; key < 8; ++key) {
            const CAudEventImp* set = archive.FindLoaded(key);
            if (!set) continue;
            // Bounded reads of what loaded, in every layout.
            const LONG n = std::min<LONG>(set->GetLength(), 4096);
            std::vector<LONG> out(size_t(n) * 8 + 1);
            CAudEventImp copy;
            copy = *set;
            for (int mode = 0; mode < 3; ++mode) copy.ReadFrames(0, n, out.data(), mode);
        }
        std::vector<double> scratch(2 * 512);
        std::vector<double> out(2 * 3000);
        for (int i = 0; i < 16; ++i) {
            CAudClip* clip = nullptr;
            BYTE velocity = 0;
            if (!archive.ReadAudEventRecord(&file, &clip, &velocity)) break;
            if (!clip || velocity > 127) std::abort();
            // Peaks over whatever segments loaded, the last entry running into a partial one.
            const LONG peakEnd = std::min<LONG>(clip->GetLength(), 5000);
            std::vector<BYTE> peaks(size_t(9) * AUDCLIP_PEAK_ENTRY);
            CFileRef* pending = nullptr;
            float lo = 0, hi = 0;
            clip->GetPeaks(0, peakEnd, 7.0, peaks.data(), 8, &pending);
            clip->GetPeakRange(0, peakEnd, &lo, &hi);
            clip->SetLoopEnabled(TRUE);
            clip->PrepareLoopData(FALSE, nullptr);
            AudReadFormat format;
            format.outputChannels = 2;
            format.threadScratch = scratch.data();
            format.threadScratchBytes = DWORD(scratch.size() * sizeof(double));
            ChunkFuzzSink sink;
            const LONG stretched = LONG(std::clamp<LONGLONG>(LONGLONG(clip->GetLength()) * (i + 1) / 4, 1, 0x7FFFFFFF));
            clip->GetImp()->StreamRange(0, 3000, reinterpret_cast<BYTE*>(out.data()), nullptr, AUDSTREAM_DELIVER,
                                        &sink, &format, 8, stretched, i % 13 - 1, 64);
            delete clip;
        }
    }
    archive.Reset();
    if (!std::filesystem::exists(s.folder + "/bundle.wav")) std::abort();
    return 0;
}
