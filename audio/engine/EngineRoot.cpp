#include "audio/engine/EngineRoot.h"
#include "audio/engine/drivers/KsFilters.h"

#include <atomic>
#include <cfenv>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "audio/engine/AudConfig.h"
#include "audio/engine/Config.h"
#include "audio/engine/Engine.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineParts.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/WaveProfiler.h"
#include "audio/engine/drivers/WaveCore.h"
#include "platform/win/Debug.h"
#include "platform/win/File.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

DEFINE_GUID_VALUE(IID_IFileSysEngine, 0xF7FDEB62, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);

namespace {

// The process-wide engine state, written only by open and close on the main thread.
struct EngineRootState {
    LONG openCount = 0;
    IUnknown* root = nullptr;
    IAudConfig* config = nullptr;
    IUnknown* fileSys = nullptr;
    IWaveDev* waveDev = nullptr;
    void* scratch = nullptr;
    CAudExtension* rootObject = nullptr;
    // Set once the render engine is whole, cleared before it is deleted (one reference). The
    // root's own gate serves its facade and parts; the openers' gates are published into at their
    // open and retired at their close. Every gate is retired before the delete, which then waits
    // for every reference handed out. The list has one entry per open given a gate (any number of
    // openers); only open and close read it, the readers of a gate never do.
    CRenderEngine* renderEngine = nullptr;
    CRenderGate rootGate;
    std::vector<CRenderGate*> openerGates;
    LONGLONG perfFrequency = 0;
    DWORD options[12] = {};
    bool comInitialised = false;
};

EngineRootState g_root;

// The open engine's render engine for the root's own open and close (the thread that deletes it).
CRenderEngine* EngineRootRender() { return g_root.renderEngine; }

// Makes room for one more opener's entry before the open changes anything, so an open that cannot
// list its gate fails whole instead of succeeding with a gate nothing is published to.
bool ReserveOpenerGate(const CRenderGate* gate) {
    if (!gate) return true;
    try {
        g_root.openerGates.reserve(g_root.openerGates.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool IsOpenerGate(const CRenderGate* gate) {
    for (const CRenderGate* listed : g_root.openerGates)
        if (listed == gate) return true;
    return false;
}

// Room was reserved at the open's start: nothing is allocated here. A gate given to several opens
// is published at the first and stays so until its last close.
void PublishToOpener(CRenderGate* gate) {
    if (!gate || !g_root.renderEngine) return;
    const bool listed = IsOpenerGate(gate);
    g_root.openerGates.push_back(gate);
    if (!listed) gate->Publish(g_root.renderEngine);
}

// gate null: every opener's gate (the last close).
void RetireOpener(CRenderGate* gate) {
    auto& gates = g_root.openerGates;
    if (!gate) {
        for (CRenderGate* listed : gates) listed->Retire();
        gates.clear();
        return;
    }
    for (auto it = gates.begin(); it != gates.end(); ++it) {
        if (*it == gate) {
            gates.erase(it);
            if (!IsOpenerGate(gate)) gate->Retire();
            return;
        }
    }
}

int EngineRootResultCode(HRESULT hr) {
    if (SUCCEEDED(hr)) return kAudioOpenOk;
    switch (hr) {
        case AUDERR_NODEVICE: return kAudioOpenNoDevice;
        case E_POINTER:
        case REGDB_E_CLASSNOTREG:
        case CO_E_NOTINITIALIZED: return kAudioOpenMissing;
        case E_NOINTERFACE: return kAudioOpenNoInterface;
        case E_OUTOFMEMORY: return kAudioOpenNoMemory;
        default: return kAudioOpenFailed;
    }
}

}  // namespace

// The parts the settings object calls: the render engine's mix threads and the wave profiler are
// real, the device set's reconfiguration is still the absent one.
struct CAudExtension::RootParts final : public IAudEngineParts {
    RootParts(CWaveDevSet* set, CAudConfig& settings, bool noQuestions)
        : deviceSet(set), aud(settings), absent(settings), unattended(noQuestions) {}
    HRESULT ReconfigureDevices() override { return absent.ReconfigureDevices(); }
    HRESULT EnableMixThreads(BOOL flag) override {
        CRenderEngineRef render(&g_root.rootGate);
        return render ? render->EnableMixThreads(flag) : S_FALSE;
    }
    CAudConfig& GetAudConfig() override { return aud; }
    int ExchangeAudConfig(BOOL save) override { return aud.Exchange(save); }
    int RunWaveProfiler(BOOL ask, HWND parent) override {
        // The automatic run's question would wait for nobody: the run is not made, so nothing
        // is marked profiled and the next attended open asks.
        if (ask && unattended) {
            OutputDebugStringA("wave profiler: not offered in a run that asks nothing, the next attended start asks");
            return 0;
        }
        return deviceSet ? ::RunWaveProfiler(*deviceSet, ask, parent) : 0;
    }
    CWaveDevSet* deviceSet;
    CAudConfig& aud;
    CAbsentEngineParts absent;
    bool unattended;
};

CAudExtension::CAudExtension(const EngineServices& services) : m_services(CompleteEngineServices(services)) {}

CAudExtension::~CAudExtension() {
    m_services.devices->Shutdown();
    // No taker finds the engine from here; those that read it before have added their
    // reference once the gates are retired, and each reference is given back before the engine
    // goes.
    RetireOpener(nullptr);
    g_root.rootGate.Retire();
    CRenderEngine* render = g_root.renderEngine;
    g_root.renderEngine = nullptr;
    if (render) {
        render->Release();
        render->WaitForLastRelease();
    }
    delete render;
    delete m_engine;
    m_engine = nullptr;
    if (m_fileSys) m_services.parts->DestroyFileSys(m_fileSys);
    m_fileSys = nullptr;
    delete m_config;
    m_config = nullptr;
    m_services.audioThread->Stop();
    delete m_parts;
    m_parts = nullptr;
}

HRESULT CAudExtension::CreateInstance(LONG driverMode, const EngineServices& services, IUnknown** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    if (!g_root.rootObject) {
        auto* root = new (std::nothrow) CAudExtension(services);
        if (!root) return EngineFail(E_OUTOFMEMORY);
        g_root.rootObject = root;
        HRESULT hr = root->Initialize(driverMode);
        if (FAILED(hr)) {
            // A root that could not be made whole is taken down again, so a later open starts
            // afresh instead of finding half an engine.
            g_root.rootObject = nullptr;
            root->m_refs = 1;
            root->Release();
            return EngineFail(hr);
        }
    }
    g_root.rootObject->AddRef();
    *out = g_root.rootObject;
    return S_OK;
}

HRESULT CAudExtension::Initialize(LONG driverMode) {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    g_root.perfFrequency = f.QuadPart;
    if (!m_services.audSettings) return EngineFail(E_POINTER);
    m_parts = new (std::nothrow) RootParts(m_services.deviceSet, *m_services.audSettings, m_services.unattended);
    if (!m_parts) return EngineFail(E_OUTOFMEMORY);
    m_config = new (std::nothrow) CConfig(m_services.resourceModule, this, m_parts);
    if (!m_config) return EngineFail(E_OUTOFMEMORY);
    if (m_services.audIniPath) m_config->SetPath(m_services.audIniPath);
    m_config->SetFirstStartPreselection(g_root.options[11] != 0);
    m_driverKind = driverMode == kDriverModeASIO ? kDriverModelASIO
                   : driverMode == kDriverModeKS ? kDriverModelKS
                                                 : kDriverModelMME;
    m_config->Serialize(FALSE);
    HRESULT hr = m_services.parts->CreateFileSys(this, m_services.audSettings, &m_fileSys);
    if (FAILED(hr) || !m_fileSys) return EngineFail(FAILED(hr) ? hr : E_OUTOFMEMORY);
    m_engine = new (std::nothrow) CEngine(this, m_services, &g_root.rootGate, m_config);
    if (!m_engine) return EngineFail(E_OUTOFMEMORY);
    m_engine->SetDriverMode(driverMode);
    CRenderEngine* render = nullptr;
    hr = CRenderEngine::Create(m_services, m_services.audSettings, m_config->m_enableMixThreads != 0,
                               m_config->m_mixThreadCount, &render);
    if (FAILED(hr)) return EngineFail(hr);
    render->SetAsioDriver(m_driverKind == kDriverModelASIO);
    render->SetExtraPluginBuffers(m_config->m_extraPluginBufs);
    render->SetDiskWaitHandle(m_services.audioThread->GetDiskWakeEvent());
    g_root.renderEngine = render;
    g_root.rootGate.Publish(render);
    return S_OK;
}

STDMETHODIMP CAudExtension::QueryInterface(REFIID riid, void** out) {
    if (!out) return EngineFail(E_POINTER);
    if (riid == IID_IUnknown) {
        *out = static_cast<IUnknown*>(this);
    } else if (riid == IID_IAudConfig && m_config) {
        *out = static_cast<IAudConfig*>(m_config);
    } else if (riid == IID_IWaveDev && m_engine) {
        *out = static_cast<IWaveDev*>(m_engine);
    } else if (riid == IID_IFileSysEngine && m_fileSys) {
        *out = m_fileSys;
    } else {
        return EngineFail(E_NOINTERFACE);
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CAudExtension::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CAudExtension::Release() {
    ULONG n = --m_refs;
    if (n == 0) {
        if (g_root.rootObject == this) g_root.rootObject = nullptr;
        delete this;
    }
    return n;
}

// ---- Open and close --------------------------------------------------------------------------

namespace {

HRESULT OpenEngineRoot(LONG driverMode, const EngineServices& services) {
    IUnknown* root = nullptr;
    HRESULT hr = CAudExtension::CreateInstance(driverMode, services, &root);
    if (FAILED(hr)) return EngineFail(hr);
    g_root.root = root;
    if (FAILED(hr = root->QueryInterface(IID_IAudConfig, reinterpret_cast<void**>(&g_root.config)))) return hr;
    if (FAILED(hr = root->QueryInterface(IID_IFileSysEngine, reinterpret_cast<void**>(&g_root.fileSys)))) return hr;
    if (FAILED(hr = root->QueryInterface(IID_IWaveDev, reinterpret_cast<void**>(&g_root.waveDev)))) return hr;
    HRESULT devices = g_root.waveDev->InitDevices();
    if (FAILED(devices) && devices != AUDERR_NODEVICE) return EngineFail(devices);
    WCHAR folder[MAX_PATH] = {};
    EngineServices s = CompleteEngineServices(services);
    if (FAILED(hr = s.parts->GetDataFolder(g_root.fileSys, folder, MAX_PATH))) return EngineFail(hr);
    if (devices == AUDERR_NODEVICE) {
        g_root.waveDev->Release();
        g_root.waveDev = nullptr;
    }
    return devices;
}

void ReleaseEngineRootPointers() {
    if (g_root.config) g_root.config->Release();
    if (g_root.fileSys) g_root.fileSys->Release();
    if (g_root.waveDev) g_root.waveDev->Release();
    if (g_root.root) g_root.root->Release();
    g_root.config = nullptr;
    g_root.fileSys = nullptr;
    g_root.waveDev = nullptr;
    g_root.root = nullptr;
    ::operator delete(g_root.scratch, std::nothrow);
    g_root.scratch = nullptr;
}

}  // namespace

int OpenAudioEngine(int driverMode, const DWORD* options, const EngineServices& given, IAudConfig** settings,
                    IWaveDev** devices) {
    if (settings) *settings = nullptr;
    if (devices) *devices = nullptr;
    const EngineServices services = CompleteEngineServices(given);
    if (!ReserveOpenerGate(services.renderGate)) {
        SetLastEngineErrorWord(E_OUTOFMEMORY);
        return kAudioOpenNoMemory;  // nothing opened: the engine and the other openers as they were
    }
    HRESULT result = S_OK;
    const bool first = g_root.openCount <= 0;
    if (first && !services.audSettings) {
        // An engine given no settings object has nowhere to read AUD.INI into.
        SetLastEngineErrorWord(E_POINTER);
        return kAudioOpenMissing;
    }
    if (first) {
        for (int i = 0; i < 12; ++i) g_root.options[i] = options ? options[i] : 0;
        HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(co)) {
            SetLastEngineErrorWord(co);
            return kAudioOpenFailed;  // the count stays as it was: the next open tries again
        }
        g_root.comInitialised = true;
        ++g_root.openCount;
        std::fenv_t env;
        feholdexcept(&env);  // every floating-point exception masked on this thread
        CAudConfig& aud = *services.audSettings;
        aud.SetModule(services.resourceModule);
        if (services.audIniPath) aud.SetPath(services.audIniPath);
        const int folders = aud.Exchange(FALSE);
        // The silence guard the user chose, handed to the device set once here: the parts it was
        // given to read it on every fill.
        if (services.deviceSet) services.deviceSet->SetSilenceGuard(aud.m_zeroFillMethod, aud.m_zeroFillDB);
        SYSTEM_INFO info{};
        GetSystemInfo(&info);
        g_root.scratch = ::operator new(size_t(info.dwPageSize ? info.dwPageSize : 4096) * 4, std::nothrow);
        if (!g_root.scratch) {
            result = E_OUTOFMEMORY;
        } else {
            result = OpenEngineRoot(driverMode, services);
        }
        SetLastEngineErrorWord(result);
        if (folders == 0 && SUCCEEDED(result)) {
            // A data folder that could neither be made nor chosen is reported, not passed over.
            result = E_FAIL;
            SetLastEngineErrorWord(result);
        }
        DeleteTempFiles(aud.m_pictureDir);
    } else {
        ++g_root.openCount;
        SetLastEngineErrorWord(S_OK);
    }
    if (CRenderEngine* render = EngineRootRender()) {
        HRESULT hr = render->Open();
        if (FAILED(hr)) {
            result = hr;
            SetLastEngineErrorWord(hr);
        }
    }
    const int code = EngineRootResultCode(result);
    if (first && code != kAudioOpenOk && code != kAudioOpenNoDevice) {
        // A failed open leaves the engine closed and the count as it was.
        g_root.openCount = 1;
        CloseAudioEngine();
        SetLastEngineErrorWord(result);
    } else if (code == kAudioOpenOk || code == kAudioOpenNoDevice) {
        if (settings && g_root.config) {
            g_root.config->AddRef();
            *settings = g_root.config;
        }
        if (devices && g_root.waveDev) {
            g_root.waveDev->AddRef();
            *devices = g_root.waveDev;
        }
        PublishToOpener(services.renderGate);
    }
    return code;
}

void CloseAudioEngine(CRenderGate* gate) {
    if (g_root.openCount <= 0) return;
    if (--g_root.openCount != 0) {
        if (gate) RetireOpener(gate);
        return;
    }
    if (CRenderEngine* render = EngineRootRender()) render->Close();
    RetireOpener(nullptr);
    ReleaseEngineRootPointers();
    // Normally the root went with the last reference above; a root whose initialisation failed
    // was taken down by CreateInstance already.
    if (g_root.comInitialised) {
        g_root.comInitialised = false;
        CoUninitialize();
    }
}

LONG GetAudioEngineOpenCount() { return g_root.openCount; }

const CRenderGate* EngineRootRenderGate() { return &g_root.rootGate; }

HRESULT ShowDriverControlPanel(HWND window) {
    if (g_root.config) g_root.config->ShowControlPanel(window);
    return S_OK;
}

bool IsKernelStreamingUsable(CWaveDevSet& devices) { return devices.KsFilterLists().Usable(); }

// ---- Temporary files -------------------------------------------------------------------------

bool IsEngineTempFileName(LPCWSTR name) {
    if (!name) return false;
    std::u16string n(name);
    if (n.size() < 5) return false;
    std::u16string ext = n.substr(n.size() - 4);
    for (auto& c : ext) c = char16_t(std::towlower(wint_t(c)));
    if (ext != u".tmp") return false;
    std::u16string stem = n.substr(0, n.size() - 4);
    for (const char16_t* prefix : {u"WRK", u"MX", u"FX", u"~"}) {
        std::u16string p(prefix);
        if (stem.size() <= p.size() || stem.compare(0, p.size(), p) != 0) continue;
        // The rest is the counter in base 36, lower-case letters.
        bool digits = true;
        for (size_t i = p.size(); i < stem.size(); ++i) {
            char16_t c = stem[i];
            digits = digits && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'));
        }
        if (digits) return true;
    }
    return false;
}

void DeleteTempFiles(LPCWSTR folder) {
    if (!folder || !folder[0]) return;
    std::u16string base(folder);
    if (base.back() != u'\\' && base.back() != u'/') base += u"\\";
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((base + u"*.tmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (IsEngineTempFileName(data.cFileName)) DeleteFileW((base + data.cFileName).c_str());
    } while (FindNextFileW(find, &data));
    FindClose(find);
}
