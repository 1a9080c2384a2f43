// How the time kinds reach the project: the project implements ITimePropertyHost by forwarding
// to its meter and tempo maps; a document hands out its project's host through
// ITimePropertyHostProvider. Ticks are internal ticks, 960 per quarter note.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct ITimeConvert;

struct ITimePropertyHost {
    // Display ticks per quarter note.
    virtual LONG GetTimebase() = 0;
    virtual LONG* MbtToTicks(LONG* ticks, LONG measure, LONG beat, LONG tick) = 0;
    virtual void TicksToMbt(const LONG* ticks, LONG* measure, LONG* beat, LONG* tick) = 0;
    virtual void FormatMbt(const LONG* ticks, CString& text, BOOL flag) = 0;
    // The start of the beat holding the time, or of the previous beat when the time is on one.
    virtual void GetPreviousBeat(LONG* result, const LONG* ticks) = 0;
    virtual void GetNextBeat(LONG* result, const LONG* ticks) = 0;
    // Absolute SMPTE frames, the start offset included.
    virtual LONG TicksToFrames(const LONG* ticks) = 0;
    virtual void FramesToTicks(LONG* ticks, LONG frames) = 0;
    virtual LONG GetFrameOffset() = 0;
    virtual void FramesToHmsf(LONG frames, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) = 0;
    // With clampToOffset a result below the start offset becomes the offset.
    virtual LONG HmsfToFrames(LONG hours, LONG minutes, LONG seconds, LONG frame, BOOL clampToOffset) = 0;
    virtual LONG SamplesToFrames(LONGLONG samples) = 0;
    virtual LONG GetSampleRate() = 0;
    virtual double GetFrameRate() = 0;
    // A sample rate of 0 means the project's.
    virtual LONGLONG TicksToSamples(const LONG* ticks, LONG sampleRate) = 0;
    virtual void SamplesToTicks(LONG* ticks, LONGLONG samples, LONG sampleRate) = 0;
    virtual LONG GetFramesPerFoot() = 0;
    // The readers of typed text: FALSE (outputs untouched) when the text is not a time.
    virtual BOOL ParseHmsf(LPCWSTR text, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) = 0;
    virtual BOOL ParseHmsfAsMbt(LPCWSTR text, LONG* measure, LONG* beat, LONG* tick) = 0;
    virtual BOOL ParseMbt(LPCWSTR text, LONG* measure, LONG* beat, LONG* tick) = 0;
    virtual ITimeConvert* GetTimeServer() = 0;

protected:
    ~ITimePropertyHost() = default;
};

struct ITimePropertyHostProvider {
    // The document's project, or null while it has none.
    virtual ITimePropertyHost* GetTimePropertyHost() = 0;

protected:
    ~ITimePropertyHostProvider() = default;
};
