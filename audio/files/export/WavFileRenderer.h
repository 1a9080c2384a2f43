// The export renderer of kind 2: the mixdown as RIFF WAVE files (one, or one mono file per
// channel), optionally with a Broadcast Wave record.
#pragma once

#include <memory>
#include <vector>

#include "audio/files/BroadcastWave.h"
#include "audio/files/export/BaseAudioFileRenderer.h"

struct IFile;

class CWavFileRendererProps : public CEmbeddedRendererProps<IWavFileRendererProps> {
public:
    CWavFileRendererProps() : CEmbeddedRendererProps(IID_IWavFileRendererProps) {}

    STDMETHODIMP GetBroadcastWave(CBroadcastWave* out) override;
    STDMETHODIMP SetBroadcastWave(const CBroadcastWave* record) override;

    const CBroadcastWave* Record() const { return m_record.get(); }

private:
    std::unique_ptr<CBroadcastWave> m_record;
};

class CWavFileRenderer : public CBaseAudioFileRenderer {
public:
    explicit CWavFileRenderer(const ExportRendererServices& services);
    ~CWavFileRenderer() override;

    LONG GetRendererType() override { return 2; }
    HRESULT GetProperties(IUnknown** properties) override;
    HRESULT Pause() override;

protected:
    HRESULT OpenFiles() override;
    HRESULT CloseFiles() override;
    HRESULT IsFileClosed(LONG index) override;
    HRESULT WriteFrames(LONG index, const void* data, LONG* frames) override;
    LPCWSTR DefaultExtension() const override { return u"WAV"; }

private:
    std::vector<IFile*> m_files;  // one reference each
    CWavFileRendererProps m_props;
};
