// The mixing kernels: one source buffer (mono or stereo; 16-bit, packed 24-bit, float or double)
// gained into a destination in the mix format (float or double), stored or added, at constant
// gains or along a ramp (gain += increment, increment += step, after each frame). The record
// that drives them, the picker, the wrapper with its shortcuts, the dezipper split, and the
// whole-sample width and channel conversion.
#pragma once

#include <atomic>

#include "platform/mm/WaveFormat.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

class CMixWidth;

struct MixParams {
    void* destination;        // mix format, interleaved
    const void* source;       // source format, interleaved
    DWORD frameCount;
    double leftGain;          // left or only channel
    double rightGain;
    double leftIncrement;     // added to the gain after each frame
    double rightIncrement;
    double leftIncrementStep;  // added to the increment after each frame
    double rightIncrementStep;
    DWORD sourceSampleWidth;  // bytes: 2, 3, 4 or 8
    DWORD sourceChannels;     // 1 or 2
    DWORD destinationChannels;
    BOOL multichannel;        // the speaker gains were computed instead of the two gains
    BOOL unity;               // both gains exactly 1 with no ramp
    double speakerGains[10];
    // The engine's "EnableSSEMixing" as its device set has it, given to whoever makes the record
    // (null: on). Off, the kernels take their plain bodies. Kept by Reset.
    const std::atomic<bool>* vectorMixing = nullptr;
    // The width the engine mixes at, given with the switch (null: 32): the width SplitRamp
    // steps the destination by and CanPassThrough compares the source with, and the silence a
    // store at zero gain writes (null: exact zeros). Kept by Reset.
    const CMixWidth* mixWidth = nullptr;

    bool IsRamp() const {
        return leftIncrement != 0.0 || rightIncrement != 0.0 || leftIncrementStep != 0.0 || rightIncrementStep != 0.0;
    }

    // Runs the record; accumulate adds into the destination. mixBits 64 mixes doubles, else floats.
    // temporary (may be null) takes a converted source: source channels x frames x mix sample
    // bytes when a float source meets 64-bit mixing or a packed 24-bit source is not mono to
    // mono. Without it the conversion runs a piece at a time through a small buffer of its own.
    void Mix(BOOL accumulate, void* temporary, int mixBits);
    // The dezipper: when the gains jump from the previous ones, moves the first frames into out
    // as a linear ramp and advances this record past them; the number of frames moved.
    DWORD SplitRamp(MixParams* out, LONG dezipperUsec, double previousLeft, double previousRight, DWORD sampleRate);
    BOOL IsPlainCopy(BOOL accumulate, DWORD mixSampleBytes) const;
    void ScaleGains(double factor);
    // Pointers, count, gains, ramps, flags and speaker gains to 0; width and channels kept.
    void Reset();
    BOOL IsUnityGain() const;
    BOOL IsSilent() const;
    BOOL CanPassThrough() const;
};

// Reads the gains and ramps of the record and writes back the gains after the last frame.
using MixKernel = void (*)(MixParams*);

// mixBits 64 the double family, else the float family.
MixKernel PickMixKernel(int sourceBits, int sourceChannels, int destinationChannels, BOOL store, BOOL ramp,
                        int mixBits);
// Source bits 24: packed 24-bit, mono to mono only. 32 (float family) or 64 (double family): the
// family's own type. Anything else: 16-bit integers.
MixKernel PickFloatMixKernel(int sourceBits, int sourceChannels, int destinationChannels, BOOL store, BOOL ramp);
MixKernel PickDoubleMixKernel(int sourceBits, int sourceChannels, int destinationChannels, BOOL store, BOOL ramp);

// The parts of the engine's media sample that the whole-sample conversion needs: a chain of
// channel-pair buffers sharing one data length.
class IMixSampleBuffers {
public:
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    virtual LONG GetSize() = 0;  // bytes each buffer can hold
    // The sample and every buffer behind it still stand for deferred silence.
    virtual BOOL IsSilent() = 0;
    // Up to *count buffers of the chain (data pointers, no deferred fill performed) with their
    // deferred-fill marks; *count gets the number walked.
    virtual HRESULT GetBuffers(BYTE** buffers, LONG* count, BOOL* deferred) = 0;
    virtual void SetSampleBits(LONG bits) = 0;

protected:
    ~IMixSampleBuffers() = default;
};

// Converts every buffer of the sample in place between 1 and 2 channels and between 32- and
// 64-bit float. S_OK; E_INVALIDARG (recorded, sample unchanged) for a
// conversion it cannot make or one whose result would not fit the buffers.
HRESULT ConvertSampleBuffer(IMixSampleBuffers* sample, int sourceChannels, int destinationChannels, int sourceBits,
                            int destinationBits);

// Block align ((bits + 7) / 8) x channels, bytes per second block align x rate, no extra bytes.
// E_POINTER (recorded) for a null format.
HRESULT InitWaveFormat(WAVEFORMATEX* format, WORD tag, WORD bitsPerSample, WORD channels, DWORD sampleRate);
