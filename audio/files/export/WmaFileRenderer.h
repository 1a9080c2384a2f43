// The export renderer of kind 4: the mixdown as Windows Media audio files, one writer of the
// Windows Media layer per file, with a one-stream profile built from the format the user chose
// among those the codecs offer for the export format, and queued header attributes.
#pragma once

#include <atomic>
#include <vector>

#include "audio/files/export/BaseAudioFileRenderer.h"
#include "platform/wm/WMFormat.h"

class CWmaFileRenderer;

extern const IID IID_IWMPFileRenderProps;

// One codec with the indexes of its formats that suit the export format.
struct WmaFormatChoice {
    DWORD codec = 0;
    std::vector<DWORD> formats;
};

struct IWMPFileRenderProps : public IUnknown {
    STDMETHOD(GetFormatChoices)(std::vector<WmaFormatChoice>* choices, BOOL variableBitrate) PURE;
    STDMETHOD(SelectFormat)(DWORD codec, DWORD format, BOOL variableBitrate) PURE;
    // E_FAIL when there is none.
    STDMETHOD(GetProfileManager)(IWMProfileManager** manager) PURE;
    // S_FALSE and nothing queued for an empty value.
    STDMETHOD(SetAttribute)(LPCWSTR name, LPCWSTR value, WMT_ATTR_DATATYPE type) PURE;
};

// A queued header attribute.
struct WmaAttribute {
    WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
    BYTE value[8192] = {};
    WCHAR name[128] = {};
    WORD length = 0;  // bytes of value
};

// The longest text value kept: its characters and terminator fill the value bytes exactly.
constexpr size_t kWmaAttributeMaxChars = 4095;

class CWmaFileRendererProps final : public IWMPFileRenderProps {
public:
    explicit CWmaFileRendererProps(CWmaFileRenderer* renderer) : m_renderer(renderer) {}
    ~CWmaFileRendererProps();
    CWmaFileRendererProps(const CWmaFileRendererProps&) = delete;
    CWmaFileRendererProps& operator=(const CWmaFileRendererProps&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetFormatChoices(std::vector<WmaFormatChoice>* choices, BOOL variableBitrate) override;
    STDMETHODIMP SelectFormat(DWORD codec, DWORD format, BOOL variableBitrate) override;
    STDMETHODIMP GetProfileManager(IWMProfileManager** manager) override;
    STDMETHODIMP SetAttribute(LPCWSTR name, LPCWSTR value, WMT_ATTR_DATATYPE type) override;

    HRESULT Init(const WindowsMediaRuntime& runtime);
    IWMProfile* Profile() const { return m_profile; }
    const std::vector<WmaAttribute>& Attributes() const { return m_attributes; }

private:
    HRESULT SetEnumeration(DWORD codec, BOOL variableBitrate);

    std::atomic<ULONG> m_refs{0};
    IWMProfile* m_profile = nullptr;
    IWMProfileManager* m_manager = nullptr;
    IWMCodecInfo3* m_codecs = nullptr;
    std::vector<WmaAttribute> m_attributes;
    CWmaFileRenderer* m_renderer;
};

class CWmaFileRenderer : public CBaseAudioFileRenderer {
public:
    explicit CWmaFileRenderer(const ExportRendererServices& services);
    ~CWmaFileRenderer() override;

    // E_ACCESSDENIED without the Windows Media layer.
    static HRESULT Create(const ExportRendererServices& services, IGraphFileRenderer** renderer);

    LONG GetRendererType() override { return 4; }
    HRESULT GetProperties(IUnknown** properties) override;
    HRESULT Pause() override;

protected:
    HRESULT OpenFiles() override;
    HRESULT CloseFiles() override;
    HRESULT IsFileClosed(LONG index) override;
    HRESULT WriteFrames(LONG index, const void* data, LONG* frames) override;
    LPCWSTR DefaultExtension() const override { return u"wma"; }

private:
    friend class CWmaFileRendererProps;
    const WindowsMediaRuntime* m_runtime = nullptr;
    std::vector<IWMWriter*> m_writers;
    CWmaFileRendererProps m_props{this};
};
