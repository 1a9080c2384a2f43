// Reads a loop file: a RIFF WAVE file, with its loop record ("acid") and slice list ("strc")
// when it has them. Header fields are checked before any of them sizes a buffer or a loop.
#pragma once

#include <vector>

#include "platform/mm/Mmio.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Errors.h"
#include "platform/win/Types.h"

class CLoopFileReader {
public:
    struct SliceRecord {
        LONG start;
        LONG length;
    };

    CLoopFileReader() = default;
    CLoopFileReader(const CLoopFileReader&) = delete;
    CLoopFileReader& operator=(const CLoopFileReader&) = delete;
    ~CLoopFileReader() { Close(); }

    // S_OK, or E_FAIL for a file that cannot be read or whose header does not hold together.
    HRESULT Open(const char* path);
    // The same over bytes that outlive the reader.
    HRESULT OpenMemory(const BYTE* bytes, DWORD length);
    void Close();

    const WAVEFORMATEX& Format() const { return m_format; }
    LONG FrameCount() const { return m_frames; }
    HRESULT SeekFrame(LONG frame);
    // Bytes copied, at most those left in "data"; 0 on a failed read.
    LONG Read(void* buffer, LONG bytes);

    bool HasLoopInfo() const { return m_hasLoop; }
    bool Looping() const { return m_looping; }
    bool RootValid() const { return m_rootValid; }
    // 0 for A, 1 for A sharp, ... 3 for C, ... 11 for G sharp.
    LONG RootPitchClass() const { return m_rootClass; }
    DWORD Beats() const { return m_beats; }
    DWORD DivisionExponent() const { return m_exponent; }
    const std::vector<SliceRecord>& Slices() const { return m_slices; }

private:
    HRESULT Walk();
    HRESULT ReadSliceList(const MMCKINFO& strc);
    void SliceEvenly();

    HMMIO m_h = nullptr;
    MMCKINFO m_riff{}, m_data{};
    WAVEFORMATEX m_format{};
    LONG m_frames = 0;
    DWORD m_dataLeft = 0;
    bool m_hasLoop = false, m_looping = false, m_rootValid = false;
    LONG m_rootClass = 0;
    DWORD m_beats = 0;
    DWORD m_exponent = 4;
    std::vector<SliceRecord> m_slices;
};
