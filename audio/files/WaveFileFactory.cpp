/*
 * Creates a wave file object with the factory's services, opens it, and hands it out only once the
 * open has succeeded.
 */
#include "audio/files/WaveFileFactory.h"

#include <new>

#include "audio/engine/EngineError.h"
#include "audio/files/WaveFile.h"

HRESULT CRiffWaveFileFactory::OpenWaveFile(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset,
                                           IFile** file) {
    if (!file) return EngineFail(E_POINTER);
    *file = nullptr;
    CRiffWaveFile* wave = new (std::nothrow) CRiffWaveFile(m_services);
    if (!wave) return EngineFail(E_OUTOFMEMORY);
    HRESULT hr = wave->Open(name, mode, frameBytes, countOrOffset);
    if (FAILED(hr)) {
        // On failure the caller gets no pointer, so the object's reference is given up here.
        wave->Release();
        return EngineFail(hr);
    }
    *file = wave;
    return S_OK;
}
