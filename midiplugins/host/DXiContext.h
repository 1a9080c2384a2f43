// The host context of a project's soft synths. It answers the project context's tempo, meter,
// key-signature, marker and time-conversion faces for times on a synth's own timeline, which runs on
// when the project loop wraps: a synth's time is shifted by the context's offsets and folded into
// the active loop before the project's maps are asked, and conversions give the folded result
// back unrolled. Reference counts and every other face belong to the project's context.
#pragma once

#include <atomic>

#include "model/engine/MfxInterfaces.h"
#include "model/TimeInterfaces.h"

class CMidiFxContext;

// {B0A2C4C3-9E0D-4F6E-A613-A779B2635F18}
inline constexpr IID IID_IDXiContext = {0xB0A2C4C3, 0x9E0D, 0x4F6E, {0xA6, 0x13, 0xA7, 0x79, 0xB2, 0x63, 0x5F, 0x18}};

// A synth tells its host that its timeline moved from one sample position to another.
struct IDXiContext : IUnknown {
    STDMETHOD(AdvanceTimeline)(LONGLONG from, LONGLONG to) PURE;
};

// The project's time as the context reads it at each call: its time server (null while it has
// none), and whether the project loop folds time now (the clock source can loop and the loop is
// in force) with where it lies in fixed-point ticks.
struct IDXiProjectTime {
    virtual ITimeServer* GetTimeServer() = 0;
    virtual BOOL GetActiveLoop(LONGLONG* start, LONGLONG* end) = 0;

protected:
    ~IDXiProjectTime() = default;
};

class CDXiContext final : public IMfxTempoMap,
                          public IMfxMeterMap,
                          public IMfxKeySigMap,
                          public IMfxMarkerMap2,
                          public IMfxTimeConverter,
                          public IDXiContext {
public:
    // Neither is counted; both must outlive this.
    CDXiContext(CMidiFxContext* projectContext, IDXiProjectTime* time);
    CDXiContext(const CDXiContext&) = delete;
    CDXiContext& operator=(const CDXiContext&) = delete;
    virtual ~CDXiContext() = default;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // IMfxTempoMap
    STDMETHOD_(LONG, TicksToMs)(LONG ticks) override;
    STDMETHOD_(LONG, MsToTicks)(LONG ms) override;
    STDMETHOD_(LONG, GetTicksPerQuarter)() override;
    STDMETHOD_(LONG, GetTempoIndexAt)(LONG ticks) override;
    STDMETHOD_(LONG, GetTempoCount)() override;
    STDMETHOD(GetTempoAt)(LONG index, LONG* tick, LONG* tempo) override;
    // IMfxMeterMap (MbtToTicks answers in project ticks)
    STDMETHOD(TicksToMbt)(LONG ticks, LONG* measure, LONG* beat, LONG* tick) override;
    STDMETHOD_(LONG, MbtToTicks)(LONG measure, LONG beat, LONG tick) override;
    STDMETHOD_(LONG, GetMeterIndexAt)(LONG ticks) override;
    STDMETHOD_(LONG, GetMeterCount)() override;
    STDMETHOD(GetMeterAt)(LONG index, LONG* tick, LONG* beats, LONG* beatUnit) override;
    // IMfxKeySigMap
    STDMETHOD_(LONG, GetKeySigIndexAt)(LONG ticks) override;
    STDMETHOD_(LONG, GetKeySigCount)() override;
    STDMETHOD(GetKeySigAt)(LONG index, LONG* ticks, LONG* keySig) override;
    // IMfxMarkerMap2: the index and the pitch at a mapped time; the markers themselves are the
    // project's.
    STDMETHOD_(LONG, GetMarkerIndexAt)(LONG ticks) override;
    STDMETHOD_(LONG, GetMarkerCount)() override;
    STDMETHOD(GetMarkerAt)(LONG index, LONG* time, LONG* kind, WCHAR** name) override;
    STDMETHOD(GetPitchAt)(MfxTimeValue* time, LONG* pitch) override;
    // IMfxTimeConverter
    STDMETHOD(ConvertTimeFormat)(MfxTimeValue* value, DWORD format) override;
    // IDXiContext: both offsets move by the same distance, in samples and in ticks.
    STDMETHOD(AdvanceTimeline)(LONGLONG from, LONGLONG to) override;

    // The engine's calls at transport start.
    void ResetTimeline(LONG startTicks, LONG startSamples);
    void SetStartTicks(LONG ticks) { m_startTicks = ticks; }
    LONG GetStartTicks() const { return m_startTicks; }

    // A synth's time on the project's timeline: shifted, then folded into the active loop (a
    // musical time stays musical in fixed-point ticks, any other becomes samples). wrapped and
    // loops may be null. FALSE when a clock time cannot be converted.
    BOOL MapToProjectTime(const MfxTimeValue& time, MfxTimeValue* out, int* wrapped, LONGLONG* loops);

private:
    BOOL ToFormat(MfxTimeValue* value, DWORD format);
    LONG MapTicks(LONG ticks);

    CMidiFxContext* m_project;
    IDXiProjectTime* m_time;
    LONG m_startTicks = 0;
    std::atomic<LONGLONG> m_tickOffset{0};    // fixed-point ticks
    std::atomic<LONGLONG> m_sampleOffset{0};  // samples
};

class CSeq;
struct ISeqTimerChoice;

// A project's time in the program: its time server; the loop folds while the clock source its
// engine's timer choice has current allows looping and the project's loop is enabled and armed.
// The loop is asked on the audio thread, so the timer choice is the one the maker hands in, not
// the process's (null: no clock is current and the loop never folds).
class CProjectSynthTime final : public IDXiProjectTime {
public:
    CProjectSynthTime(CSeq* project, ISeqTimerChoice* timers) : m_project(project), m_timers(timers) {}
    ITimeServer* GetTimeServer() override;
    BOOL GetActiveLoop(LONGLONG* start, LONGLONG* end) override;

private:
    CSeq* m_project;
    ISeqTimerChoice* m_timers;
};
