#include "audio/files/refs/FileRefComposition.h"

CFileRefComposition::CFileRefComposition(IFileSys& fileSys, IWaveDev* engine, const FileRefSettings& settings,
                                         IUnclosedFileHandler* unclosed)
    : m_engine(engine), m_table(std::make_unique<CFileRefTable>(fileSys, *this, settings, unclosed)) {}

// The table's shut-down stops the build worker, which asks IsEngineBusy until then.
CFileRefComposition::~CFileRefComposition() { m_table.reset(); }

BOOL CFileRefComposition::IsEngineBusy() { return m_engine && m_engine->IsStreaming() ? TRUE : FALSE; }

HRESULT CFileRefComposition::ReopenAll() {
    HRESULT first = S_OK;
    for (CFileRef* ref = m_table->Head(); ref; ref = ref->Next()) {
        const HRESULT hr = ref->Reopen();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}
