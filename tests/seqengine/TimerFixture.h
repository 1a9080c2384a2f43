// Scripted neighbours of the timer managers: a core with two real play windows that records its
// timer calls, a project at a fixed tempo (120 by default: 1.92 ticks per millisecond), a
// transport that records the windows it is asked to pump, and a media side that records calls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "seqengine/TimerManager.h"

namespace timertest {

// Value copy of a play window's fields, taken when it is pumped: the core has just two windows and
// they are refilled, so a pointer would show later contents. Tests brace-initialise it, so the
// field order matters: {0, 7679, 0, 0, 1} is a window that ended at a loop end.
struct WindowShot {
    LONG start, end;
    WORD first, wrap, looped;
    bool operator==(const WindowShot& o) const {
        return start == o.start && end == o.end && first == o.first && wrap == o.wrap && looped == o.looped;
    }
};
// Lets gtest print the fields when a comparison fails. It must stay in the namespace of WindowShot
// to be found by argument-dependent lookup.
inline std::ostream& operator<<(std::ostream& os, const WindowShot& w) {
    return os << "[" << w.start << "," << w.end << " first " << w.first << " wrap " << w.wrap << " looped "
              << w.looped << "]";
}

class ScriptedTimerCore final : public ITimerCore {
public:
    // Counts from 0, while the current-window index counts from 1: GetWindow(0) is a, which index
    // 1 names, and GetWindow(1) is b, which index 2 names. Index 0 means that no window is
    // playing.
    SeqPlayBuffer* GetWindow(int which) override { return which == 0 ? &a : which == 1 ? &b : nullptr; }
    int GetCurrentWindow() override { return index.load(); }
    void SetCurrentWindow(int i) override { index.store(i); }
    BOOL GetStopFlag() override { return stop.load(); }
    void SetStopFlag(BOOL on) override { stop.store(on); }
    LONG GetNowTicks() override { return now.load(); }
    // Settable so that a test can carry the clock over the 32-bit wrap: 0xFFFFFF00 followed by
    // 0x100 has to read as 0x100000100 on the reference clock.
    std::atomic<DWORD> transportClock{1234};
    DWORD GetTransportClock() override { return transportClock.load(); }
    WORD GetTransportFlags() override { return 7; }
    // Keeps only the latest call. Tests put mode back to -1 first, so that a stale value cannot
    // pass for a new call.
    BOOL SetSyncMode(int m, const SeqSyncRecord& p) override {
        mode = m;
        params = p;
        return TRUE;
    }
    // Logged before the scripted result is returned, so a refused start leaves an entry too.
    BOOL Start(LONG ticks) override {
        Log("start " + std::to_string(ticks));
        return startResult;
    }
    void Stop() override { Log("stop"); }
    void Locate(LONG ticks) override { Log("locate " + std::to_string(ticks)); }
    void SetAudioEngineInUse(BOOL on) override { audioInUse = on; }
    void SetAudioSampleRate(int rate) override { sampleRate = rate; }
    void SetSyncTempo(DWORD t) override { tempo = t; }
    BOOL IsSyncStopped() override { return syncStopped; }
    void ConfirmSyncLock() override { Log("confirm"); }
    BOOL TakeSyncStart(LONG* t) override {
        if (t) *t = 480;
        return TRUE;
    }
    BOOL IsSyncActive() override { return TRUE; }
    LONG GetSyncOffset() override { return 12; }
    int GetSyncState() override { return syncState.load(); }
    void SetSyncState(int s) override { syncState.store(s); }
    // fetch_add returns the old count, so n is the number of this ask, starting at 1. With
    // idleAfter 2 the first two asks get FALSE and the third TRUE; with 0 the first already gets
    // TRUE.
    BOOL IsSyncIdle() override {
        const int n = idleAsks.fetch_add(1) + 1;
        return idleAfter >= 0 && n > idleAfter;
    }
    void PauseTimer() override { Log("pause"); }
    void ResumeTimer() override { Log("resume"); }
    void ResetTimerTime(LONGLONG t) override { Log("reset " + std::to_string(t)); }
    void SlewTimerTo(LONGLONG t) override { Log("slew " + std::to_string(t)); }
    void AdvanceTimerTo(LONGLONG t) override { Log("advance " + std::to_string(t)); }
    DWORD GetTimerTimebase() override { return timebase; }

