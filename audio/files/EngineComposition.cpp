/*
 * Assembles the neighbours the audio engine asks for, making some here and passing the rest to the
 * absent set. The constructor builds the device stack and, when record files are given, the parts
 * that recorders share; Services then hands the engine a record pointing back at this object. The
 * engine calls the Create methods through that record, so the composition has to stay alive as
 * long as the engine and its recorders do. Failures come back as an HRESULT.
 */
#include "audio/files/EngineComposition.h"

#include <new>

#include "platform/com/ClassRegistry.h"

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Config.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/ErrorUI.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/TimeStretch.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/record/EngineRecorder.h"
#include "audio/files/RecordDither.h"
#include "audio/files/RecordFileSystem.h"
#include "audio/files/DosFileSys.h"
#include "audio/graph/scheduler/MixSchedule.h"
#include "audio/streams/AudRefClock.h"
#include "audio/streams/EngineSampleAllocator.h"

// What every recorder of the composition shares: the record files, the played document's
// notices and the record inputs of the engine's device set.
class CCompositionRecordParts final : public IRecordNotices, public IRecordDeviceLayout {
public:
    // The files object holds callbacks that capture this object and the device set's settings by
    // pointer. Both have to stay in place while record files are in use, which is why the parts
    // live on the heap under the composition.
    CCompositionRecordParts(CWaveDevSet& devices, const WaveFileServices& services, const CRenderGate* renderGate)
        : renderGate(renderGate), set(devices),
          files(services, std::function<const CAudDocument*()>([this] { return PlayedDocument(); }), nullptr),
          dither(devices.AudSettings().m_ditherAlgorithm) {
        const CAudConfig* settings = &devices.AudSettings();
        files.SetDefaultFolder([settings] { return std::u16string(settings->m_dataDir); });
    }

    void SendNotice(DWORD code) override {
        const CAudDocument* document = PlayedDocument();
        // The notice has two possible receivers, the document's error sink and the device set's
        // host. Either may be missing, and the host is told even when no document is playing.
        if (IErrorUI* sink = document ? document->GetErrorSink() : nullptr) sink->SetError(code, nullptr, nullptr);
        if (set.Host()) set.Host()->SendDocumentNotice(code);
    }
    LONG GetInputDeviceCount() override { return set.GetInputDeviceCount(); }
    LONG GetInputDeviceChannels(LONG device) override { return set.CountRecordInputs(device, nullptr) == 3 ? 2 : 1; }

    // The document the composition's engine plays; null while none is or the engine is closed.
    const CAudDocument* PlayedDocument() const {
        CRenderEngineRef render(renderGate);
        CAudDocument* document = nullptr;
        return render && SUCCEEDED(render->GetDocument(&document)) ? document : nullptr;
    }

    const CRenderGate* renderGate;
    CWaveDevSet& set;
    CWaveRecordFileSystem files;
    CRecordDither dither;
    CTakeSinkPlacer placer;
};

CEngineComposition::CEngineComposition(CWaveDevSet& set, IAudioOutputPull* output, IWaveFileFactory& files,
                                       HRESULT* hr, const WaveFileServices* recordFiles,
                                       talvo::asio::AsioHost* asioHost, CRenderGate* renderGate)
    : m_set(set), m_files(files), m_absent(CompleteEngineServices(EngineServices{}).parts), m_renderGate(renderGate) {
    // The device stack reports its own failure through made, and a failed allocation replaces
    // that. Record parts are tried only after success, so the first error is the one the caller
    // gets.
    HRESULT made = S_OK;
    m_devices.reset(new (std::nothrow) CEngineDeviceStack(set, output, &made, asioHost, renderGate));
    if (!m_devices) made = E_OUTOFMEMORY;
    if (recordFiles && SUCCEEDED(made)) {
        m_record.reset(new (std::nothrow) CCompositionRecordParts(m_set, *recordFiles, renderGate));
        if (!m_record) made = E_OUTOFMEMORY;
    }
    // Callers have to check this before going on: Services and Devices dereference m_devices,
    // which is null after a failed allocation.
    if (hr) *hr = made;
}

// Defaulted here rather than in the header because the unique_ptr to CCompositionRecordParts needs
// the complete type to delete it. Members go in reverse order, so the record parts are destroyed
// before the device stack.
CEngineComposition::~CEngineComposition() = default;

EngineServices CEngineComposition::Services(IRenderGraphFactory* graphs, HMODULE resourceModule, LPCWSTR audIniPath) {
    EngineServices services;
    // The device stack fills the record first, and the fields assigned below then have the last
    // word.
    m_devices->FillServices(services);
    services.graphs = graphs;
    services.parts = this;
    services.resourceModule = resourceModule;
    services.audIniPath = audIniPath;
    services.renderGate = m_renderGate;
    return services;
}

HRESULT CEngineComposition::CreateAllocator(const char* name, IEngineSampleAllocator** allocator) {
    // The pool is sized from the device set's mix width as it is at this call.
    return CEngineSampleAllocator::Create(name, allocator, m_set.MixWidth());
}

