// A time host with one tempo (120 beats a minute), 4/4 throughout, 30 frames a second (or the
// frame rate set) and 48000 samples a second, computed by hand so the time kinds can be checked against it.
#pragma once

#include <string>

#include "foundation/props/TimeHost.h"
#include "platform/win/Text.h"

namespace proptest {

struct FakeTimeHost : ITimePropertyHost {
    LONG ppq = 960;
    LONG frameOffset = 0;
    LONG sampleRate = 48000;
    LONG framesPerFoot = 16;
    double frameRate = 30.0;

    static const LONG kBeat = 960;
    static const LONG kMeasure = 4 * 960;

    LONG GetTimebase() override { return ppq; }
    LONG* MbtToTicks(LONG* ticks, LONG measure, LONG beat, LONG tick) override {
        *ticks = (measure - 1) * kMeasure + (beat - 1) * kBeat + tick;
        return ticks;
    }
    void TicksToMbt(const LONG* ticks, LONG* measure, LONG* beat, LONG* tick) override {
        *measure = *ticks / kMeasure + 1;
        *beat = *ticks % kMeasure / kBeat + 1;
        *tick = *ticks % kBeat;
    }
    void FormatMbt(const LONG* ticks, CString& text, BOOL) override {
        LONG m, b, t;
        TicksToMbt(ticks, &m, &b, &t);
        text.Format(u"%d:%02d:%03d", m, b, t);
    }
    void GetPreviousBeat(LONG* result, const LONG* ticks) override {
        *result = *ticks % kBeat ? *ticks - *ticks % kBeat : *ticks - kBeat;
    }
    void GetNextBeat(LONG* result, const LONG* ticks) override { *result = (*ticks / kBeat + 1) * kBeat; }
    // Half a second a beat: 1920 ticks a second (at 30 frames one frame every 64 ticks).
    LONG Fps() const { return static_cast<LONG>(frameRate); }
    LONG TicksToFrames(const LONG* ticks) override { return (*ticks * Fps() + 960) / 1920 + frameOffset; }
    void FramesToTicks(LONG* ticks, LONG frames) override { *ticks = (frames - frameOffset) * 1920 / Fps(); }
    LONG GetFrameOffset() override { return frameOffset; }
    void FramesToHmsf(LONG frames, LONG* h, LONG* m, LONG* s, LONG* f) override {
        *f = frames % Fps();
        *s = frames / Fps() % 60;
        *m = frames / Fps() / 60 % 60;
        *h = frames / Fps() / 3600 % 24;
    }
    LONG HmsfToFrames(LONG h, LONG m, LONG s, LONG f, BOOL clamp) override {
        LONG n = Fps() * ((h * 60 + m) * 60 + s) + f;
        return clamp && n < frameOffset ? frameOffset : n;
    }
    LONG SamplesToFrames(LONGLONG samples) override {
        return static_cast<LONG>(frameRate / sampleRate * static_cast<double>(samples) + 0.5);
    }
    LONG GetSampleRate() override { return sampleRate; }
    double GetFrameRate() override { return frameRate; }
    LONGLONG TicksToSamples(const LONG* ticks, LONG rate) override {
        LONGLONG r = rate ? rate : sampleRate;
        return (static_cast<LONGLONG>(*ticks) * r + 960) / 1920;
    }
    void SamplesToTicks(LONG* ticks, LONGLONG samples, LONG rate) override {
        LONGLONG r = rate ? rate : sampleRate;
        *ticks = static_cast<LONG>(samples * 1920 / r);
    }
    LONG GetFramesPerFoot() override { return framesPerFoot; }
    // Strict readers: up to `count` decimal fields between separators, nothing else; parts left
    // out keep their defaults. FALSE (outputs untouched) for any other text.
    static bool ReadFields(LPCWSTR text, const char16_t* separators, int count, LONG* out) {
        if (!text) return false;
        LONG values[4] = {out[0], out[1], out[2], out[3]};
        int parts = 0;
        for (const char16_t* p = text; *p;) {
            if (std::char_traits<char16_t>::find(separators, std::char_traits<char16_t>::length(separators), *p)) {
                ++p;
                continue;
            }
            if (parts == count || *p < u'0' || *p > u'9') return false;
            LONG v = 0;
            for (int digits = 0; *p >= u'0' && *p <= u'9'; ++p, ++digits) {
                if (digits == 6) return false;
                v = v * 10 + (*p - u'0');
            }
            values[parts++] = v;
        }
        if (parts == 0) return false;
        for (int i = 0; i < 4; ++i) out[i] = values[i];
        return true;
    }
    BOOL ParseHmsf(LPCWSTR text, LONG* h, LONG* m, LONG* s, LONG* f) override {
        LONG v[4] = {0, 0, 0, 0};
        if (!ReadFields(text, u":", 4, v)) return FALSE;
        *h = v[0], *m = v[1], *s = v[2], *f = v[3];
        return TRUE;
    }
    BOOL ParseHmsfAsMbt(LPCWSTR, LONG* measure, LONG* beat, LONG* tick) override {
        *measure = 1, *beat = 1, *tick = 0;
        return TRUE;
    }
    BOOL ParseMbt(LPCWSTR text, LONG* measure, LONG* beat, LONG* tick) override {
        LONG v[4] = {1, 1, 0, 0};
        if (!ReadFields(text, u": |.", 3, v)) return FALSE;
        *measure = v[0], *beat = v[1], *tick = v[2];
        return TRUE;
    }
    ITimeConvert* GetTimeServer() override { return nullptr; }
};

struct FakeOwner : ITimePropertyHostProvider {
    ITimePropertyHost* host = nullptr;
    ITimePropertyHost* GetTimePropertyHost() override { return host; }
};

// An owner with a host of its own, for a dialog's time fields.
struct FakeTimeSource final : ITimePropertyHostProvider {
    FakeTimeHost host;
    ITimePropertyHost* GetTimePropertyHost() override { return &host; }
};

}  // namespace proptest
