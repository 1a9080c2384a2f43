// The built-in offline effects that change audio: gain matrix, fades, reverse, normalize and
// DC-offset removal. Each runner owns its engine; parameter records stay the caller's and must
// live as long as the runner.
#pragma once

#include "audio/dxframework/offline/AudFx.h"
#include "audio/engine/FilterDesigner.h"

// 10^(dB / 20) above -144 dB, else 0.
double AudFxDbToGain(double db);

struct GainParams {
    double leftToLeft = 0, rightToLeft = -144, leftToRight = -144, rightToRight = 0;
    BOOL invertLeft = FALSE, invertRight = FALSE;
};

// One piece of a fade curve: its share of the range, and the gain going from from / divisor to
// to / divisor across it. A curve ends with a piece of weight 0.
struct FadeSegment {
    LONG weight;
    LONG from, to;
    LONG divisor;
};

// The eight built-in curves (louder, softer, linear in and out, and four shaped fades); null for
// any other index.
const FadeSegment* GetFadeCurve(int index);

struct NormalizeParams {
    double targetDb = 0;
};

struct RemoveDcParams {
    double threshold = 0;   // linear sample value
    BOOL useThreshold = FALSE;
    BOOL firstFiveSeconds = FALSE;
    float leftOffset = 0, rightOffset = 0;  // measured, for the caller to show
};

class CAudFxGain final : public CAudFx {
public:
    explicit CAudFxGain(const GainParams* params);
};

class CAudFxFade final : public CAudFx {
public:
    explicit CAudFxFade(const FadeSegment* curve);
};

class CAudFxReverse final : public CAudFx {
public:
    CAudFxReverse();
};

// The audio unchanged into a new file of another sample width: 16 or 24 bits as integers, 32 as
// floats (dithered below 24 bits when the run asks for a dither).
class CAudFxConvertBits final : public CAudFx {
public:
    explicit CAudFxConvertBits(LONG bits);
    // The format a clip of this format takes; its own when it already has it.
    static WAVEFORMATEX TargetFormat(const WAVEFORMATEX& input, LONG bits);
};

// Measures the peak of the range from the audio itself, then scales it to the target.
class CAudFxNormalize final : public CAudFx {
public:
    explicit CAudFxNormalize(const NormalizeParams* params);
    BOOL Apply(const AudFxRun& run, aud::CAudTrack& track, LPCWSTR nameText, LONG start, LONG end) override;
    BOOL ApplyToClip(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, LONG from, LONG to,
                     CAudProgressAdvise* progress) override;
};

// Measures the mean of each channel (over the first five seconds when asked), then subtracts it.
class CAudFxRemoveDc final : public CAudFx {
public:
    explicit CAudFxRemoveDc(RemoveDcParams* params);
    BOOL Apply(const AudFxRun& run, aud::CAudTrack& track, LPCWSTR nameText, LONG start, LONG end) override;
    BOOL ApplyToClip(IFileSys* fileSys, const CAudClip& clip, LPCWSTR path, LONG from, LONG to,
                     CAudProgressAdvise* progress) override;

private:
    RemoveDcParams* m_params;
};

// A cascade of second-order sections designed from a band list (ended by family 0) at the rate
// given, filtering every clip as if it started from silence. An empty list leaves the audio as it
// is; a band the designer refuses fails the run.
class CAudFxEq final : public CAudFx {
public:
    CAudFxEq(LONG sampleRate, const EqBand* bands);
};
