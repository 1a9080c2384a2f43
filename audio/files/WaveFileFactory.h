// The wave file factory the engine file system opens its files with: every file is a
// CRiffWaveFile made with the services given here.
#pragma once

#include "audio/files/Interfaces.h"
#include "audio/files/WaveFileIo.h"

class CRiffWaveFileFactory final : public IWaveFileFactory {
public:
    explicit CRiffWaveFileFactory(const WaveFileServices& services) : m_services(services) {}
    HRESULT OpenWaveFile(LPCWSTR name, DWORD mode, DWORD frameBytes, LONG countOrOffset, IFile** file) override;

private:
    WaveFileServices m_services;
};
