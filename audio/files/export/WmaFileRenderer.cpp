/*
 * Encodes the mixdown through the Windows Media writer objects. Create finds the runtime and has
 * the option object fetch the profile manager and codec list; GetFormatChoices then lists fitting
 * formats as codec and format indexes, and SelectFormat turns one such pair into the stored
 * profile. OpenFiles gives that profile and the queued attributes to one writer per output file,
 * so SelectFormat must have succeeded and the attributes must be queued before it runs.
 * WriteFrames copies each block into a sample of the writer at that index, and CloseFiles ends and
 * releases all writers.
 */
#include "audio/files/export/WmaFileRenderer.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "audio/engine/EngineError.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/win/Text.h"

DEFINE_GUID_VALUE(IID_IWMPFileRenderProps, 0x7C0FAB7C, 0x0311, 0x4FC5, 0x9D, 0xC1, 0x82, 0xF9, 0x30, 0x16, 0x2C, 0x99);

namespace {

// Takes the pointer by reference and clears it, so a second call on the same variable does
// nothing.
template <class T>
void ReleaseInterface(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The media type of a stream configuration, in one block the caller frees.
HRESULT ReadMediaType(IWMStreamConfig* config, std::vector<BYTE>* block) {
    IWMMediaProps* props = nullptr;
    HRESULT hr = config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props));
    if (FAILED(hr)) return hr;
    DWORD size = 0;
    // The first call, without a buffer, asks for the size alone; the type is longer than its
    // structure because the format data follows in the same block.
    hr = props->GetMediaType(nullptr, &size);
    // A smaller block could not hold the structure that WaveOf reads from it.
    if (SUCCEEDED(hr) && size < sizeof(WM_MEDIA_TYPE)) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        block->assign(size, 0);
        hr = props->GetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(block->data()), &size);
    }
    props->Release();
    return hr;
}

// The result points to format data that belongs to the block, so it must not be used after the
// block is changed or destroyed. Null means that the type does not describe a wave format or is
// too short for one.
const WAVEFORMATEX* WaveOf(const std::vector<BYTE>& block) {
    const auto* t = reinterpret_cast<const WM_MEDIA_TYPE*>(block.data());
    if (t->formattype != FORMAT_WaveFormatEx || t->cbFormat < WAVEFORMATEX_WIRE_SIZE || !t->pbFormat) return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(t->pbFormat);
}

}  // namespace

// ---- The option object ----------------------------------------------------------------------

CWmaFileRendererProps::~CWmaFileRendererProps() {
    ReleaseInterface(m_profile);
    ReleaseInterface(m_codecs);
    ReleaseInterface(m_manager);
}

