/*
 * Creates and frees a device's stream handle and answers questions about its buffers and position,
 * passing the work to the core behind m_driver. A handle lives from CreateHandle until
 * ReleaseHandle or the destructor; without one the queries return an error or zero.
 */
#include "audio/engine/WaveDev.h"

#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/drivers/Core32.h"

CWaveDev::~CWaveDev() { ReleaseHandle(); }

CWaveCore* CWaveDev::Core() const { return m_driver ? m_driver->Core() : nullptr; }

HRESULT CWaveDev::CreateHandle(LONG buffers, LONG spareBuffers, LONG bytes) {
    if (bytes < 1 || buffers < 1 || spareBuffers < 0) return EngineFail(E_INVALIDARG);
    // An existing handle is kept whatever its size, so new counts or bytes take effect only after
    // ReleaseHandle.
    if (m_handle) return S_OK;
    CWaveCore* core = Core();
    if (!core) return EngineFail(E_UNEXPECTED);
    m_handle = core->CreateStreamHandle(buffers + spareBuffers, buffers, bytes);
    return m_handle ? S_OK : EngineFail(E_OUTOFMEMORY);
}

void CWaveDev::ReleaseHandle() {
    if (!m_handle) return;
    if (CWaveCore* core = Core())
        core->DestroyStreamHandle(m_handle);
    else
        FreeStreamHandleBlocks(m_handle);
    m_handle = nullptr;
}

HRESULT CWaveDev::IsBufferBusy(LONG k) const {
    if (!m_handle) return E_FAIL;
    CWaveCore* core = Core();
    return core ? core->IsBufferBusy(m_handle, k) : E_UNEXPECTED;
}

HRESULT CWaveDev::IsBufferOutOfQueue(LONG k) const {
    if (!m_handle) return E_FAIL;
    if (!m_driver || m_driver->Model() != kDriverModelMME) return E_UNEXPECTED;
    if (k < 0 || k >= m_handle->bufferCount) return E_INVALIDARG;
    // Gives 1 once the header has left the queue and 0 while it is in it. The acquire load keeps
    // later reads of the buffer from moving ahead of this check.
    return (__atomic_load_n(&m_handle->headers[k].dwFlags, __ATOMIC_ACQUIRE) & WHDR_INQUEUE) ? 0 : 1;
}

LONG CWaveDev::GetBufferBytes(LONG k) const {
    if (!m_handle || k < 0 || k >= m_handle->bufferCount) return 0;
    return LONG(m_handle->headers[k].dwBytesRecorded);
}

BOOL CWaveOutDev::IsEnabled() const {
    return (m_config && m_config->m_alwaysOpenAllDevices) || m_enabled;
}

DWORD CWaveOutDev::GetDevicePosition() {
    CWaveCore* core = Core();
    return core && m_handle ? core->GetOutputPosition(m_handle) : 0;
}

DWORD CWaveInDev::GetDevicePosition() {
    CWaveCore* core = Core();
    return core && m_handle ? core->GetInputPosition(m_handle) : 0;
}
