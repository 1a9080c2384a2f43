// Sample-rate conversion of one interleaved stream (1 or 2 channels at differing rates; any count
// at equal rates) into 64-bit float frames, by a windowed-sinc table evaluated at the nearest of
// 1024 phases per input sample. Buffers are task-allocator memory that only grows, so steady
// calls allocate nothing (and none at all for blocks no larger than Init's). No lock: one
// thread at a time uses a resampler, its owner's.
#pragma once

#include "platform/com/Malloc.h"
#include "platform/mm/WaveFormat.h"

class CAudResampler {
public:
    // taskAllocator: the memory for the buffers and the table (referenced); null takes the
    // process's task allocator when it is first needed.
    explicit CAudResampler(IMalloc* taskAllocator = nullptr);
    virtual ~CAudResampler();
    CAudResampler(const CAudResampler&) = delete;
    CAudResampler& operator=(const CAudResampler&) = delete;

    // S_OK; S_FALSE when format and rate equal the current ones (nothing changes); E_POINTER;
    // E_INVALIDARG for a rate of 0, no channels or a depth other than 4, 8, 16, 24, 32, 64;
    // E_OUTOFMEMORY when the table or the buffers cannot be made (the resampler is then reset).
    // maxFrames: the largest block Process will get, for which the buffers are made now.
    HRESULT Init(const WAVEFORMATEX* sourceFormat, DWORD outputRate, DWORD maxFrames = 0);
    // frames input frames in; *outFrames and *output (valid until the next call) out.
    // E_ACCESSDENIED before Init, E_INVALIDARG for a null out, E_OUTOFMEMORY, E_FAIL for more
    // than two channels at differing rates.
    HRESULT Process(DWORD frames, const void* data, DWORD* outFrames, double** output);
    // The frames still waiting for look-ahead.
    HRESULT Flush(DWORD* outFrames, double** output) { return Process(0, nullptr, outFrames, output); }
    void Reset();

    const WAVEFORMATEX& GetOutputFormat() const { return m_outputFormat; }
    double GetRatio() const { return m_ratio; }
    double GetScale() const { return m_scale; }
    LONG GetTaps() const { return m_taps; }
    LONG GetTableLength() const { return m_tableLength; }
    LONG GetTableCentre() const { return m_tableCentre; }
    const double* GetTable() const { return m_table; }
    LONGLONG GetInputTotal() const { return m_inputTotal; }
    LONGLONG GetOutputTotal() const { return m_outputTotal; }

private:
    HRESULT TaskAllocator(IMalloc** malloc);
    // The buffers made for blocks of frames.
    HRESULT Reserve(size_t frames);
    // Grows *buffer to at least need values (capacity rounded to a multiple of 4, plus extra).
    HRESULT Grow(double** buffer, DWORD* capacity, size_t need, DWORD extra, bool zeroFirst);

    WAVEFORMATEX m_sourceFormat{};
    WAVEFORMATEX m_outputFormat{};
    DWORD m_outputRate = 0;
    double m_ratio = 1.0;
    LONG m_phases = 0;
    LONG m_taps = 0;
    double m_scale = 1.0;
    double* m_input = nullptr;
    DWORD m_inputCapacity = 0;
    double* m_output = nullptr;
    DWORD m_outputCapacity = 0;
    double* m_table = nullptr;
    // The same weights phase by phase (m_taps of them each, in tap order): one output frame reads
    // one run of them instead of a value every 1024.
    double* m_phaseTable = nullptr;
    LONG m_tableLength = 0;
    LONG m_tableCentre = 0;
    LONG m_halfTaps = 0;
    LONG m_consumed = 0;
    LONG m_spare = 0;
    // 64-bit: a long export passes 2^31 frames.
    LONGLONG m_inputTotal = 0;
    LONGLONG m_outputTotal = 0;
    bool m_sourceIsFloat = false;
    IMalloc* m_malloc;
};