STDMETHODIMP CWmaFileRendererProps::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWMPFileRenderProps) {
        *object = static_cast<IWMPFileRenderProps*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CWmaFileRendererProps::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CWmaFileRendererProps::Release() {
    // Embedded in its renderer: the count never falls below 1.
    ULONG n = m_refs.load();
    // A failed exchange reloads n and the test is repeated; after a successful one n still holds
    // the old count. From 3 the count becomes 2 and 2 is returned; at 1 nothing is exchanged and 1
    // is returned.
    while (n > 1 && !m_refs.compare_exchange_weak(n, n - 1)) {
    }
    return n > 1 ? n - 1 : 1;
}

HRESULT CWmaFileRendererProps::Init(const WindowsMediaRuntime& runtime) {
    HRESULT hr = runtime.createProfileManager(&m_manager);
    if (FAILED(hr)) return hr;
    // If this fails m_manager stays set; Create then deletes the renderer, and the destructor of
    // this object releases it.
    return m_manager->QueryInterface(IID_IWMCodecInfo3, reinterpret_cast<void**>(&m_codecs));
}

// These settings filter what the codec lists next, so a format index has a meaning just under the
// settings it was counted with.
HRESULT CWmaFileRendererProps::SetEnumeration(DWORD codec, BOOL variableBitrate) {
    const DWORD passes = 1;
    HRESULT hr = m_codecs->SetCodecEnumerationSetting(MEDIATYPE_Audio, codec, u"_PASSESUSED", WMT_TYPE_DWORD,
                                                      reinterpret_cast<const BYTE*>(&passes), 4);
    if (FAILED(hr)) return hr;
    // Any nonzero value becomes TRUE, since its four bytes are handed over as they lie in memory.
    const BOOL vbr = variableBitrate ? TRUE : FALSE;
    return m_codecs->SetCodecEnumerationSetting(MEDIATYPE_Audio, codec, u"_VBRENABLED", WMT_TYPE_BOOL,
                                                reinterpret_cast<const BYTE*>(&vbr), 4);
}

STDMETHODIMP CWmaFileRendererProps::GetFormatChoices(std::vector<WmaFormatChoice>* choices, BOOL variableBitrate) {
    if (!choices) return E_POINTER;
    if (!m_codecs) return E_FAIL;
    const WAVEFORMATEX& exportFormat = m_renderer->GetFileFormat().Format;
    // A mono export looks for stereo formats: 1 channel becomes 2, while 2 stays 2 and 6 stays 6.
    const WORD target = exportFormat.nChannels == 1 ? 2 : exportFormat.nChannels;
    std::vector<WmaFormatChoice> atRate, above;
    // Codecs are visited in rising order, so a look at the last entry is enough to group them.
    // Formats 3 and 5 of codec 1 give the one entry {1, {3, 5}}, and a codec without a fitting
    // format gets none.
    auto join = [](std::vector<WmaFormatChoice>& group, DWORD codec, DWORD format) {
        if (group.empty() || group.back().codec != codec) group.push_back({codec, {}});
        group.back().formats.push_back(format);
    };
    try {
        DWORD codecs = 0;
        HRESULT hr = m_codecs->GetCodecInfoCount(MEDIATYPE_Audio, &codecs);
        if (FAILED(hr)) return hr;
        for (DWORD codec = 0; codec < codecs; ++codec) {
            hr = SetEnumeration(codec, variableBitrate);
            if (FAILED(hr)) return hr;
            DWORD formats = 0;
            hr = m_codecs->GetCodecFormatCount(MEDIATYPE_Audio, codec, &formats);
            if (FAILED(hr)) return hr;
            for (DWORD format = 0; format < formats; ++format) {
                IWMStreamConfig* config = nullptr;
                hr = m_codecs->GetCodecFormat(MEDIATYPE_Audio, codec, format, &config);
                if (FAILED(hr)) return hr;
                std::vector<BYTE> block;
                hr = ReadMediaType(config, &block);
                config->Release();
                if (FAILED(hr)) return hr;
                const WAVEFORMATEX* w = WaveOf(block);
                if (!w) break;  // the end of this codec's list
                // A format with fewer bits than the export is passed over: a 24-bit export does
                // not get 16-bit formats.
                if (w->nChannels != target || w->wBitsPerSample < exportFormat.wBitsPerSample) continue;
                // For a 44100 Hz export, a 44100 Hz format goes to atRate, one of 48000 Hz to
                // above, and one of 32000 Hz to neither.
                if (w->nSamplesPerSec == exportFormat.nSamplesPerSec) join(atRate, codec, format);
                else if (w->nSamplesPerSec > exportFormat.nSamplesPerSec) join(above, codec, format);
            }
        }
        // Higher rates are offered only when no codec has the export's own.
        if (!atRate.empty()) *choices = std::move(atRate);
        else choices->insert(choices->end(), above.begin(), above.end());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CWmaFileRendererProps::SelectFormat(DWORD codec, DWORD format, BOOL variableBitrate) {
    if (!m_manager || !m_codecs) return E_FAIL;
    // Every export builds its own profile.
    ReleaseInterface(m_profile);
    HRESULT hr = m_manager->CreateEmptyProfile(WMT_VER_9_0, &m_profile);
    if (FAILED(hr)) return hr;
    if (variableBitrate) {
        hr = SetEnumeration(codec, TRUE);
        if (FAILED(hr)) return hr;
    }
    IWMStreamConfig* config = nullptr;
    IWMStreamConfig* fresh = nullptr;
    IWMMediaProps* props = nullptr;
    std::vector<BYTE> block;
    hr = m_codecs->GetCodecFormat(MEDIATYPE_Audio, codec, format, &config);
    if (SUCCEEDED(hr)) hr = ReadMediaType(config, &block);
    // This stream is made just to obtain a number from the profile. The codec's own configuration
    // takes that number over and is the one added; fresh is released unused.
    if (SUCCEEDED(hr)) hr = m_profile->CreateNewStream(reinterpret_cast<WM_MEDIA_TYPE*>(block.data())->majortype, &fresh);
    WORD number = 0;
    if (SUCCEEDED(hr)) hr = fresh->GetStreamNumber(&number);
    if (SUCCEEDED(hr)) hr = config->SetStreamNumber(number);
    if (SUCCEEDED(hr)) hr = config->SetStreamName(u"Audio Stream");
    if (SUCCEEDED(hr)) hr = config->SetConnectionName(u"Audio");
    if (SUCCEEDED(hr)) hr = config->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void**>(&props));
    if (SUCCEEDED(hr)) hr = props->SetMediaType(reinterpret_cast<WM_MEDIA_TYPE*>(block.data()));
    if (SUCCEEDED(hr)) hr = m_profile->AddStream(config);
    // The stream is renamed after its number, so number 1 gives the connection name
    // "CWMPFileRendererProps1".
    if (SUCCEEDED(hr)) {
        char text[64];
        std::snprintf(text, sizeof text, "%s%d", "CWMPFileRendererProps", int(number));
        hr = config->SetConnectionName(Utf8ToUtf16(text).c_str());
    }
    // The profile does not follow later changes to a configuration by itself; without this call it
    // would keep the first connection name.
    if (SUCCEEDED(hr)) hr = m_profile->ReconfigStream(config);
    ReleaseInterface(props);
    ReleaseInterface(fresh);
    ReleaseInterface(config);
    // A half-built profile is dropped, so Profile() gives null and OpenFiles refuses with
    // E_POINTER.
    if (FAILED(hr)) ReleaseInterface(m_profile);
    return hr;
}

STDMETHODIMP CWmaFileRendererProps::GetProfileManager(IWMProfileManager** manager) {
    if (!manager) return E_POINTER;
    *manager = m_manager;
    // The output has already been written, so it is null when E_FAIL is returned. On success the
    // caller owns the reference added below.
    if (!m_manager) return E_FAIL;
    m_manager->AddRef();
    return S_OK;
}

STDMETHODIMP CWmaFileRendererProps::SetAttribute(LPCWSTR name, LPCWSTR value, WMT_ATTR_DATATYPE type) {
    if (!name || !value) return E_POINTER;
    const std::u16string v(value);
    if (v.empty()) return S_FALSE;
    try {
        WmaAttribute a;
        a.type = type;
        if (type == WMT_TYPE_DWORD) {
            // Decimal digits are read up to the first other character: "12abc" gives 12, and a
            // text without leading digits gives 0.
            const DWORD n = DWORD(std::strtoul(Utf16ToUtf8(v).c_str(), nullptr, 10));
            std::memcpy(a.value, &n, 4);
            a.length = 4;
        } else if (type == WMT_TYPE_STRING) {
            // A longer text is cut so that it and its terminator fit the record.
            const size_t chars = std::min(v.size(), kWmaAttributeMaxChars);
            std::memcpy(a.value, v.data(), chars * 2);
            // The length counts the terminator, which is there because value starts zeroed. Five
            // characters give 12 bytes; 5000 are cut to 4095 and give 8192, the whole array.
            a.length = WORD((chars + 1) * 2);
        } else {
            // Types other than DWORD and STRING get the UTF-8 bytes of the text, at most 8192 of
            // them, with no terminator counted.
            const std::string bytes = Utf16ToUtf8(v);
            const size_t n = std::min(bytes.size(), sizeof a.value);
            std::memcpy(a.value, bytes.data(), n);
            a.length = WORD(n);
        }
        const std::u16string n(name);
        // At most 127 characters are copied, so the last of the 128 zeroed places still ends the
        // name.
        std::copy(n.begin(), n.begin() + ptrdiff_t(std::min<size_t>(n.size(), 127)), a.name);
        // Entries are appended without a look at the names before them; a name queued twice is set
        // twice, in that order, on each writer.
        m_attributes.push_back(a);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// ---- The renderer ---------------------------------------------------------------------------

CWmaFileRenderer::CWmaFileRenderer(const ExportRendererServices& services) : CBaseAudioFileRenderer(services) {
    // The renderer's own reference, the one that Release does not give up.
    m_props.AddRef();
}

// Writers are ended here, while the option object and its profile still exist; members are
// destroyed after this body.
CWmaFileRenderer::~CWmaFileRenderer() { (void)CloseFiles(); }

HRESULT CWmaFileRenderer::Create(const ExportRendererServices& services, IGraphFileRenderer** renderer) {
    if (!renderer) return EngineFail(E_POINTER);
    *renderer = nullptr;
    const WindowsMediaRuntime* runtime = GetWindowsMediaRuntime();
    if (!runtime) return EngineFail(E_ACCESSDENIED);
    auto* r = new (std::nothrow) CWmaFileRenderer(services);
    if (!r) return EngineFail(E_OUTOFMEMORY);
    r->m_runtime = runtime;
    // The runtime is stored above because OpenFiles makes its writers through it. Nobody else
    // holds the renderer yet, so a failure here can delete it directly.
    const HRESULT hr = r->m_props.Init(*runtime);
    if (FAILED(hr)) {
        delete r;
        return EngineFail(hr);
    }
    *renderer = r;
    return S_OK;
}

HRESULT CWmaFileRenderer::GetProperties(IUnknown** properties) {
    if (!properties) return EngineFail(E_POINTER);
    *properties = &m_props;
    m_props.AddRef();
    return S_OK;
}

HRESULT CWmaFileRenderer::Pause() {
    HRESULT hr = CBaseAudioFileRenderer::Pause();
    if (FAILED(hr)) return hr;
    // The base can succeed with no writer at hand; such a renderer could not take a block, so the
    // pause fails.
    return m_writers.empty() ? EngineFail(E_UNEXPECTED) : hr;
}

HRESULT CWmaFileRenderer::OpenFiles() {
    if (!m_writers.empty()) (void)CloseFiles();
    const WAVEFORMATEXTENSIBLE& format = GetFileFormat();
    if (format.Format.nChannels == 0) return E_POINTER;
    AM_MEDIA_TYPE input{};
    // One description of the uncompressed input serves all writers and is freed once, after the
    // loop, whether or not the loop succeeded.
    HRESULT hr = SetWaveMediaType(&input, &format.Format);
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < GetFileCount() && !InError() && SUCCEEDED(hr); ++i) {
        IWMWriter* writer = nullptr;
        hr = m_runtime->createWriter(nullptr, &writer);
        if (FAILED(hr)) break;
        // Listed before it is set up, so CloseFiles also releases a writer whose setup fails
        // halfway.
        m_writers.push_back(writer);
        CString path;
        if (FAILED(GetWritePath(LONG(i), &path)) || path.GetLength() == 0 || path.GetLength() > 1024) {
            hr = E_FAIL;
            break;
        }
        hr = writer->SetOutputFilename(path);
        // The profile has to come before the input calls below, because a writer's inputs follow
        // from its profile.
        if (SUCCEEDED(hr)) hr = m_props.Profile() ? writer->SetProfile(m_props.Profile()) : E_POINTER;
        DWORD inputs = 0;
        if (SUCCEEDED(hr)) hr = writer->GetInputCount(&inputs);
        if (SUCCEEDED(hr) && inputs == 0) hr = E_FAIL;
        IWMInputMediaProps* props = nullptr;
        if (SUCCEEDED(hr)) hr = writer->GetInputProps(0, &props);
        if (SUCCEEDED(hr)) hr = props->SetMediaType(&input);
        // The properties object is a copy: the writer takes the new input format when it is handed
        // back here.
        if (SUCCEEDED(hr)) hr = writer->SetInputProps(0, props);
        ReleaseInterface(props);
        IWMHeaderInfo* header = nullptr;
        if (SUCCEEDED(hr)) hr = writer->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void**>(&header));
        for (const WmaAttribute& a : m_props.Attributes()) {
            // Tested before header is used, since it is null if an earlier step failed.
            if (FAILED(hr)) break;
            hr = header->SetAttribute(0, a.name, a.type, a.value, a.length);
        }
        ReleaseInterface(header);
        // Last on purpose: the profile, input format and header attributes have to be in place
        // before writing begins.
        if (SUCCEEDED(hr)) hr = writer->BeginWriting();
    }
    FreeMediaType(input);
    if (FAILED(hr)) SetFlag(kExportPauseFailed);
    return hr;
}

HRESULT CWmaFileRenderer::CloseFiles() {
    for (IWMWriter* w : m_writers) {
        // A writer that never began also fails here, so the failure counts as a write error just
        // while the files are flagged open.
        if (FAILED(w->EndWriting()) && (GetFlags() & kExportFilesOpen)) SetFlag(kExportCloseFailed);
        w->Release();
    }
    m_writers.clear();
    return (GetFlags() & kExportCloseFailed) ? kExportWriteError : S_OK;
}

HRESULT CWmaFileRenderer::IsFileClosed(LONG index) {
    // CloseFiles empties the list, so an index past its end means closed; a negative one gets the
    // same answer.
    return index < 0 || size_t(index) >= m_writers.size() ? 1 : 0;
}

HRESULT CWmaFileRenderer::WriteFrames(LONG index, const void* data, LONG* frames) {
    if (index < 0 || size_t(index) >= m_writers.size()) return E_INVALIDARG;
    if (!data || !frames) return E_POINTER;
    IWMWriter* writer = m_writers[size_t(index)];
    // With 16-bit stereo a frame has 4 bytes, so 1024 frames make 4096.
    const DWORD bytes = DWORD(*frames) * GetFileFormat().Format.nBlockAlign;
    INSSBuffer* sample = nullptr;
    HRESULT hr = writer->AllocateSample(bytes, &sample);
    if (FAILED(hr)) return hr;
    BYTE* buffer = nullptr;
    hr = sample->GetBuffer(&buffer);
    if (SUCCEEDED(hr)) {
        std::memcpy(buffer, data, bytes);
        // The sample was allocated by capacity; this tells the writer how many bytes are filled.
        hr = sample->SetLength(bytes);
    }
    LONGLONG time = 0;
    if (SUCCEEDED(hr)) hr = GetPosition(&time);
    // The block is stamped with the renderer's current position, passed on unscaled. *frames is
    // left as it was: a block is taken whole or the call fails.
    if (SUCCEEDED(hr)) hr = writer->WriteSample(0, QWORD(time), 0, sample);
    sample->Release();
    return hr;
}
