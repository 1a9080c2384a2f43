// The faces a project shows to others for time and transport: the time property host that the
// property editors use (forwarded to the tempo and meter maps of the project's time server), and
// the engine services the transport reaches (recording state, the audio document's positions,
// the engine's hold and restart). The program installs the services at start; without them the
// transport only keeps its own values.
#pragma once

#include <set>

#include "foundation/props/PropNeedsMIDI.h"
#include "foundation/props/TimeHost.h"

class CSeq;

struct ISeqTransportServices {
    virtual BOOL IsRecording() = 0;
    // The topology manager's state: blocking (no position change now) and looping.
    virtual void GetTopologyState(CSeq* project, BOOL* blocking, BOOL* looping) = 0;
    // Told before an engine update that changes the graph.
    virtual void OnGraphUpdateBegin(CSeq* project) = 0;
    virtual void ResetPlaybackCursors() = 0;
    virtual void SetDocumentPosition(CSeq* project, LONGLONG samples, LONGLONG samplesAgain) = 0;
    virtual void SetDocumentFrom(CSeq* project, LONGLONG samples) = 0;
    virtual void SetDocumentThru(CSeq* project, LONGLONG samples) = 0;
    // 0 without an audio document.
    virtual LONG GetSampleRate(CSeq* project) = 0;
    virtual LONG GetFramesPerFoot(CSeq* project) = 0;
    // Puts the engine on hold, resynchronises the active graph and, when graphChanged, rebuilds
    // it at the position. FALSE when nothing is to be waited for (this project's graph is active
    // and the render engine idle); TRUE when the hold was released and the engine should resume.
    virtual BOOL RestartEngine(CSeq* project, LONGLONG samplePosition, BOOL graphChanged) = 0;
    virtual BOOL IsEngineRunning() = 0;
    // Rebuild without a position, for an update outside a running engine, with the ids the
    // update collected (CSeq::AddToUpdateSet).
    virtual void RebuildGraph(CSeq* project, const std::set<LONG>& updateSet) = 0;
    // The audio inputs of the project's input list (the soft-synth inputs follow them).
    virtual LONG GetAudioInputCount(CSeq* project) = 0;
    // The opened hardware MIDI outputs; the rack's ports follow them.
    virtual LONG GetMidiOutDevCount() = 0;
    // The render engine streams audio now: the rack must not change.
    virtual BOOL IsRenderStreaming() = 0;

protected:
    ~ISeqTransportServices() = default;
};


// The question a file opened in safe mode asks before each plug-in loads.
struct ISeqPlugInQuestion {
    // The answer of the dialog: kAnswerLoad, kAnswerSkip, kAnswerLoadAll or kAnswerSkipAll.
    virtual LONG AskLoadPlugIn(CSeq* project, LPCWSTR name) = 0;

protected:
    ~ISeqPlugInQuestion() = default;
};
inline constexpr LONG kAnswerLoad = 1;         // IDOK
inline constexpr LONG kAnswerSkip = 2;         // IDCANCEL
inline constexpr LONG kAnswerLoadAll = 0x232C;
inline constexpr LONG kAnswerSkipAll = 0x232E;

// How long EndEngineUpdate waits for the engine to run again before it gives up with
// kEngineResumeTimeout as the project's last error.
inline constexpr DWORD kEngineResumeWaitMs = 1000;
inline constexpr HRESULT kEngineResumeTimeout = static_cast<HRESULT>(0x800705B4);  // ERROR_TIMEOUT

class CSeqTimePropertyHost : public ITimePropertyHost {
public:
    explicit CSeqTimePropertyHost(CSeq* project) : m_project(project) {}

    LONG GetTimebase() override;
    LONG* MbtToTicks(LONG* ticks, LONG measure, LONG beat, LONG tick) override;
    void TicksToMbt(const LONG* ticks, LONG* measure, LONG* beat, LONG* tick) override;
    void FormatMbt(const LONG* ticks, CString& text, BOOL flag) override;
    void GetPreviousBeat(LONG* result, const LONG* ticks) override;
    void GetNextBeat(LONG* result, const LONG* ticks) override;
    LONG TicksToFrames(const LONG* ticks) override;
    void FramesToTicks(LONG* ticks, LONG frames) override;
    LONG GetFrameOffset() override;
    void FramesToHmsf(LONG frames, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) override;
    LONG HmsfToFrames(LONG hours, LONG minutes, LONG seconds, LONG frame, BOOL clampToOffset) override;
    LONG SamplesToFrames(LONGLONG samples) override;
    LONG GetSampleRate() override;
    double GetFrameRate() override;
    LONGLONG TicksToSamples(const LONG* ticks, LONG sampleRate) override;
    void SamplesToTicks(LONG* ticks, LONGLONG samples, LONG sampleRate) override;
    LONG GetFramesPerFoot() override;
    BOOL ParseHmsf(LPCWSTR text, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) override;
    BOOL ParseHmsfAsMbt(LPCWSTR text, LONG* measure, LONG* beat, LONG* tick) override;
    BOOL ParseMbt(LPCWSTR text, LONG* measure, LONG* beat, LONG* tick) override;
    ITimeConvert* GetTimeServer() override;

private:
    CSeq* m_project;
};

// The project's transport property host: the note listener of the property editors that take a
// note from the MIDI input, which asks the sequencer engine for the input it captured.
class CSeqTransportPropertyHost : public IMidiNoteListener {
public:
    explicit CSeqTransportPropertyHost(CSeq* project) : m_project(project) {}
    BOOL GetNote(BYTE* note, BYTE* velocity) override;

private:
    CSeq* m_project;
};
