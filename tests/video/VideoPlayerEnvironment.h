// The video player's surroundings outside any engine: the settings file in a temporary folder,
// a document that is only a name, and the engine reference clock over a scripted engine that
// plays from a position at 48 kHz on the machine's clock, looping when a loop is set. Tests and
// the player's benchmark share it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/streams/AudRefClock.h"
#include "foundation/IniFile.h"
#include "platform/dshow/VideoRenderer.h"
#include "platform/win/Profile.h"
#include "platform/win/Text.h"
#include "tests/support/RunTool.h"
#include "video/VideoGraph.h"

namespace videotest {

// Plays from a start at the rate, wrapping at the loop end back to the loop start.
class ScriptedEngine final : public IAudRefClockEngine {
public:
    static constexpr LONG kRate = 48000;
    using Clock = std::chrono::steady_clock;

    void Start(LONGLONG samples, LONGLONG loopStart = -1, LONGLONG loopEnd = -1) {
        std::lock_guard<std::mutex> g(m_lock);
        m_from = samples;
        m_loopStart = loopStart;
        m_loopEnd = loopEnd;
        m_t0 = Clock::now();
        m_taken = 0;
        m_playing = true;
    }
    // Wraps paced by the test's sync step: the engine begins no loop pass beyond the one after
    // the last the step has taken, and waits at the loop end meanwhile, so a test held off the
    // processor for a whole loop still sees every wrap. None is taken at the start: the engine
    // waits at the end of the first pass until the test has seen the video play it. Set before
    // Start.
    void PaceWraps() {
        std::lock_guard<std::mutex> g(m_lock);
        m_paced = true;
    }
    // The sync step has taken the wrap into this pass: a wait at the loop end is over, and the
    // engine goes on from there.
    void TakePass(LONG pass) {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_paced || pass <= m_taken) return;
        const auto held = Clock::now() - HoldTime();
        if (held > Clock::duration::zero()) m_t0 += held;
        m_taken = pass;
    }
    // Where it plays now, and the loop passes begun (1 before the first wrap).
    // Read by the clock's readers on the graph's threads as well.
    LONGLONG Position(LONG* passes = nullptr) const {
        std::lock_guard<std::mutex> g(m_lock);
        if (passes) *passes = 1;
        if (!m_playing) return m_from;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_t0).count();
        LONGLONG p = m_from + LONGLONG(us) * kRate / 1000000;
        if (Looping() && m_paced) p = std::min(p, HoldPosition());
        LONG n = 1;
        if (Looping() && p >= m_loopEnd) {
            const LONGLONG length = m_loopEnd - m_loopStart;
            n += LONG((p - m_loopEnd) / length) + 1;
            p = m_loopStart + (p - m_loopEnd) % length;
        }
        if (passes) *passes = n;
        return p;
    }

    DWORD Milliseconds() override {
        return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    }
    LONG SampleRate() override { return kRate; }
    BOOL HasEngine() override { return TRUE; }
    BOOL SamplePosition(LONGLONG* position) override {
        *position = Position();
        return TRUE;
    }
    BOOL IsStreaming() override { return m_playing; }
    LONG LoopPassCount() override {
        LONG n = 0;
        Position(&n);
        return n;
    }
    LONGLONG LoopLength() override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_loopEnd - m_loopStart;
    }

private:
    // With the lock held.
    bool Looping() const { return m_loopEnd > m_loopStart && m_loopStart >= 0; }
    // The last sample, counted on from the start without wrapping, before the pass after the
    // next one, and the time the engine reaches it.
    LONGLONG HoldPosition() const { return m_loopEnd + LONGLONG(m_taken) * (m_loopEnd - m_loopStart) - 1; }
    Clock::time_point HoldTime() const {
        return m_t0 + std::chrono::microseconds((HoldPosition() - m_from) * 1000000 / kRate);
    }

    mutable std::mutex m_lock;
    std::atomic<bool> m_playing{false};
    LONGLONG m_from = 0, m_loopStart = -1, m_loopEnd = -1;
    Clock::time_point m_t0;
    bool m_paced = false;
    LONG m_taken = 0;  // loop passes the sync step has taken
};

class Environment final : public IVideoEnvironment {
public:
    explicit Environment(const std::string& iniPath) : m_ini(nullptr) {
        m_ini.SetPath(AnsiToUtf16(iniPath, CP_UTF8).c_str());
        m_clock = CAudRefClock::Create(engine, nullptr);
    }
    ~Environment() {
        if (m_clock) m_clock->Release();
    }
    CIniFile* Settings() override { return &m_ini; }
    HRESULT GetEngineClock(IReferenceClock** clock) override {
        ++clockAsks;
        *clock = ownClock ? ownClock : m_clock;
        (*clock)->AddRef();
        return S_OK;
    }
    HRESULT SetEngineClockHold(BOOL hold) override {
        if (hold && failHold) return E_FAIL;
        held = hold;
        m_clock->SetHold(hold);
        return S_OK;
    }
    CAudDocument* GetActiveDocument() override { return active; }
    CVideoGraph* GetDocumentGraph(CAudDocument* document) override { return document == Document() ? graph : nullptr; }
    LONG GetSampleRate(CAudDocument*) override { return ScriptedEngine::kRate; }
    LONG GetAudioEnd(CAudDocument*) override { return audioEnd; }

    // A document that is only a name: the player reaches it through this environment alone.
    static CAudDocument* Document() {
        static int name;
        return reinterpret_cast<CAudDocument*>(&name);
    }
    void Set(const std::string& section, const std::string& key, const std::string& value) {
        WritePrivateProfileStringW(AnsiToUtf16(section, CP_UTF8).c_str(), AnsiToUtf16(key, CP_UTF8).c_str(),
                                   AnsiToUtf16(value, CP_UTF8).c_str(), m_ini.GetPath());
    }
    std::string IniText() const { return talvotest::ToolOutput("cat '" + Utf16ToAnsi(m_ini.GetPath(), CP_UTF8) + "'"); }

    ScriptedEngine engine;
    CVideoGraph* graph = nullptr;
    CAudDocument* active = Document();
    LONG audioEnd = 48000;
    BOOL held = FALSE;
    bool failHold = false;
    int clockAsks = 0;
    // Given to graphs in place of the engine clock when set; it outlives them.
    IReferenceClock* ownClock = nullptr;

private:
    CIniFile m_ini;
    CAudRefClock* m_clock = nullptr;
};

// The renderer's record of shown frames.
inline std::vector<VideoFrameRecord> ShownFrames(CVideoGraph& graph) {
    std::vector<VideoFrameRecord> frames;
    IBaseFilter* renderer = graph.GetVideoRenderer();
    if (!renderer) return frames;
    IVideoFrameLog* log = nullptr;
    if (SUCCEEDED(renderer->QueryInterface(IID_IVideoFrameLog, reinterpret_cast<void**>(&log)))) {
        LONG n = 0;
        log->GetShownFrames(nullptr, 0, &n);
        frames.resize(size_t(n));
        // The count is of the frames held, which may have grown since: only those copied stand.
        log->GetShownFrames(frames.data(), n, &n);
        frames.resize(std::min(frames.size(), size_t(n)));
        log->Release();
    }
    renderer->Release();
    return frames;
}

// Waits, up to 20 s, until the renderer has shown more than `count` frames; answers what it shows.
inline std::vector<VideoFrameRecord> WaitForShownFrames(CVideoGraph& graph, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<VideoFrameRecord> shown;
    while ((shown = ShownFrames(graph)).size() <= count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return shown;
}

}  // namespace videotest
