#include "audio/files/EngineComposition.h"

#include <new>

#include "audio/engine/AudConfig.h"
#include "audio/files/DosFileSys.h"
#include "audio/graph/scheduler/MixSchedule.h"
#include "audio/streams/EngineSampleAllocator.h"

CEngineComposition::CEngineComposition(IAudioOutputPull* output, IWaveFileFactory& files, HRESULT* hr,
                                       talvo::asio::AsioHost* asioHost)
    : m_files(files), m_absent(CompleteEngineServices(EngineServices{}).parts) {
    HRESULT made = S_OK;
    m_devices.reset(new (std::nothrow) CEngineDeviceStack(output, &made, asioHost));
    if (!m_devices) made = E_OUTOFMEMORY;
    if (hr) *hr = made;
}

EngineServices CEngineComposition::Services(IRenderGraphFactory* graphs, HMODULE resourceModule, LPCWSTR audIniPath) {
    EngineServices services;
    m_devices->FillServices(services);
    services.graphs = graphs;
    services.parts = this;
    services.resourceModule = resourceModule;
    services.audIniPath = audIniPath;
    return services;
}

HRESULT CEngineComposition::CreateAllocator(const char* name, IEngineSampleAllocator** allocator) {
    return CEngineSampleAllocator::Create(name, allocator);
}

HRESULT CEngineComposition::CreateMixScheduler(IEngineMixScheduler** scheduler) {
    if (!scheduler) return E_POINTER;
    // Its job routines are the project graph's; until a graph hands them in, each answers its
    // absence (logged once) rather than pretending to have rendered.
    // The render engine asks for it only when its settings want mix threads.
    *scheduler = new (std::nothrow) CMixSchedule(MixScheduleServices{});
    return *scheduler ? S_OK : E_OUTOFMEMORY;
}

HRESULT CEngineComposition::GetReferenceClock(IUnknown** clock) { return m_absent->GetReferenceClock(clock); }

HRESULT CEngineComposition::CreateAutomationDoc(IUnknown* share, AutomationCollections* out) {
    return m_absent->CreateAutomationDoc(share, out);
}

HRESULT CEngineComposition::CreateTimeStretch(IUnknown** object) { return m_absent->CreateTimeStretch(object); }

HRESULT CEngineComposition::CreateVideo(CAudDocument* document, IUnknown** video) {
    return m_absent->CreateVideo(document, video);
}

HRESULT CEngineComposition::CreateFileSys(IUnknown* outer, IUnknown** fileSys) {
    if (!fileSys) return E_POINTER;
    auto* made = new (std::nothrow) CDosFileSys(outer, &TheAudConfig(), m_files);
    if (!made) {
        *fileSys = nullptr;
        return E_OUTOFMEMORY;
    }
    *fileSys = static_cast<IFileSys*>(made);
    return S_OK;
}

void CEngineComposition::DestroyFileSys(IUnknown* fileSys) {
    delete static_cast<CDosFileSys*>(static_cast<IFileSys*>(fileSys));
}

HRESULT CEngineComposition::GetDataFolder(IUnknown* fileSys, LPWSTR buffer, LONG length) {
    if (!fileSys) return E_POINTER;
    return static_cast<IFileSys*>(fileSys)->GetDataFolder(buffer, length);
}

HRESULT CEngineComposition::CreateRecorder(IEngineRecorder** recorder) { return m_absent->CreateRecorder(recorder); }
