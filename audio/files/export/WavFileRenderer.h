// The export renderer of kind 2: the mixdown as RIFF WAVE files (one, or one mono file per
// channel), optionally with a Broadcast Wave record; and the maker of the export renderers that
// the topology manager is handed.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/files/BroadcastWave.h"
#include "audio/files/export/BaseAudioFileRenderer.h"

struct IFile;

// The option object embedded in its renderer: Release never lets the count fall below 1.
class CWavFileRendererProps : public IWavFileRendererProps {
public:
    CWavFileRendererProps() = default;
    CWavFileRendererProps(const CWavFileRendererProps&) = delete;
    CWavFileRendererProps& operator=(const CWavFileRendererProps&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetBroadcastWave(CBroadcastWave* out) override;
    STDMETHODIMP SetBroadcastWave(const CBroadcastWave* record) override;

    const CBroadcastWave* Record() const { return m_record.get(); }

private:
    std::atomic<ULONG> m_refs{0};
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

// Kinds 2 (WAV) and 4 (Windows Media: E_ACCESSDENIED without its layer) are built; 3 (MP3) answers
// E_NOTIMPL, logged once, until it is.
class CExportRendererFactory : public IFileRendererFactory {
public:
    explicit CExportRendererFactory(const ExportRendererServices& services) : m_services(services) {}
    HRESULT CreateFileRenderer(LONG type, IGraphFileRenderer** renderer) override;

private:
    ExportRendererServices m_services;
};
