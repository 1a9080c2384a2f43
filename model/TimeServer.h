// The project's time server: converts between musical time (fixed-point ticks, 960 per quarter)
// and real time (seconds, 100-ns reference time, samples) through the project's tempo map, owns
// the tempo and the meter map, keeps the sample rate, the display timebase and the current MIDI
// time, and answers the MIDI plug-ins' tempo, meter and time-format faces.
#pragma once

#include <atomic>

#include "model/TimeInterfaces.h"

class CBaseSeqCont;
class CXTime;

// What the time base asks of the sequencer engine and the project bound to it, from the project's
// services (engineTime); the absent one is no open engine (never busy, nothing bound).
struct ISeqEngineTimeLink {
    // FALSE when no engine is open; TRUE while it plays or records.
    virtual BOOL IsSequencerBusy() = 0;
    // The time server of the project bound to the engine (SetEngineSeq); null when none. No reference.
    virtual ITimeServer* GetEngineTimeServer() = 0;
    // The transport position in whole ticks.
    virtual LONG GetEnginePosition() = 0;
    // The MIDI clock and the pump position of the core's clock record, whole ticks.
    virtual void GetEnginePositionRecord(LONG* clockTicks, LONG* pumpTicks) = 0;
    // The bound project's cached current time (fixed-point ticks) while its engine data is
    // prepared; FALSE otherwise.
    virtual BOOL GetEngineNowCache(LONGLONG* fixedTicks) = 0;
    // The bound project's transport-state value and current position in whole ticks.
    virtual LONG GetEnginePlayState() = 0;
    virtual LONG GetEngineNowTicks() = 0;
    // The core's clock takes this tempo (1/100 BPM).
    virtual void SetCoreTempo(LONG tempo) = 0;
    // The current timer manager receives the preset when this is the bound project's time server.
    virtual void SetTimerPreset(ITimeServer* timeServer, LONG value) = 0;
    // Re-times the project's audio region tables after its tempo map changed, when it has them.
    virtual void RefreshRegionTimes(CBaseSeqCont* project) = 0;

protected:
    ~ISeqEngineTimeLink() = default;
};

class CTimeServer : public ITimeServer, public IMfxTempoMap, public IMfxMeterMap, public IMfxTimeConverter {
public:
    enum { kTicksPerQuarter = 960, kDefaultSampleRate = 44100 };

    // IUnknown, shared by the four faces.
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    // ITimeConvert
    STDMETHOD_(LONGLONG, ToUTicks)(double seconds, double startSeconds) override;
    STDMETHOD_(double, ToSeconds)(LONGLONG ticks, LONGLONG startTicks) override;
    STDMETHOD(GetMidiRefTime)(LONGLONG* refTime) override;
    STDMETHOD(GetMidiUTicks)(LONGLONG* ticks) override;
    STDMETHOD(SetSampleRate)(LONG rate) override;
    STDMETHOD_(LONG, GetSampleRate)() override;
    STDMETHOD_(LONG, RefTime2Sample)(LONGLONG refTime) override;
    STDMETHOD(SetTimer)(ITimerCallback* callback, void* cookie, int timeoutMsecs) override;
    STDMETHOD(GetMidiClockTimes)(LONGLONG* clockRefTime, LONGLONG* pumpRefTime) override;

    // ITimeServer (ConvertTimeFormat also serves IMfxTimeConverter)
    STDMETHOD(SetTimebase)(LONG ppq) override;
    STDMETHOD_(LONG, GetTimebase)() override;
    STDMETHOD_(CTempoMap*, GetTempoMap)() override;
    STDMETHOD_(CMeterMap*, GetMeterMap)() override;
    STDMETHOD(SetNowSeconds)(double seconds) override;
    STDMETHOD(ConvertTimeFormat)(MfxTimeValue* value, DWORD format) override;

    // IMfxTempoMap
    STDMETHOD_(LONG, TicksToMs)(LONG ticks) override;
    STDMETHOD_(LONG, MsToTicks)(LONG ms) override;
    STDMETHOD_(LONG, GetTicksPerQuarter)() override;
    STDMETHOD_(LONG, GetTempoIndexAt)(LONG ticks) override;
    STDMETHOD_(LONG, GetTempoCount)() override;
    STDMETHOD(GetTempoAt)(LONG index, LONG* tick, LONG* tempo) override;

    // IMfxMeterMap
    STDMETHOD(TicksToMbt)(LONG ticks, LONG* measure, LONG* beat, LONG* tick) override;
    STDMETHOD_(LONG, MbtToTicks)(LONG measure, LONG beat, LONG tick) override;
    STDMETHOD_(LONG, GetMeterIndexAt)(LONG ticks) override;
    STDMETHOD_(LONG, GetMeterCount)() override;
    STDMETHOD(GetMeterAt)(LONG index, LONG* tick, LONG* beats, LONG* beatUnit) override;

    ITimeServer* GetTimeServerFace() { return static_cast<ITimeServer*>(this); }

private:
    friend CTimeServer* CreateTimeServer(ISeqEngineTimeLink* engineLink);
    friend CTimeServer* CreateTimeServerCopy(ITimeServer* source);

    CTimeServer();
    virtual ~CTimeServer();
    CTimeServer(const CTimeServer&) = delete;
    CTimeServer& operator=(const CTimeServer&) = delete;

    BOOL IsEngineTimeServer();
    LONG TempoIndexForTime960(LONGLONG time960);
    LONG TempoIndexForTicks(LONG ticks);
    LONGLONG QuantisedRefTime(LONGLONG fixedTicks);

    ISeqEngineTimeLink* m_engineLink = nullptr;  // never null once made
    CMeterMap* m_meterMap = nullptr;
    CTempoMap* m_tempoMap = nullptr;
    std::atomic<LONGLONG> m_currentTime{0};  // fixed-point ticks
    std::atomic<LONG> m_sampleRate{kDefaultSampleRate};
    std::atomic<LONG> m_timebase{kTicksPerQuarter};  // display only
    // On lines of its own: every time value made on the editing thread counts a reference, and
    // the play and input threads read the maps above at every pass.
    alignas(128) std::atomic<LONG> m_cRef{0};
};

// A new default time server (a default tempo and meter map) with one reference; null when
// memory runs out.
// engineLink: the project's engine time link; null is the absent one.
CTimeServer* CreateTimeServer(ISeqEngineTimeLink* engineLink = nullptr);
// A new time server that copies another's current time, timebase, sample rate and both maps (one
// reference); null for a null source or when memory runs out.
CTimeServer* CreateTimeServerCopy(ITimeServer* source);

// The plug-ins' time record to and from a time value; the value's converter must be a time server
// for the formats that need its maps. Unknown formats leave the value or the record unchanged.
void SetFromMfxTime(CXTime* time, const MfxTimeValue* value);
void ToMfxTime(const CXTime& time, MfxTimeValue* value);
