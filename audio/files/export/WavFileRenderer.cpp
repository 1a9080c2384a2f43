/*
 * Writes the mixdown to RIFF WAVE files and makes export renderers by kind. OpenFiles creates one
 * CRiffWaveFile per output file, in index order, and writes its header; WriteFrames appends to the
 * file at the same index, and CloseFiles closes and releases the whole list. The option object
 * lives inside the renderer and holds the optional Broadcast Wave record, which OpenFiles reads,
 * so it has to be set before the files are opened.
 */
#include "audio/files/export/WavFileRenderer.h"

#include <new>

#include "audio/engine/EngineError.h"
#include "audio/files/WaveFile.h"
#include "audio/files/export/WmaFileRenderer.h"
#include "foundation/DebugLog.h"

DEFINE_GUID_VALUE(IID_IWavFileRendererProps, 0x6EE8A966, 0x7EB8, 0x4670, 0xB2, 0x5E, 0x0E, 0x51, 0xA0, 0xA6, 0x58, 0xA6);

namespace {
std::atomic<bool> g_noMp3Logged{false};
}  // namespace

// ---- Option object -------------------------------------------------------------------------------

STDMETHODIMP CWavFileRendererProps::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWavFileRendererProps) {
        *object = static_cast<IWavFileRendererProps*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CWavFileRendererProps::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CWavFileRendererProps::Release() {
    // A count of 2 drops to 1 and returns 1; at 1 the loop is not entered. A failed exchange
    // reloads count, so the test runs again on the fresh value.
    ULONG count = m_refs.load();
    // The renderer's own reference is never given up: the object dies with its renderer.
    while (count >= 2) {
        if (m_refs.compare_exchange_weak(count, count - 1)) return count - 1;
    }
    return count;
}

STDMETHODIMP CWavFileRendererProps::GetBroadcastWave(CBroadcastWave* out) {
    if (!out) return E_INVALIDARG;
    if (!m_record) return E_ACCESSDENIED;
    *out = *m_record;
    return S_OK;
}

STDMETHODIMP CWavFileRendererProps::SetBroadcastWave(const CBroadcastWave* record) {
    // The old record goes first: null therefore clears it, and if the copy cannot be allocated no
    // record is left.
    m_record.reset();
    if (!record) return S_OK;
    m_record.reset(new (std::nothrow) CBroadcastWave(*record));
    return m_record ? S_OK : E_OUTOFMEMORY;
}

// ---- Renderer ------------------------------------------------------------------------------------

CWavFileRenderer::CWavFileRenderer(const ExportRendererServices& services) : CBaseAudioFileRenderer(services) {
    // The count starts at 0; this is the renderer's own reference, below which Release does not
    // go.
    m_props.AddRef();
}

CWavFileRenderer::~CWavFileRenderer() {
    // Done here and not left to the base: once the base destructor runs, virtual calls no longer
    // reach this class's CloseFiles.
    Reset(FALSE);
    (void)CloseFiles();
}

HRESULT CWavFileRenderer::GetProperties(IUnknown** properties) {
    if (!properties) return EngineFail(E_INVALIDARG);
    m_props.AddRef();
    *properties = static_cast<IWavFileRendererProps*>(&m_props);
    return S_OK;
}

HRESULT CWavFileRenderer::Pause() {
    HRESULT hr = CBaseAudioFileRenderer::Pause();
    if (FAILED(hr)) return hr;
    for (IFile* f : m_files)
        if (!f->IsOpen()) return EngineFail(E_UNEXPECTED);
    return hr;
}

HRESULT CWavFileRenderer::OpenFiles() {
    // Files are appended below, so leftovers would shift the list and index i would no longer mean
    // output file i.
    if (!m_files.empty()) (void)CloseFiles();
    HRESULT hr = S_OK;
    const WAVEFORMATEXTENSIBLE& format = GetFileFormat();
    for (DWORD i = 0; i < GetFileCount() && !InError(); ++i) {
        auto* file = new (std::nothrow) CRiffWaveFile(Services().files);
        if (!file) {
            hr = E_OUTOFMEMORY;
            break;
        }
        // Listed before the steps below can fail, so that CloseFiles finds and releases it.
        m_files.push_back(file);  // the reference it was made with
        CString path;
        if (FAILED(GetWritePath(LONG(i), &path))) {
            hr = E_UNEXPECTED;
            break;
        }
        hr = file->Open(path, AUDFILE_CREATE | AUDFILE_DIRECT, format.Format.nBlockAlign, 0);
        if (SUCCEEDED(hr) && !file->IsOpen()) hr = static_cast<HRESULT>(0x8CA00103);
        if (SUCCEEDED(hr)) hr = file->SetBroadcastWave(m_props.Record());
        if (SUCCEEDED(hr)) hr = file->WriteHeader(&format.Format);
        if (FAILED(hr)) {
            SetFlag(kExportPauseFailed);
            break;
        }
    }
    if (SUCCEEDED(hr)) return S_OK;
    // The base's reset closes and deletes what was made.
    return hr;
}

HRESULT CWavFileRenderer::CloseFiles() {
    for (IFile* f : m_files) {
        // One failed close does not stop the sweep: the flag remembers it and the remaining files
        // are still closed and released.
        if (f->IsOpen() && FAILED(f->Close())) SetFlag(kExportCloseFailed);
        f->Release();
    }
    m_files.clear();
    return (GetFlags() & kExportCloseFailed) ? kExportWriteError : S_OK;
}

HRESULT CWavFileRenderer::IsFileClosed(LONG index) {
    // Of the answers below, 0 (open) and 1 (closed) both pass SUCCEEDED, so a caller has to
    // compare the value.
    if (InError() || index < 0 || DWORD(index) >= GetFileCount()) return E_INVALIDARG;
    if (size_t(index) >= m_files.size()) return 1;  // closed and released, or never opened
    return m_files[size_t(index)]->IsOpen() ? 0 : 1;
}

HRESULT CWavFileRenderer::WriteFrames(LONG index, const void* data, LONG* frames) {
    if (!frames || InError() || index < 0 || DWORD(index) >= GetFileCount()) return E_INVALIDARG;
    if (size_t(index) >= m_files.size()) return E_ACCESSDENIED;
    // *frames is request and result: with 1024 asked and 1000 taken it comes back as 1000, with
    // kExportWriteError.
    const LONG want = *frames;
    *frames = m_files[size_t(index)]->Write(data, want);
    return *frames == want ? S_OK : kExportWriteError;
}

// ---- Maker ---------------------------------------------------------------------------------------

HRESULT CExportRendererFactory::CreateFileRenderer(LONG type, IGraphFileRenderer** renderer) {
    if (!renderer) return EngineFail(E_POINTER);
    *renderer = nullptr;
    switch (type) {
    case 2: {
        auto* r = new (std::nothrow) CWavFileRenderer(m_services);
        if (!r) return EngineFail(E_OUTOFMEMORY);
        *renderer = r;
        return S_OK;
    }
    case 3:
        LogAbsentOnce(g_noMp3Logged, g_audioEngineLog, "MP3 export renderer absent");
        return EngineFail(E_NOTIMPL);
    case 4:
        // Create reports its own failures through EngineFail, so its result is passed on as it is.
        return CWmaFileRenderer::Create(m_services, renderer);
    default:
        return EngineFail(E_NOTIMPL);
    }
}
