// A new audio file that offline processing writes: it lives under a temporary name until the run
// that made it finishes it, and is deleted when it goes without being finished, so a failed or
// cancelled run never leaves a partial file, nor writes over a file that is there.
#pragma once

#include <string>

#include "audio/files/Interfaces.h"
#include "platform/win/Types.h"

class CAudFxOutputFile {
public:
    CAudFxOutputFile() = default;
    ~CAudFxOutputFile() { Discard(); }
    CAudFxOutputFile(const CAudFxOutputFile&) = delete;
    CAudFxOutputFile& operator=(const CAudFxOutputFile&) = delete;

    // Creates the file for length frames of format (the length only sizes what is reserved).
    // 0x8CA00103 when path exists, 0x8CA00106 when it cannot be made; both in the engine's
    // last error.
    HRESULT Create(IFileSys* fileSys, LPCWSTR path, const WAVEFORMATEX& format, LONG length);
    // All frames or 0x8CA00106 (in the engine's last error).
    HRESULT Write(const void* frames, LONG count);
    // Closes the file (completing its header) and gives it its name.
    HRESULT Finish();
    // Deletes the file when it is not finished; a finished one is deleted only with removeFinished.
    void Discard(bool removeFinished = false);
    // A finished file now belongs to others: nothing here deletes it any more.
    void Forget() {
        if (m_finished) m_fileSys = nullptr;
    }
    // At the end of a run: a kept file is handed on (Forget), any other deleted, finished or not.
    void Settle(bool keep) {
        if (keep) Forget();
        else Discard(true);
    }

    BOOL IsOpen() const { return m_file != nullptr; }
    BOOL IsFinished() const { return m_finished; }
    LONG GetFrames() const { return m_frames; }
    const WAVEFORMATEX& GetFormat() const { return m_format; }
    const std::u16string& GetPath() const { return m_path; }

private:
    IFileSys* m_fileSys = nullptr;
    IFile* m_file = nullptr;
    std::u16string m_path;
    std::u16string m_temporary;
    WAVEFORMATEX m_format{};
    LONG m_frames = 0;
    BOOL m_finished = FALSE;
};