    // The core has played the current window: it hands it back and goes on with the other one
    // when that is ready, else stops (index 0).
    void ConsumeCurrent() {
        // Call this only while a window is current: index 0 is treated like 2, so b would be
        // handed back. With index 1 and both windows filled, a is freed and the index becomes 2;
        // if a is not refilled, the next call frees b and sets 0.
        SeqPlayBuffer* cur = index.load() == 1 ? &a : &b;
        SeqPlayBuffer* other = index.load() == 1 ? &b : &a;
        // Freed before the index moves, so a thread that sees the new index finds the old window
        // already released.
        cur->filled.store(0);
        index.store(other->filled.load() ? (index.load() == 1 ? 2 : 1) : 0);
    }
    void Log(const std::string& s) {
        std::lock_guard<std::mutex> l(logLock);
        log.push_back(s);
    }
    // Swapping empties the log under the lock, so each call returns just the entries made since
    // the previous one.
    std::vector<std::string> TakeLog() {
        std::lock_guard<std::mutex> l(logLock);
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    SeqPlayBuffer a, b;
    std::atomic<int> index{0};
    std::atomic<BOOL> stop{FALSE};
    std::atomic<LONG> now{0};
    int mode = -1;
    SeqSyncRecord params;
    BOOL startResult = TRUE;
    // Neither TRUE nor FALSE until the manager reports, so a missing call fails a comparison with
    // either.
    BOOL audioInUse = -1;
    int sampleRate = 0;
    DWORD tempo = 0;
    BOOL syncStopped = FALSE;
    // Tests set 1 for a requested halt and expect 2 after the halt callback; from 0 the callback
    // leaves it unchanged.
    std::atomic<int> syncState{0};
    std::atomic<int> idleAsks{0};
    int idleAfter = 0;  // -1: never idle
    DWORD timebase = 960;
    std::mutex logLock;
    std::vector<std::string> log;
};

class ScriptedTimerProject final : public ITimerProject {
public:
    BOOL HasProject() override { return TRUE; }
    // 120 quarters a minute at 960 per quarter: 1920 ticks a second.
    LONG TicksToMsec(LONG ticks) override { return static_cast<LONG>(static_cast<LONGLONG>(ticks) * 60000 / (bpm * 960)); }
    // Widened before multiplying, because at 120 the product passes 32 bits after about 18.6
    // seconds. 500 ms gives 500 * 120 * 960 / 60000 = 960 ticks; fractions are cut, so 1 ms gives
    // 1 tick.
    LONG MsecToTicks(LONG ms) override { return static_cast<LONG>(static_cast<LONGLONG>(ms) * bpm * 960 / 60000); }
    // Goes through whole milliseconds, so the fraction is lost before scaling to 100 ns units: 5
    // ticks are 2.6 ms, cut to 2, giving 20000.
    LONGLONG TicksToRefTime(LONG ticks) override { return static_cast<LONGLONG>(TicksToMsec(ticks)) * 10000; }
    DWORD GetCurrentTempo() override { return static_cast<DWORD>(bpm * 100); }
    LONG GetSmpteFormat() override { return smpteFormat; }
    LONG GetSmpteOffsetFrames() override { return smpteOffset; }
    int GetPumpLookaheadMsec() override { return lookahead; }
    BOOL IsLoopOn() override { return loopOn; }
    LONG GetLoopStartTicks() override { return loopStart; }
    LONG GetLoopEndTicks() override { return loopEnd; }
    LONG GetNowTicks() override { return now; }
    // 1920 is the ticks per second at the default tempo, so a now of 1920 gives 44100 samples. The
    // figure does not follow bpm.
    LONGLONG GetNowSamples() override { return static_cast<LONGLONG>(now) * 44100 / 1920; }
    LONGLONG GetNowRefTime() override { return TicksToRefTime(now); }
    BOOL UsesAudioEngine() override { return usesAudio; }
    BOOL HasAudioLink() override { return audioLink; }
    BOOL IsAudioTopologyRunning() override { return topologyRunning.load(); }
    // Never blocks: FALSE means that the lock is taken. A test must hold it from another thread,
    // since try_lock on a std::mutex the caller already owns is undefined, and LeaveEngineLock
    // must run on the thread that entered.
    BOOL TryEnterEngineLock() override { return engineLock.try_lock() ? TRUE : FALSE; }
    void LeaveEngineLock() override { engineLock.unlock(); }
    BOOL IsMetronomeClickWhileRecording() override { return clickWhileRecording; }
    BOOL IsAudioClickOn() override { return audioClick; }
    BOOL HasMetronomeSynth() override { return metronomeSynth; }
    void DisableMetronomeSynth() override { ++metronomeDisabled; }

