// The export renderers' faces: the WAV renderer's option object, and what every file renderer is
// made with (the wave file services, the engine's mixing width and dither setting, the naming of
// unnamed files and the making of clips from finished ones).
#pragma once

#include <atomic>

#include "audio/files/WaveFileIo.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"

class CAudEvent;
class CBroadcastWave;

extern const IID IID_IWavFileRendererProps;

struct IWavFileRendererProps : public IUnknown {
    // E_INVALIDARG for null; E_ACCESSDENIED while no record is stored.
    STDMETHOD(GetBroadcastWave)(CBroadcastWave* out) PURE;
    // Null removes the stored record.
    STDMETHOD(SetBroadcastWave)(const CBroadcastWave* record) PURE;
};

// The COM face of a renderer's option object, which lives inside its renderer: the renderer holds
// one reference and Release never lets the count fall below 1, so the object goes with it.
template <class Interface>
class CEmbeddedRendererProps : public Interface {
public:
    explicit CEmbeddedRendererProps(const IID& iid) : m_iid(iid) {}
    CEmbeddedRendererProps(const CEmbeddedRendererProps&) = delete;
    CEmbeddedRendererProps& operator=(const CEmbeddedRendererProps&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == m_iid) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG count = m_refs.load();
        while (count >= 2)
            if (m_refs.compare_exchange_weak(count, count - 1)) return count - 1;
        return count;
    }

private:
    const IID& m_iid;
    std::atomic<ULONG> m_refs{0};
};

// The current audio document's naming of new audio files in its data folder.
struct IExportFileNames {
    // A name that no file has yet, with the prefix and extension (no dot).
    virtual HRESULT MakeUniqueFileName(LPCWSTR prefix, LPCWSTR extension, CString* name) = 0;

protected:
    ~IExportFileNames() = default;
};

// Turns a finished export file into a clip of the current audio document.
struct IExportClipMaker {
    virtual HRESULT CreateClipFromFile(LPCWSTR path, WORD bitsPerSample, CAudEvent** clip) = 0;

protected:
    ~IExportClipMaker() = default;
};

struct ExportRendererServices {
    WaveFileServices files;
    BOOL mix64 = FALSE;         // the engine mixes in 64-bit floats
    LONG ditherAlgorithm = 0;   // "DitherAlgorithm"
    IExportFileNames* names = nullptr;  // absent: every file needs a name from the caller
    IExportClipMaker* clips = nullptr;  // absent: no clip is made from a finished file
};
