// The audio engine's services as the program composes them from what is built: the engine's own
// device set and audio thread, the pooled media-sample allocator and the file system over the
// given wave-file factory, the graph's mix scheduler and the recorder writing wave files. The other neighbours are the engine's absent ones; the graph factory
// is the caller's (none: no documents can be made).
#pragma once

#include <memory>

#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineServices.h"
#include "audio/files/Interfaces.h"
#include "audio/files/WaveFileIo.h"

class CRenderGate;
class CCompositionRecordParts;

class CEngineComposition final : public IEngineNeighbours {
public:
    // output: the graph's output the audio thread pulls (null: nothing to render). files must
    // outlive the composition. *hr: S_OK, or why the audio thread could not be made.
    // recordFiles: how record files are made (null: the recorder is absent). asioHost: the
    // installed ASIO drivers (null: that driver model is absent); it must outlive the composition.
    // set: the device set the engine drives; it must outlive the composition. renderGate: where
    // the open publishes the render engine for this composition's parts (its hosts, scrub and
    // record notices) and the opener's readers; it must outlive the composition (null: they find
    // none).
    CEngineComposition(CWaveDevSet& set, IAudioOutputPull* output, IWaveFileFactory& files, HRESULT* hr,
                       const WaveFileServices* recordFiles = nullptr,
                       talvo::asio::AsioHost* asioHost = nullptr, CRenderGate* renderGate = nullptr);
    ~CEngineComposition();
    CEngineComposition(const CEngineComposition&) = delete;
    CEngineComposition& operator=(const CEngineComposition&) = delete;

    // The record for OpenAudioEngine; the composition must outlive the open engine.
    EngineServices Services(IRenderGraphFactory* graphs, HMODULE resourceModule, LPCWSTR audIniPath);
    CEngineDeviceStack& Devices() { return *m_devices; }

    HRESULT CreateAllocator(const char* name, IEngineSampleAllocator** allocator) override;
    HRESULT CreateMixScheduler(IEngineMixScheduler** scheduler) override;
    HRESULT GetReferenceClock(IUnknown** clock) override;
    HRESULT CreateAutomationDoc(IUnknown* share, AutomationCollections* out) override;
    HRESULT CreateTimeStretch(IUnknown** object) override;
    HRESULT CreateVideo(CAudDocument* document, IUnknown** video) override;
    HRESULT CreateFileSys(IUnknown* outer, CAudConfig* settings, IUnknown** fileSys) override;
    void DestroyFileSys(IUnknown* fileSys) override;
    HRESULT GetDataFolder(IUnknown* fileSys, LPWSTR buffer, LONG length) override;
    HRESULT CreateRecorder(IEngineRecorder** recorder) override;

private:
    CWaveDevSet& m_set;
    IWaveFileFactory& m_files;
    IEngineNeighbours* m_absent;
    CRenderGate* m_renderGate;
    std::unique_ptr<CEngineDeviceStack> m_devices;
    std::unique_ptr<CCompositionRecordParts> m_record;
};
