/*
 * Writes one output file under a temporary name and gives it its real name once closing has
 * completed the header. Create opens the file and writes the header, Write appends and counts
 * frames, and Finish closes and renames, after which Write is refused. Discard goes by m_file,
 * m_finished and m_fileSys to choose which name to delete, if any.
 */
#include "audio/dxframework/offline/AudFxOutput.h"

#include "audio/engine/EngineError.h"

HRESULT CAudFxOutputFile::Create(IFileSys* fileSys, LPCWSTR path, const WAVEFORMATEX& format, LONG length) {
    Discard();
    if (!fileSys || !path || !*path) return EngineFail(E_INVALIDARG);
    if (fileSys->FileExists(path)) return EngineFail(AUDERR_FILE_103);
    m_fileSys = fileSys;
    m_path = path;
    m_temporary = m_path + kPartialFileSuffix;
    m_format = format;
    m_format.cbSize = 0;
    m_frames = 0;
    m_finished = FALSE;
    IFile* file = nullptr;
    if (FAILED(fileSys->OpenFile(m_temporary.c_str(), AUDFILE_CREATE, format.nBlockAlign, length > 0 ? length : 1, &file)) ||
        !file) {
        if (file) file->Release();
        // A failed create may still have left the name behind.
        fileSys->DeleteFile(m_temporary.c_str());
        m_fileSys = nullptr;
        return EngineFail(AUDERR_FILE_106);
    }
    m_file = file;
    if (FAILED(m_file->WriteHeader(&m_format))) {
        Discard();
        return EngineFail(AUDERR_FILE_106);
    }
    return S_OK;
}

HRESULT CAudFxOutputFile::Write(const void* frames, LONG count) {
    if (!m_file || m_finished) return EngineFail(E_UNEXPECTED);
    if (count <= 0) return S_OK;
    // A short write is a failure and is not counted in m_frames.
    if (m_file->Write(frames, count) != count) return EngineFail(AUDERR_FILE_106);
    m_frames += count;
    return S_OK;
}

HRESULT CAudFxOutputFile::Finish() {
    if (!m_file || m_finished) return EngineFail(E_UNEXPECTED);
    // Closing completes the header; a file whose header cannot be completed is not kept.
    const HRESULT closed = m_file->Close();
    // The file is let go before the rename or the delete, which work on its name.
    m_file->Release();
    m_file = nullptr;
    if (FAILED(closed) || FAILED(m_fileSys->RenameFile(m_temporary.c_str(), m_path.c_str()))) {
        m_fileSys->DeleteFile(m_temporary.c_str());
        // Without a file system a later Discard has nothing left to delete.
        m_fileSys = nullptr;
        return EngineFail(AUDERR_FILE_106);
    }
    m_finished = TRUE;
    return S_OK;
}

void CAudFxOutputFile::Discard(bool removeFinished) {
    if (m_file) {
        m_file->Release();
        m_file = nullptr;
    }
    if (m_fileSys) {
        if (!m_finished) m_fileSys->DeleteFile(m_temporary.c_str());
        else if (removeFinished) m_fileSys->DeleteFile(m_path.c_str());
    }
    // A finished file that is kept also keeps m_fileSys, so a later Discard(true) can still delete
    // it.
    if (!m_finished || removeFinished) m_fileSys = nullptr;
    if (removeFinished) m_finished = FALSE;
}