HRESULT CEngineComposition::CreateMixScheduler(IEngineMixScheduler** scheduler) {
    if (!scheduler) return E_POINTER;
    // Its job routines are the project graph's; until a graph hands them in, each answers its
    // absence (logged once) rather than pretending to have rendered.
    // The render engine asks for it only when its settings want mix threads.
    *scheduler = new (std::nothrow) CMixSchedule(MixScheduleServices{});
    return *scheduler ? S_OK : E_OUTOFMEMORY;
}

HRESULT CEngineComposition::GetReferenceClock(IUnknown** clock) {
    if (!clock) return E_POINTER;
    *clock = nullptr;
    // The clock is received in a variable of its own type and converted afterwards, so the
    // IUnknown pointer is a proper upcast and the caller's pointer stays null on failure.
    IReferenceClock* made = nullptr;
    HRESULT hr = GetEngineReferenceClock(&made);
    if (FAILED(hr)) return hr;
    *clock = made;
    return S_OK;
}

HRESULT CEngineComposition::CreateAutomationDoc(IUnknown* share, AutomationCollections* out) {
    return m_absent->CreateAutomationDoc(share, out);
}

// The time-stretch plug-in through the class registry (its server registers itself from beside
// the program), with the high-quality engine offered among its algorithms.
HRESULT CEngineComposition::CreateTimeStretch(IUnknown** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Made holds the one reference meant for the caller. It is handed over only when every step
    // has succeeded, and each failure after creation releases it.
    IUnknown* made = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_Stretch, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&made));
    if (FAILED(hr)) {
        IUnknown* none = nullptr;
        m_absent->CreateTimeStretch(&none);  // says once that there is none
        // The registry's own error is returned, so the caller learns why creation failed; the
        // absent set is called only for its message.
        return hr;
    }
    ITimeStretch* stretch = nullptr;
    hr = made->QueryInterface(IID_ITimeStretch, reinterpret_cast<void**>(&stretch));
    if (FAILED(hr) || !stretch) {
        made->Release();
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    hr = stretch->put_AlgorithmSet(3);
    // The second interface is needed just for the setting, so it is released before the result is
    // examined and neither path leaks it.
    stretch->Release();
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *object = made;
    return S_OK;
}

HRESULT CEngineComposition::CreateVideo(CAudDocument* document, IUnknown** video) {
    return m_absent->CreateVideo(document, video);
}

HRESULT CEngineComposition::CreateFileSys(IUnknown* outer, CAudConfig* settings, IUnknown** fileSys) {
    if (!fileSys) return E_POINTER;
    // The outer object becomes the owner to which the file system forwards its reference counting.
    // Open files come from the factory given to the constructor.
    auto* made = new (std::nothrow) CDosFileSys(outer, settings, m_files);
    if (!made) {
        *fileSys = nullptr;
        return E_OUTOFMEMORY;
    }
    *fileSys = static_cast<IFileSys*>(made);
    return S_OK;
}

void CEngineComposition::DestroyFileSys(IUnknown* fileSys) {
    // Release never deletes a CDosFileSys, so this is how one made by CreateFileSys ends. The
    // casts retrace the upcasts made there, so no other pointer may be passed; null does nothing.
    delete static_cast<CDosFileSys*>(static_cast<IFileSys*>(fileSys));
}

HRESULT CEngineComposition::GetDataFolder(IUnknown* fileSys, LPWSTR buffer, LONG length) {
    if (!fileSys) return E_POINTER;
    return static_cast<IFileSys*>(fileSys)->GetDataFolder(buffer, length);
}

HRESULT CEngineComposition::CreateRecorder(IEngineRecorder** recorder) {
    // Without record files there are no shared parts, and the absent set decides the answer.
    if (!m_record) return m_absent->CreateRecorder(recorder);
    if (!recorder) return E_POINTER;
    RecorderServices services;
    // These are plain pointers into the shared parts, so every recorder uses the same files,
    // notices and dither objects, and none may outlive the composition.
    services.files = &m_record->files;
    services.notices = m_record.get();
    services.dither = &m_record->dither;
    RecorderSettings settings;
    settings.diskRecBufKb = m_set.AudSettings().m_diskRecBufSize;
    CCompositionRecordParts* parts = m_record.get();
    // The disk buffer size above is read once, at creation. Rate, buffer length, bit depth and DC
    // removal are read from the device set each time this callback runs, so changes made after the
    // recorder was created are picked up.
    auto format = [parts](RecorderSettings* s) {
        const CWaveDevSet& set = parts->set;
        s->sampleRate = set.m_sampleRate;
        s->bufferFrames = set.m_bufferFrames;
        const CConfig* config = set.Config();
        // With no configuration the file gets 16 bits and DC removal stays off.
        s->fileBits = config ? config->m_fileBitDepth : 16;
        s->removeDcOffset = config && config->m_removeDCOffset ? TRUE : FALSE;
        // The shared dither object took its algorithm when the parts were built, so it is brought
        // up to date here as well.
        parts->dither.SetAlgorithm(set.AudSettings().m_ditherAlgorithm);
    };
    *recorder = new (std::nothrow) CEngineRecorder(services, settings, *m_record, &m_record->placer, format);
    return *recorder ? S_OK : E_OUTOFMEMORY;
}
