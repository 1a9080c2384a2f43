// What the file reference tests hand the references: a real engine file system over the wave
// file object, an audio document, a clip chunk of strings, the engine's activity switch, and wave
// files made for the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/files/DosFileSys.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/WaveStreamCache.h"
#include "audio/files/refs/FileRef.h"
#include "platform/win/NativePath.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/audio/files/WaveTestFiles.h"
#include "tests/support/TempDir.h"

namespace filereftest {

inline std::u16string W(const std::string& s) { return TalvoWidePath(s); }
inline std::string N(const std::u16string& s) { return TalvoNativePath(s); }

struct FakeActivity final : IEngineActivity {
    std::atomic<bool> busy{false};
    BOOL IsEngineBusy() override { return busy.load(); }
};

struct ScriptedMissingFiles final : IMissingFileHandler {
    struct Answer {
        HRESULT result;
        LONG choice;
        std::u16string located;  // empty: the path stays
    };
    std::vector<Answer> answers;  // taken in order; past the end: S_FALSE, choice 0
    std::vector<std::u16string> asked;
    HRESULT AskMissingFile(IFileRefDocument*, std::u16string* path, LONG* choice, BOOL) override {
        asked.push_back(*path);
        Answer a = asked.size() <= answers.size() ? answers[asked.size() - 1] : Answer{S_FALSE, 0, u""};
        *choice = a.choice;
        if (!a.located.empty()) *path = a.located;
        return a.result;
    }
};

struct FakeDocument final : IFileRefDocument {
    DWORD rate = 0;
    std::u16string folder;
    IMissingFileHandler* handler = nullptr;
    BOOL AcceptSampleRate(DWORD r) override {
        if (rate == 0) rate = r;
        return rate == r;
    }
    std::u16string GetAudioFolder() override { return folder; }
    IMissingFileHandler* GetMissingFileHandler() override { return handler; }
};

// A clip chunk: the strings written, read back in order.
struct FakeClipChunk final : IClipNameReader, IClipNameWriter {
    std::vector<std::u16string> strings;
    size_t next = 0;
    IFileRefDocument* document = nullptr;
    std::map<LONG, std::u16string> embedded;
    bool keep = false;
    IFileRefDocument* GetAudioDocument() override { return document; }
    BOOL ReadClipString(std::u16string* text) override {
        if (next >= strings.size()) return FALSE;
        *text = strings[next++];
        return TRUE;
    }
    BOOL GetEmbeddedFile(LONG index, std::u16string* path) override {
        auto it = embedded.find(index);
        if (it == embedded.end()) return FALSE;
        *path = it->second;
        return TRUE;
    }
    BOOL KeepsEmbeddedFiles() override { return keep; }
    BOOL WriteClipString(LPCWSTR text) override {
        strings.push_back(text);
        return TRUE;
    }
};

inline WAVEFORMATEX TestFormat(WORD channels, WORD bits, bool floatingPoint, DWORD rate = 44100) {
    WAVEFORMATEX f{};
    f.wFormatTag = floatingPoint ? 3 : 1;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Samples of every size and sign; float samples in [-1, 1).
inline std::vector<BYTE> TestAudio(const WAVEFORMATEX& f, LONG frames, unsigned seed = 7) {
    if (f.wFormatTag != 3) return wavetest::TestSamples(size_t(frames) * f.nBlockAlign, seed);
    std::vector<BYTE> out(size_t(frames) * f.nBlockAlign);
    unsigned x = seed;
    for (size_t i = 0; i < out.size() / 4; ++i) {
        x = x * 1103515245u + 12345u;
        float v = float(int((x >> 8) & 0xFFFF) - 32768) / 32768.0f;
        std::memcpy(out.data() + 4 * i, &v, 4);
    }
    return out;
}

class FileRefTest : public ::testing::Test {
protected:
    FileRefTest() : factory(Services()), fs(nullptr, nullptr, factory) {}

    void SetUp() override {
        cache = dir.file("cache");
        std::filesystem::create_directories(cache);
        settings.pictureDir = W(cache);
        Remake();
    }
    void TearDown() override { table.reset(); }

    // A fresh table with the settings as they stand (the old one shuts down first).
    void Remake() {
        table.reset();
        table = std::make_unique<CFileRefTable>(fs, activity, settings, unclosed);
    }

    WaveFileServices Services() {
        WaveFileServices s;
        s.errorUI = &ui;
        s.io = &io;
        s.streamCache = &readCache;
        return s;
    }

    std::string MakeWave(const std::string& name, const WAVEFORMATEX& f, LONG frames, unsigned seed = 7) {
        wavetest::WaveParts p;
        p.format = &f;
        p.samples = TestAudio(f, frames, seed);
        const std::string path = dir.file(name);
        EXPECT_TRUE(wavetest::WriteBytes(path, wavetest::BuildWave(p)));
        return path;
    }

    CFileRef* OpenRef(const std::string& path) { return CFileRef::Open(*table, &doc, W(path).c_str(), FALSE); }

    // Requests until the overview is there: bounded rounds on the real clock.
    HRESULT WaitBuilt(CFileRef* ref) {
        // Asked once: asked again after a failed build, it would queue the build again.
        const HRESULT hr = ref->OpenOverview();
        if (hr < 0) return hr;
        for (int round = 0; round < 30000; ++round) {
            if (!table->Renderer().IsQueued(ref)) return ref->HasBuildState() ? S_OK : E_FAIL;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return E_ABORT;
    }

    talvotest::TempDir dir;
    std::string cache;
    wavefiletest::RecordingErrorUI ui;
    wavefiletest::FaultyIo io;
    CWaveStreamCache readCache;  // the engine's
    CRiffWaveFileFactory factory;
    CDosFileSys fs;
    FakeActivity activity;
    FakeDocument doc;
    FileRefSettings settings;
    IUnclosedFileHandler* unclosed = nullptr;  // taken by Remake
    std::unique_ptr<CFileRefTable> table;
};

inline std::string Hex(const void* data, size_t bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    const BYTE* p = static_cast<const BYTE*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string PeaksScript() { return std::string(TALVO_TEST_DATA) + "/refs/peaks.py"; }

}  // namespace filereftest
