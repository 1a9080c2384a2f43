// The project's time server beyond the shared time-conversion face (foundation/TimeConvert.h, which the
// automation server is handed too), and the MIDI plug-ins' time faces.
#pragma once

#include "foundation/TimeConvert.h"

class CTempoMap;
class CMeterMap;

extern const IID IID_ITimeServer;  // {9DF1815B-9455-45EA-9A61-6121F7A9D7B3}

// The time record plug-ins pass: a binary layout, 16 bytes.
struct MfxTimeValue;

// The project's time server beyond plain conversion: display timebase, the two maps it owns, the
// current time and the plug-ins' time-record conversion.
struct ITimeServer : public ITimeConvert {
    // Ticks per quarter shown to the user: a multiple of 24 in 48..960 (E_INVALIDARG otherwise).
    // Internal ticks stay 960 per quarter whatever this is.
    STDMETHOD(SetTimebase)(LONG ppq) PURE;
    STDMETHOD_(LONG, GetTimebase)() PURE;
    // The owned maps; no reference is added.
    STDMETHOD_(CTempoMap*, GetTempoMap)() PURE;
    STDMETHOD_(CMeterMap*, GetMeterMap)() PURE;
    STDMETHOD(SetNowSeconds)(double seconds) PURE;
    // E_POINTER for a null record; the record's time rewritten in another format.
    STDMETHOD(ConvertTimeFormat)(MfxTimeValue* value, DWORD format) PURE;

protected:
    ~ITimeServer() = default;
};

// ---- The MIDI plug-ins' time faces (binary interfaces) -----------------------------------------

// Formats of MfxTimeValue.
enum : DWORD {
    MFX_TIME_NONE = 0,
    MFX_TIME_SECONDS = 1,       // double
    MFX_TIME_SAMPLES = 2,       // int64
    MFX_TIME_TICKS = 3,         // i32 whole ticks
    MFX_TIME_FIXEDTICKS = 4,    // int64 fixed-point ticks
    MFX_TIME_MBT = 5,           // i32 measure, i16 beat, i16 tick
    MFX_TIME_FRAMES = 6,        // SMPTE frame count, from the project's SMPTE offset
    MFX_TIME_FRAMES_ABS = 7,    // SMPTE frame count, from time 0
    MFX_TIME_SMPTE = 8,         // SMPTE fields, from the project's SMPTE offset
    MFX_TIME_SMPTE_ABS = 9,     // SMPTE fields, from time 0
};

// SMPTE rate codes of MfxTimeValue.
enum : SHORT {
    MFX_SMPTE_24 = 0,
    MFX_SMPTE_25 = 1,
    MFX_SMPTE_2997 = 2,
    MFX_SMPTE_2997_DROP = 3,
    MFX_SMPTE_30 = 4,
    MFX_SMPTE_30_DROP = 5,
};

struct MfxTimeValue {
    DWORD format;
    DWORD reserved;  // alignment
    union {
        double seconds;
        LONGLONG samples;
        LONG ticks;
        LONGLONG fixedTicks;
        struct {
            LONG measure;
            SHORT beat;
            SHORT tick;
        } mbt;
        struct {
            SHORT rate;
            SHORT reserved;
            LONG count;
        } frames;
        struct {
            SHORT rate;
            SHORT subframes;
            BYTE frames;
            BYTE seconds;
            BYTE minutes;
            BYTE hours;
        } smpte;
        BYTE raw[8];
    };
};
static_assert(sizeof(MfxTimeValue) == 16, "MfxTimeValue is a binary layout");

extern const IID IID_IMfxTempoMap;       // {FF76F7C3-F166-11D1-A8E0-0000A0090DAF}
extern const IID IID_IMfxMeterMap;       // {FF76F7C4-F166-11D1-A8E0-0000A0090DAF}
extern const IID IID_IMfxTimeConverter;  // {FF94ABA0-4DF9-4120-947D-5E303E49B81F}

// Ticks are whole ticks at 960 per quarter.
struct IMfxTempoMap : public IUnknown {
    STDMETHOD_(LONG, TicksToMs)(LONG ticks) PURE;
    STDMETHOD_(LONG, MsToTicks)(LONG ms) PURE;
    STDMETHOD_(LONG, GetTicksPerQuarter)() PURE;
    STDMETHOD_(LONG, GetTempoIndexAt)(LONG ticks) PURE;
    STDMETHOD_(LONG, GetTempoCount)() PURE;
    // tempo in 1/100 BPM.
    STDMETHOD(GetTempoAt)(LONG index, LONG* tick, LONG* tempo) PURE;

protected:
    ~IMfxTempoMap() = default;
};

struct IMfxMeterMap : public IUnknown {
    STDMETHOD(TicksToMbt)(LONG ticks, LONG* measure, LONG* beat, LONG* tick) PURE;
    STDMETHOD_(LONG, MbtToTicks)(LONG measure, LONG beat, LONG tick) PURE;
    STDMETHOD_(LONG, GetMeterIndexAt)(LONG ticks) PURE;
    STDMETHOD_(LONG, GetMeterCount)() PURE;
    // beatUnit is the power of two of the beat note (2 = quarter).
    STDMETHOD(GetMeterAt)(LONG index, LONG* tick, LONG* beats, LONG* beatUnit) PURE;

protected:
    ~IMfxMeterMap() = default;
};

struct IMfxTimeConverter : public IUnknown {
    STDMETHOD(ConvertTimeFormat)(MfxTimeValue* value, DWORD format) PURE;

protected:
    ~IMfxTimeConverter() = default;
};
