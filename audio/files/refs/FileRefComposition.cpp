#include "audio/files/refs/FileRefComposition.h"

#include <new>

CFileRefComposition::CFileRefComposition(IFileSys& fileSys, IWaveDev* engine, const FileRefSettings& settings,
                                         IUnclosedFileHandler* unclosed) {
    Attach(fileSys, engine, settings, unclosed);
}

CFileRefComposition::~CFileRefComposition() { Detach(); }

HRESULT CFileRefComposition::Attach(IFileSys& fileSys, IWaveDev* engine, const FileRefSettings& settings,
                                    IUnclosedFileHandler* unclosed) {
    if (m_table) return E_FAIL;
    m_engine = engine;
    m_table.reset(new (std::nothrow) CFileRefTable(fileSys, *this, settings, unclosed));
    if (!m_table) m_engine = nullptr;
    return m_table ? S_OK : E_OUTOFMEMORY;
}

// The table's shut-down stops the build worker, which asks IsEngineBusy until then.
// References a clip still holds keep their table (and the file system) until their last release.
void CFileRefComposition::Detach() {
    if (m_table && !m_table->Orphan()) (void)m_table.release();
    m_table.reset();
    m_engine = nullptr;
}

BOOL CFileRefComposition::IsEngineBusy() { return m_engine && m_engine->IsStreaming() ? TRUE : FALSE; }

HRESULT CFileRefComposition::ReopenAll() {
    HRESULT first = S_OK;
    for (CFileRef* ref = m_table ? m_table->Head() : nullptr; ref; ref = ref->Next()) {
        const HRESULT hr = ref->Reopen();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}
