// A recording set-up over real record files: the recorder, its input service, wave files of the
// file layer in a temporary folder (through a file stand-in that can refuse operations), a disk
// thread that writes what the audio side queued, and the notices the document would get.
#pragma once

#include <atomic>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/record/RecordInputService.h"
#include "audio/engine/record/Recorder.h"
#include "audio/files/RecordFileSystem.h"
#include "platform/win/Thread.h"
#include "tests/audio/files/WaveFileFixture.h"
#include "tests/support/TempDir.h"

namespace recordtest {

inline std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline std::string N(const std::u16string& s) { return std::string(s.begin(), s.end()); }

struct Notices final : IRecordNotices {
    void SendNotice(DWORD code) override {
        std::lock_guard<std::mutex> hold(lock);
        codes.push_back(code);
    }
    std::vector<DWORD> Codes() {
        std::lock_guard<std::mutex> hold(lock);
        return codes;
    }
    std::mutex lock;
    std::vector<DWORD> codes;
};

// The file layer's files, named "in<record input>.wav" in the folder.
struct NamedFiles final : IRecordFileSystem {
    NamedFiles(const WaveFileServices& services, std::string folder) : real(services, nullptr, nullptr), dir(std::move(folder)) {}
    HRESULT CreateRecordFile(LPCWSTR path, IRecordFile** file) override { return real.CreateRecordFile(path, file); }
    HRESULT DeleteRecordFile(LPCWSTR path) override { return real.DeleteRecordFile(path); }
    HRESULT GetFreeBytes(LPCWSTR, ULONGLONG* bytes) override {
        if (freeBytes != ~0ull) {
            *bytes = freeBytes;
            return S_OK;
        }
        return real.GetFreeBytes(W(dir).c_str(), bytes);
    }
    HRESULT MakeRecordFileName(LONG input, std::u16string* path) override {
        if (refuseNames) return E_FAIL;
        *path = W(dir + "/in" + std::to_string(input) + ".wav");
        return S_OK;
    }
    CWaveRecordFileSystem real;
    std::string dir;
    ULONGLONG freeBytes = ~0ull;
    bool refuseNames = false;  // no free name can be found
};

// Serves the recorder's queued blocks until stopped, sleeping between rounds.
class DiskThread {
public:
    explicit DiskThread(CRecorder& recorder) : m_recorder(recorder), m_thread([this] { Loop(); }) {}
    ~DiskThread() { Stop(); }
    void Stop() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Loop() {
        while (!m_stop.load()) {
            m_recorder.ServiceDisk();
            Sleep(1);
        }
    }
    CRecorder& m_recorder;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Rig {
    explicit Rig(RecorderSettings settings = RecorderSettings(), IRecordDither* dither = nullptr) {
        services.errorUI = &ui;
        services.io = &io;
        files = std::make_unique<NamedFiles>(services, dir.path());
        RecorderServices r;
        r.files = files.get();
        r.notices = &notices;
        r.dither = dither;
        recorder = std::make_unique<CRecorder>(r, settings);
        input = std::make_unique<CRecordInputService>(*recorder);
    }
    std::string File(LONG input) const { return dir.path() + "/in" + std::to_string(input) + ".wav"; }

    // Starts recording on devices of these channel counts with the inputs armed.
    HRESULT Start(const std::vector<LONG>& devices, const std::vector<LONG>& armed, LONG now = 0) {
        if (HRESULT hr = recorder->Create(devices.data(), LONG(devices.size())); FAILED(hr)) return hr;
        for (LONG a : armed) recorder->Arm(a, TRUE);
        recorder->SetNow(now);
        if (HRESULT hr = recorder->PunchIn(); FAILED(hr)) return hr;
        if (HRESULT hr = recorder->Prepare(); FAILED(hr)) return hr;
        if (HRESULT hr = recorder->CreateFiles(); FAILED(hr)) return hr;
        recorder->MarkRecording();
        input->Reset(LONG(devices.size()));
        for (LONG d = 0; d < LONG(devices.size()); ++d) input->SetPosition(d, now);
        return S_OK;
    }

    // A record pass opened while the inputs already stream, as the engine opens one for a take
    // punched in during a play: these inputs armed, their files made, the devices at 0, no take.
    HRESULT OpenStreaming(const std::vector<LONG>& devices, const std::vector<LONG>& armed) {
        if (HRESULT hr = recorder->Create(devices.data(), LONG(devices.size())); FAILED(hr)) return hr;
        for (LONG a : armed) recorder->Arm(a, TRUE);
        if (HRESULT hr = recorder->CreateFiles(); FAILED(hr)) return hr;
        if (HRESULT hr = recorder->Prepare(); FAILED(hr)) return hr;
        recorder->MarkRecording();
        input->Reset(LONG(devices.size()));
        for (LONG d = 0; d < LONG(devices.size()); ++d) input->SetPosition(d, 0);
        return S_OK;
    }

    // Hands frames of 16-bit interleaved samples to device 0, a buffer at a time; the first
    // failure.
    HRESULT Feed(const std::vector<int16_t>& samples, LONG channels, LONG first, LONG frames, LONG bufferFrames) {
        std::vector<BYTE> buffer(size_t(bufferFrames) * size_t(channels) * 2);
        for (LONG at = 0; at < frames; at += bufferFrames) {
            const LONG n = std::min(bufferFrames, frames - at);
            std::fill(buffer.begin(), buffer.end(), BYTE(0xAB));
            std::memcpy(buffer.data(), samples.data() + size_t(first + at) * size_t(channels), size_t(n) * size_t(channels) * 2);
            HRESULT hr = input->ProcessBuffer(0, buffer.data(), n * channels * 2, channels * 2, bufferFrames, 16);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

    talvotest::TempDir dir;
    wavefiletest::RecordingErrorUI ui;
    wavefiletest::FaultyIo io;
    WaveFileServices services;
    std::unique_ptr<NamedFiles> files;
    Notices notices;
    std::unique_ptr<CRecorder> recorder;
    std::unique_ptr<CRecordInputService> input;
};

}  // namespace recordtest
