// The offline effects: an effect engine (CAudFxImp) does the sample work block by block on the
// working record of a run (CAudFxJob); a runner (CAudFx, AudFx.h) reads a clip's audio into the
// job, hands it to the engine and writes what comes out into a new wave file.
#pragma once

#include <vector>

#include "platform/win/Types.h"
#include "audio/streams/Dither.h"
#include "platform/mm/WaveFormat.h"

class CAudClip;

// Frames moved per block.
#define AUDFX_BLOCK 32768

// The format at bits (16 or 24 as integers, 32 as floats) with input's channels and rate; input
// itself for any other depth.
WAVEFORMATEX AudFxFormatAtDepth(const WAVEFORMATEX& input, LONG bits);

struct CAudFxJob {
    // The input format; only 1 or 2 channels of 16, 24 or 32 bits are handled.
    WAVEFORMATEX format{};
    // The format of the output file, and the layout the block is in after the engine's work:
    // FromFloat writes the output's layout, an engine that moves bytes leaves its own, and the
    // runner converts what is left in another layout before it is written. A zero written format
    // stands for the input's.
    WAVEFORMATEX written{};
    WAVEFORMATEX produced{};
    // Frames of one block (0: as many as the input buffer holds in the input's layout).
    LONG capacity = 0;
    // The range of the pass as offsets from the clip's start, and the start of the block in hand.
    LONG start = 0, end = 0, current = 0;
    // Input frames the pass reads, and those read so far.
    LONG total = 0, done = 0;
    // The block as read, interleaved in the file's layout, and its valid frames.
    std::vector<BYTE> input;
    LONG frames = 0;
    // The block written by engines that do not work in place.
    std::vector<BYTE> output;
    // 32-bit float copies of the block.
    std::vector<float> scratch;
    // The dither before a conversion to fewer than 24 bits (algorithm 0: none), one per pass.
    AudDitherState ditherer;

    LONG Channels() const { return format.nChannels; }
    const WAVEFORMATEX& Written() const { return written.nBlockAlign ? written : format; }
    LONG Capacity() const;
    // The block into the scratch area as floats on the +-1 scale, times gain; FALSE for a bit
    // depth other than 16, 24 or 32.
    BOOL ToFloat(double gain = 1.0);
    // The scratch area back over the input block (or into the output block) in the output's
    // layout, dithered below 24 bits, rounded and clipped.
    BOOL FromFloat(BOOL intoOutput = FALSE);
    // After the engine's work: a block left in a layout other than the output's is rewritten in
    // the output's, in the buffer it lies in. FALSE for a depth that cannot be converted.
    BOOL SettleLayout(BOOL inPlace);
    // Dither noise into samples for a conversion that drops bits below the 24-bit grid.
    BOOL Dither(float* samples, LONG count, LONG bits, LONG channels, DWORD sampleRate);
};

class CAudFxImp {
public:
    virtual ~CAudFxImp() = default;
    virtual BOOL SupportsFormat(const WAVEFORMATEX* format) const {
        return format && format->wFormatTag == WAVE_FORMAT_PCM && format->nChannels == 1 && format->wBitsPerSample == 16;
    }
    // TRUE: the files written are at the engine's import bit depth (when one is set), not the
    // clip's.
    virtual BOOL WantsImportBitDepth() const { return FALSE; }
    virtual BOOL PassesSilence() const { return TRUE; }
    // TRUE: the blocks of the range are read from its end toward its start.
    virtual BOOL IsReversed() const { return FALSE; }
    virtual LONG GetOutputLength(LONG inputFrames) const { return inputFrames; }
    // The format the engine writes for input of this format (its own, unless it converts).
    virtual void GetOutputFormat(const WAVEFORMATEX& input, WAVEFORMATEX* output) const { *output = input; }
    // TRUE: Process writes over the input block; else into the job's output block.
    virtual BOOL IsInPlace() const { return FALSE; }
    // TRUE: nothing is written and the clip stays as it is.
    virtual BOOL IsAnalysisOnly() const { return FALSE; }
    // Where the clip starts on its track, before its BeginClip: analysis engines count the positions
    // they list from it (0 for a clip run on its own).
    void SetClipOrigin(LONGLONG frames) { m_clipOrigin = frames; }
    LONGLONG GetClipOrigin() const { return m_clipOrigin; }
    // Before the blocks of a clip: from and to are offsets from the clip's start.
    virtual BOOL BeginClip(const CAudClip& clip, LONG from, LONG to) {
        (void)clip, (void)from, (void)to;
        return TRUE;
    }
    virtual BOOL Process(CAudFxJob& job) {
        (void)job;
        return FALSE;
    }

private:
    LONGLONG m_clipOrigin = 0;
};

// The engine's work on the block in the job, then the block brought into the output's layout.
BOOL AudFxProcessBlock(CAudFxImp& engine, CAudFxJob& job);
