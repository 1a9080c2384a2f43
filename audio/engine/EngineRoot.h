// The audio engine root: one reference-counted object per process behind which the settings, the
// file system, the facade, the render engine and the audio thread live; the engine open and close
// that start-up and shut-down call; the interface pointers every other subsystem reaches the
// engine through; the clean-up of the engine's temporary files.
#pragma once

#include "audio/engine/EngineServices.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

class CConfig;
class CEngine;
class CRenderEngine;
class CRenderGate;
class CWaveDevSet;
struct IAudConfig;
struct IWaveDev;

// Result codes of OpenAudioEngine.
enum : int {
    kAudioOpenOk = 0,
    kAudioOpenNoDevice = 3,
    kAudioOpenMissing = 10,
    kAudioOpenNoInterface = 11,
    kAudioOpenFailed = 12,
    kAudioOpenNoMemory = 13,
};

extern const IID IID_IFileSysEngine;  // {F7FDEB62-B94C-11CF-BBF8-00AA00A8658E}

class CAudExtension final : public IUnknown {
public:
    static HRESULT CreateInstance(LONG driverMode, const EngineServices& services, IUnknown** out);

    STDMETHOD(QueryInterface)(REFIID riid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    CConfig* GetConfig() const { return m_config; }
    CEngine* GetEngine() const { return m_engine; }
    IUnknown* GetFileSys() const { return m_fileSys; }
    LONG GetDriverKind() const { return m_driverKind; }

private:
    explicit CAudExtension(const EngineServices& services);
    ~CAudExtension();
    HRESULT Initialize(LONG driverMode);

    ULONG m_refs = 0;
    EngineServices m_services;
    CConfig* m_config = nullptr;
    IUnknown* m_fileSys = nullptr;  // its IUnknown, one reference
    CEngine* m_engine = nullptr;
    struct RootParts;
    RootParts* m_parts = nullptr;
    LONG m_driverKind = 0;
};

// options: the engine options record (12 words; null: all 0). services: the engine's neighbours
// (empty slots get the absent objects). settings (may be null): once the engine is open (0 or 3),
// its settings object with one reference for the caller, which gives it back before its close;
// null otherwise. devices (may be null): likewise its wave device, null while it has no device.
int OpenAudioEngine(int driverMode, const DWORD* options, const EngineServices& services,
                    IAudConfig** settings = nullptr, IWaveDev** devices = nullptr);
// gate: the closing opener's render gate, retired at once where the engine stays open for others
// (a gate given to several opens at the close of its last; the last close retires every opener's).
// Any number of openers may each give a gate; an open that cannot list its gate answers
// kAudioOpenNoMemory and changes nothing.
void CloseAudioEngine(CRenderGate* gate = nullptr);
// The open count (the engine is open while above 0).
LONG GetAudioEngineOpenCount();

// The process's one engine root's own gate (it lives as long as the process), for what the
// process has one of: its reference clock.
const CRenderGate* EngineRootRenderGate();

// Whoever opened an engine answers for its wave device (null while that engine is closed or open
// without a device) and for the gate its render engine is published in (which finds none while
// that engine is closed). Asked on any thread (the audio thread too): no lock, no allocation.
struct IWaveDevOwner {
    virtual IWaveDev* WaveDev() const = 0;
    virtual const CRenderGate* RenderGate() const = 0;

protected:
    ~IWaveDevOwner() = default;
};
// The owner's wave device; null without an owner.
inline IWaveDev* WaveDevOf(const IWaveDevOwner* owner) { return owner ? owner->WaveDev() : nullptr; }
// The owner's render gate; null without an owner (a reference taken through null finds none).
inline const CRenderGate* RenderGateOf(const IWaveDevOwner* owner) { return owner ? owner->RenderGate() : nullptr; }

HRESULT ShowDriverControlPanel(HWND window);
// The kernel-streaming support loads and both of the set's filter lists enumerate (render and
// capture).
bool IsKernelStreamingUsable(CWaveDevSet& devices);

// Deletes the engine's own temporary files in the picture-cache folder: names with the engine's
// temporary prefixes ("~", "MX", "FX", "WRK") and the extension ".tmp". Other files stay.
void DeleteTempFiles(LPCWSTR pictureFolder);
// Whether a file name is one of the engine's temporary files.
bool IsEngineTempFileName(LPCWSTR name);