    LONG bpm = 120;
    LONG smpteFormat = 3;
    LONG smpteOffset = 0;
    // At the default tempo this makes windows of 960 ticks, the length the expected windows are
    // built on.
    int lookahead = 500;
    BOOL loopOn = FALSE;
    LONG loopStart = 0, loopEnd = 0;
    LONG now = 0;
    BOOL usesAudio = FALSE;
    BOOL audioLink = TRUE;
    std::atomic<BOOL> topologyRunning{TRUE};
    std::mutex engineLock;
    BOOL clickWhileRecording = FALSE, audioClick = FALSE, metronomeSynth = FALSE;
    int metronomeDisabled = 0;
};

class ScriptedTimerTransport final : public ITimerTransport {
public:
    BOOL IsSequencerBusy() override { return busy.load(); }
    // Leaves the window's filled flag alone, so a ready flag seen by a test was not set here. With
    // record off, pumps still counts but pumped stops growing.
    BOOL PumpPlaybackWindow(SeqPlayBuffer* w) override {
        if (record) pumped.push_back({w->startTick, w->endTick, w->word1, w->wrap, w->word2});
        pumps.fetch_add(1);
        return TRUE;
    }
    CTimerManager* GetCurrentTimerManager() override { return current; }
    void ClearCountInFlag() override { ++countInCleared; }
    BOOL IsRecording() override { return recording; }
    void MmcLocate(LONG t) override { calls.push_back("mmc locate " + std::to_string(t)); }
    void MmcStop() override { calls.push_back("mmc stop"); }
    void MmcFollowLocate(LONG t, BOOL rec) override {
        calls.push_back("mmc follow " + std::to_string(t) + " " + std::to_string(rec));
    }
    BOOL BeginAutomationPlayback(LONGLONG fixed) override {
        // Logged even when automationResult makes the call fail, so the start position can be
        // checked either way.
        calls.push_back("automation " + std::to_string(fixed));
        return automationResult;
    }
    void EndAutomationPlayback() override { calls.push_back("automation end"); }
    // The pump count in the text proves order: an unchanged count means the play state was
    // restored before the new window was filled.
    void RestoreTrackPlayState() override { calls.push_back("track state after " + std::to_string(pumps.load()) + " pumps"); }

    std::atomic<BOOL> busy{TRUE};
    bool record = true;
    std::vector<WindowShot> pumped;
    std::atomic<long> pumps{0};
    CTimerManager* current = nullptr;
    int countInCleared = 0;
    BOOL recording = FALSE;
    BOOL automationResult = TRUE;
    std::vector<std::string> calls;
};

class ScriptedTimerMedia final : public ITimerMedia {
public:
    BOOL HasVideoWithLength() override { return video; }
    BOOL IsVideoStartPending() override { return FALSE; }
    void MarkVideoStartPending() override {}
    BOOL UpdateVideoPlayback(BOOL start, int flag) override {
        calls.push_back("update " + std::to_string(start) + " " + std::to_string(flag));
        return updateResult;
    }
    BOOL StartVideoAt(LONGLONG s) override {
        calls.push_back("video at " + std::to_string(s));
        return TRUE;
    }
    void RepositionMedia() override { calls.push_back("reposition"); }
    // Starting and stopping share recordResult, so one setting scripts both.
    HRESULT StartAudioRecording() override { return recordResult; }
    HRESULT StopAudioRecording() override { return recordResult; }
    void RequestVideoOffset(LONGLONG ref) override { offsets.push_back(ref); }
    BOOL SyncVideoToEngine() override { return TRUE; }
    BOOL IsMediaPlaying() override { return mediaPlaying; }
    BOOL IsVideoPlaying() override { return FALSE; }
    void SetEngineLastError(HRESULT hr) override { lastError = hr; }
    void StopVideo() override { calls.push_back("video stop"); }
    void SetVideoPosition(LONGLONG ref) override { calls.push_back("video position " + std::to_string(ref)); }
    void CueVideo() override { calls.push_back("video cue"); }
    // Reports 10 to 20 whatever SetVideoPlayRange was given, so a final "range 10 20" in calls
    // shows that the caller put back the range it had read.
    HRESULT GetVideoPlayRange(LONGLONG* s, LONGLONG* e) override {
        *s = 10;
        *e = 20;
        return S_OK;
    }
    HRESULT SetVideoPlayRange(LONGLONG s, LONGLONG e) override {
        calls.push_back("range " + std::to_string(s) + " " + std::to_string(e));
        return S_OK;
    }
    void RefreshVideo() override { calls.push_back("refresh"); }

    BOOL video = FALSE;
    BOOL updateResult = TRUE;
    HRESULT recordResult = S_OK;
    BOOL mediaPlaying = FALSE;
    HRESULT lastError = S_OK;
    std::vector<LONGLONG> offsets;
    std::vector<std::string> calls;
};

// gtest builds a new fixture for each test, so scripted values and logs start from their defaults.
class TimerTest : public ::testing::Test {
protected:
    // Hands out plain addresses of the fixture's members, so managers built on them must not
    // outlive the fixture; tests keep them as locals. The struct is returned by value, so a test
    // can swap one neighbour, such as the core, without touching the others.
    TimerServices Services() {
        TimerServices s;
        s.core = &core;
        s.project = &project;
        s.transport = &transport;
        s.media = &media;
        return s;
    }
    ScriptedTimerCore core;
    ScriptedTimerProject project;
    ScriptedTimerTransport transport;
    ScriptedTimerMedia media;
};

}  // namespace timertest
