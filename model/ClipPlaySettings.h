// The clip's settings as the track streams read them while they render its pieces: fades, mute,
// and the clip's constant volume and pan. Positions are timeline frames. Read on the streaming
// threads: an answer takes no lock and allocates nothing; the clip changes only while streaming
// is paused for the edit.
#pragma once

#include <cmath>

#include "platform/win/Types.h"

// One segment of a clip envelope on the timeline: [from, to) in frames, its value running from
// startValue to endValue along curve (the media-parameter curve codes; jump holds startValue).
struct ClipEnvelopeSegment {
    LONG from = 0, to = 0;
    double startValue = 0.0, endValue = 0.0;
    LONG curve = 1;
};

// A clip envelope's segments in time order. Before the first segment its start value holds, after
// a segment (until the next one) its end value.
struct ClipEnvelopeCurve {
    const ClipEnvelopeSegment* segments = nullptr;
    LONG count = 0;
    // The value at a timeline frame; fallback without segments.
    double ValueAt(LONG frame, double fallback) const {
        if (count <= 0) return fallback;
        // The last segment starting at or before the frame.
        LONG lo = 0, hi = count;
        while (lo < hi) {
            const LONG mid = (lo + hi) / 2;
            if (segments[mid].from <= frame) lo = mid + 1;
            else hi = mid;
        }
        if (lo == 0) return segments[0].startValue;
        const ClipEnvelopeSegment& s = segments[lo - 1];
        if (s.curve == 1) return s.startValue;
        if (frame >= s.to || s.to <= s.from) return s.endValue;
        const double f = double(frame - s.from) / double(s.to - s.from), a = s.startValue, b = s.endValue;
        switch (s.curve) {
        case 4: return a + (b - a) * f * f;
        case 8: return b - (b - a) * (f - 1) * (f - 1);
        case 16: return a + (b - a) * (std::sin((2 * f - 1) * 1.5707963267948966) + 1) / 2;
        default: return a + (b - a) * f;
        }
    }
};

// The clip's envelopes as the streams play them, fixed for the placement's life: the muted
// stretches (pairs of [from, to) timeline frames, in order and apart), the volume envelope (fader
// positions, 101/127 unity) and the pan envelope (0..1, 0.5 centre).
struct ClipPlayEnvelopes {
    const LONG* muted = nullptr;
    LONG mutedCount = 0;  // pairs
    ClipEnvelopeCurve volume, pan;
};

// A clip's effects as the track stream runs them: the clip's frames go through its plug-in chain
// before they reach the track. Streaming threads: no lock, no allocation; one stream at a time.
struct IClipEffectsPass {
    // FALSE while the clip's effects are switched off (the clip then plays dry).
    virtual BOOL IsHeard() = 0;
    // frames x channels samples of the mix width (32 or 64 bits), processed in place; FALSE when
    // the chain could not run them (they are left as they came: dry).
    virtual BOOL Process(void* data, LONG frames, LONG channels, LONG mixBits) = 0;
    // Editing thread, while the streams are paused: the chain starts over, ready to run at rate
    // and channels (1 or 2). A failure leaves the clip playing dry.
    virtual HRESULT Prepare(DWORD rate, DWORD channels) = 0;
    // The channels the last Prepare readied the chain for; 0: whatever the stream gives.
    virtual LONG PreparedChannels() { return 0; }

protected:
    ~IClipEffectsPass() = default;
};

struct IClipPlaySettings {
    struct Fades {
        LONG fadeInEnd = 0;             // FI
        LONG fadeOutStart = 0x7FFFFFFF; // FO
        LONG fadeInLength = 0;          // LI
        LONG fadeOutLength = 0;         // LO
        LONG fadeInShape = 1;
        LONG fadeOutShape = 1;
    };
    virtual void GetFades(Fades* fades) = 0;
    virtual BOOL IsMuted() = 0;
    // Linear volume and pan 0..1 (0.5 centre).
    virtual void GetVolumePan(double* volume, double* pan) = 0;
    // The clip's envelopes; null when it has none.
    virtual const ClipPlayEnvelopes* GetEnvelopes() = 0;
    // The clip's effects, held as long as the settings; null when it has none.
    virtual IClipEffectsPass* GetEffectsPass() = 0;

protected:
    ~IClipPlaySettings() = default;
};
