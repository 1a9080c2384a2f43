/*
 * Creates source and writer filters for QuickTime and Windows Media files, gives them their file
 * and joins them to a graph, where the caller holds a reference beside the graph's own.
 * RegisterQuickTimeWriterClass publishes the in-process factory that CreateWriter later reaches
 * through CoCreateInstance. File kinds are told by extension lists in the string table.
 * PrepareAudioSourcePin lets the graph render a whole file and then strips it with the GraphUtils
 * functions until one audio output is left open.
 */
#include "video/media/MediaFilters.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>

#include "audio/engine/EngineError.h"
#include "foundation/DebugLog.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/DefaultRenderers.h"
#include "platform/win/Resource.h"
#include "video/media/GraphUtils.h"

namespace {

// Guards g_qtReader, so that threads arriving together create one instance between them.
std::mutex g_qtLock;
IBaseFilter* g_qtReader = nullptr;  // held to the end of the process

// Nothing attaches a log client to these functions, so their traces go to none (a null client
// takes nothing).
template <class... Args>
void Trace(const char* format, Args... args) {
    LogClientPrintf(nullptr, 4, format, args...);
}

// Whether the lower-cased name (at most 260 characters) holds ".ext" for an ext of one of the
// string table's lists.
BOOL NameListed(LPCWSTR name, std::initializer_list<UINT> lists) {
    if (!name) return FALSE;
    std::u16string copy;
    for (size_t i = 0; name[i] && i < 260; ++i) {
        // Only A to Z are lowered, and only in the name: the lists in the string table must hold
        // lower-case extensions to match.
        char16_t c = name[i];
        copy += c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    }
    for (UINT id : lists) {
        WCHAR buffer[256] = {};
        // A list that is absent or empty is passed over and the next one is tried. The buffer
        // takes 255 characters and the terminator; a longer list is cut there.
        if (LoadStringW(AfxGetResourceHandle(), id, buffer, 256) <= 0) continue;
        const std::u16string list = buffer;
        std::u16string extension;
        for (size_t at = 0; at < list.size();) {
            // For the list "abc;de", at = 0 and end = 3 give ".abc", then at = 4 finds no further
            // semicolon, so end becomes the length 6 and gives ".de"; at = 7 ends the loop.
            const size_t end = std::min(list.find(u';', at), list.size());
            extension.assign(1, u'.');
            extension.append(list, at, end - at);
            // The extension may stand anywhere in the name, not only at its end. Empty entries are
            // skipped, since a bare dot would match nearly every file name.
            if (end > at && copy.find(extension) != std::u16string::npos) return TRUE;
            at = end + 1;
        }
    }
    return FALSE;
}

HRESULT CreateFilter(REFCLSID classId, IBaseFilter** filter) {
    *filter = nullptr;
    return CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

// Makes a writer and names its output before any graph sees it. The two texts are printf formats
// that each take the result code. On success the caller receives the one reference from the
// creation.
HRESULT CreateWriter(REFCLSID classId, LPCWSTR output, IBaseFilter** filter, const char* createFailed,
                     const char* initFailed) {
    if (!filter) return E_INVALIDARG;
    IBaseFilter* writer = nullptr;
    HRESULT hr = CreateFilter(classId, &writer);
    if (FAILED(hr)) {
        Trace(createFailed, unsigned(hr));
        return hr;
    }
    IFileSinkFilter* sink = nullptr;
    hr = writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
    // A filter without IFileSinkFilter fails in the same way as a refused file name: the writer is
    // released and the caller gets null.
    if (SUCCEEDED(hr)) {
        hr = sink->SetFileName(output, nullptr);
        sink->Release();
    }
    if (FAILED(hr)) {
        writer->Release();
        *filter = nullptr;
        Trace(initFailed, unsigned(hr));
        return hr;
    }
    *filter = writer;
    return S_OK;
}

// Adds the graph step to CreateWriter. AddFilter takes the graph's own reference, so the one from
// the creation stays with the caller.
HRESULT AddWriter(REFCLSID classId, LPCWSTR output, IGraphBuilder* graph, IBaseFilter** filter, LPCWSTR name,
                  const char* createFailed, const char* initFailed, const char* addFailed) {
    if (!graph || !filter) return E_INVALIDARG;
    HRESULT hr = CreateWriter(classId, output, filter, createFailed, initFailed);
    if (FAILED(hr)) return EngineFail(hr);
    IBaseFilter* writer = *filter;
    hr = graph->AddFilter(writer, name);
    if (FAILED(hr)) {
        // The graph did not take the writer, so this drops its creation reference, and the
        // caller's pointer is cleared to match.
        writer->Release();
        *filter = nullptr;
        Trace(addFailed, unsigned(hr));
        return hr;
    }
    *filter = writer;
    return S_OK;
}

// The QuickTime writer's settings face: the filter holds it, it reaches the filter's writer
// without a reference of its own.
class CQuickTimeWriterFaces final : public IQuickTimeWriterSettings {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IQuickTimeWriterSettings) return E_NOINTERFACE;
        *object = static_cast<IQuickTimeWriterSettings*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    // Fails with E_UNEXPECTED until CreateQuickTimeWriterInstance has set the writer.
    STDMETHODIMP SetEncoderSettings(LPCWSTR settings) override { return m_writer ? m_writer->SetCodecOptions(settings) : E_UNEXPECTED; }

    // Borrowed: valid for as long as the filter that holds this object lives.
    IAviFileWriter* m_writer = nullptr;

private:
    // Private, so that the object can end only through Release and cannot be placed on the stack.
    ~CQuickTimeWriterFaces() = default;
    // Starts at one, the reference of the creator, which CreateQuickTimeWriterInstance gives up
    // once the filter has been made.
    std::atomic<ULONG> m_refs{1};
};

// Joins two objects that need each other: the settings face is made first because the filter takes
// it at creation, and it learns of the writer only afterwards.
HRESULT CreateQuickTimeWriterInstance(REFIID riid, void** object) {
    auto* faces = new (std::nothrow) CQuickTimeWriterFaces;
    if (!faces) return E_OUTOFMEMORY;
    IBaseFilter* filter = nullptr;
    HRESULT hr = CreateMediaFileWriter(kContainerQuickTime, faces, &filter);
    // Ends the creator's reference. From here the filter keeps the face alive, and the face is
    // used below only while filter is still held; if the creation failed, this lets it go.
    faces->Release();
    if (FAILED(hr)) return hr;
    IAviFileWriter* writer = nullptr;
    hr = filter->QueryInterface(IID_IAviFileWriter, reinterpret_cast<void**>(&writer));
    if (SUCCEEDED(hr)) {
        // The filter holds the faces: no reference back.
        faces->m_writer = writer;
        // The pointer stored in the face stays usable without this reference, as the writer
        // belongs to the filter. Keeping it would form a circle in which neither object could be
        // freed.
        writer->Release();
        hr = filter->QueryInterface(riid, object);
    }
    // After a successful query the caller's interface keeps the filter alive; after a failure this
    // release frees the filter together with its face.
    filter->Release();
    return hr;
}

}  // namespace

// Can be called repeatedly and from several threads; the registration is made once. The factory is
// static because COM keeps using it after the function returns, and the cookie is dropped because
// the class is never revoked here.
void RegisterQuickTimeWriterClass() {
    static CStaticClassFactory<&CreateQuickTimeWriterInstance> factory;
    static std::once_flag registered;
    std::call_once(registered, [] {
        DWORD cookie = 0;
        CoRegisterClassObject(CLSID_QuickTimeWriter, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
}

// The numbers are string table ids of extension lists; one match in either list is enough, and a
// null name gives FALSE.
BOOL IsQuickTimeFileName(LPCWSTR name) { return NameListed(name, {17915, 17914}); }

BOOL IsWindowsMediaFileName(LPCWSTR name) { return NameListed(name, {17893, 17403, 17894}); }

HRESULT EnsureQtReader() {
    std::lock_guard<std::mutex> g(g_qtLock);
    if (g_qtReader) return S_OK;
    const HRESULT hr = CreateFilter(CLSID_QuickTimeReader, &g_qtReader);
    if (FAILED(hr)) {
        // The pointer must be null after a failure, so that the next call tries again rather than
        // reporting success.
        g_qtReader = nullptr;
        Trace("Failed to create Fenwirth QtReader filter. QuickTime will not initialize! hr=0x%x\n", unsigned(hr));
    }
    return hr;
}

// Each file gets a reader of its own. The shared one from EnsureQtReader must exist first, but it
// is neither loaded nor handed out.
HRESULT CreateQuickTimeSourceFilter(LPCWSTR name, IBaseFilter** filter) {
    if (!filter || !IsQuickTimeFileName(name)) return E_INVALIDARG;
    HRESULT hr = EnsureQtReader();
    if (FAILED(hr)) return EngineFail(hr);
    IBaseFilter* reader = nullptr;
    hr = CreateFilter(CLSID_QuickTimeReader, &reader);
    if (FAILED(hr)) {
        Trace("Failed to create Fenwirth QtReader filter!  hr=0x%x\n", unsigned(hr));
        return hr;
    }
    IFileSourceFilter* source = nullptr;
    hr = reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
    // The file is loaded before the reader is handed on, so AddQuickTimeSourceFilter never adds a
    // reader without a file to the graph.
    if (SUCCEEDED(hr)) {
        hr = source->Load(name, nullptr);
        source->Release();
    }
    if (FAILED(hr)) {
        reader->Release();
        *filter = nullptr;
        Trace("Failed to Load QuickTime file!  hr=0x%x \n", unsigned(hr));
        return hr;
    }
    Trace("QuickTime File Loaded Successfully! hr=0x%x \n", unsigned(hr));
    *filter = reader;
    return S_OK;
}

HRESULT AddQuickTimeSourceFilter(LPCWSTR name, IGraphBuilder* graph, IBaseFilter** filter) {
    if (!graph || !filter) return E_INVALIDARG;
    IBaseFilter* reader = nullptr;
    HRESULT hr = CreateQuickTimeSourceFilter(name, &reader);
    if (FAILED(hr)) {
        Trace("Couldn't create Fenwirth QuickTime Source filter, trying default!  hr=0x%x\n", unsigned(hr));
        // Every failure above ends here, including a name without a QuickTime extension, and the
        // graph picks a source filter itself. Nothing has to be released first, as reader is still
        // null. The file name also becomes the filter's name in the graph.
        return graph->AddSourceFilter(name, name, filter);
    }
    hr = graph->AddFilter(reader, kQuickTimeSourceName);
    // A reader that loaded but could not be added is a final failure; the graph's default source
    // is not tried.
    if (FAILED(hr)) {
        reader->Release();
        *filter = nullptr;
        Trace("Failed to add Fenwirth QuickTime Source filter to graph!  hr=0x%x\n", unsigned(hr));
        return hr;
    }
    *filter = reader;
    return S_OK;
}

HRESULT AddWindowsMediaSourceFilter(LPCWSTR name, IGraphBuilder* graph, IBaseFilter** filter) {
    if (!graph || !filter || !IsWindowsMediaFileName(name)) return E_INVALIDARG;
    IBaseFilter* reader = nullptr;
    HRESULT hr = CreateFilter(CLSID_WMAsfReader, &reader);
    if (FAILED(hr)) {
        Trace("Failed to create WMAsfReader filter!  hr=0x%x\n", unsigned(hr));
        return hr;
    }
    // Here the reader joins the graph before it loads its file, the reverse of the QuickTime path,
    // so a failed load has to be undone in the graph. The flag tells whether there is anything to
    // remove.
    bool added = false;
    hr = graph->AddFilter(reader, kAsfReaderName);
    if (FAILED(hr)) {
        Trace("Failed to add ASF reader filter to graph!  hr=0x%x\n", unsigned(hr));
    } else {
        added = true;
        IFileSourceFilter* source = nullptr;
        hr = reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
        if (SUCCEEDED(hr)) {
            hr = source->Load(name, nullptr);
            source->Release();
        }
        if (SUCCEEDED(hr)) Trace("WM File Loaded Successfully!  hr=0x%x \n", unsigned(hr));
    }
    if (FAILED(hr)) {
        // A reader that did not load leaves the graph: an empty "ASF Reader" would stay in it.
        if (added) graph->RemoveFilter(reader);
        reader->Release();
        // Cleared so that the assignment below hands out null after a failure. The failing result
        // in hr is kept for the return.
        reader = nullptr;
        Trace("Failed to Load WM file!  hr=0x%x \n", unsigned(hr));
    }
    *filter = reader;
    Trace("Returning From AddWindowsMediaSourceFilter with code hr=0x%x \n", unsigned(hr));
    return hr;
}

// Leaves the engine's last error alone, whereas AddQuickTimeWriterFilter records a failed creation
// there.
HRESULT CreateQuickTimeWriterFilter(LPCWSTR output, IBaseFilter** filter) {
    return CreateWriter(CLSID_QuickTimeWriter, output, filter, "Failed to create QuickTime Writer Filter!  hr=0x%x\n",
                        "Failed to initialize QuickTime Writer!  hr=0x%x \n");
}

HRESULT CreateAsfWriterFilter(LPCWSTR output, IBaseFilter** filter) {
    return CreateWriter(CLSID_WMAsfWriter, output, filter, "Failed to create WM ASF Writer Filter!  hr=0x%x\n",
                        "Failed to initialize WMAsfWriter!  hr=0x%x \n");
}

HRESULT AddQuickTimeWriterFilter(LPCWSTR output, IGraphBuilder* graph, IBaseFilter** filter) {
    return AddWriter(CLSID_QuickTimeWriter, output, graph, filter, kQuickTimeWriterName,
                     "Failed to create QuickTime Writer Filter!  hr=0x%x\n", "Failed to initialize QuickTime Writer!  hr=0x%x \n",
                     "Failed to add QuickTime Writer Filter to graph!  hr=0x%x\n");
}

HRESULT AddAsfWriterFilter(LPCWSTR output, IGraphBuilder* graph, IBaseFilter** filter) {
    return AddWriter(CLSID_WMAsfWriter, output, graph, filter, kAsfWriterName,
                     "Failed to create WM ASF Writer Filter!  hr=0x%x\n", "Failed to initialize WMAsfWriter!  hr=0x%x \n",
                     "Failed to add WM ASF Writer Filter to graph!  hr=0x%x\n");
}

// On success the caller owns a reference to an unconnected audio output, ready to be joined to
// something else. A failure part-way leaves the graph as it stands at that point.
HRESULT PrepareAudioSourcePin(LPCWSTR name, IGraphBuilder* graph, IPin** pin) {
    if (!name || !graph || !pin) return E_INVALIDARG;
    *pin = nullptr;
    HRESULT hr = graph->RenderFile(name, nullptr);
    // These codes are all answered with kMediaNoUsableAudio. The test comes before FAILED because
    // 0x00040258 has its top bit clear and would pass as a success. The cast to unsigned lets the
    // signed result be compared with constants above 0x7FFFFFFF.
    switch (unsigned(hr)) {
        case 0x80040200u:
        case 0x80040248u:
        case 0x00040258u:
        case 0x80040217u:
        case 0x80040111u:
        case 0x80040256u:
            return kMediaNoUsableAudio;
        default:
            break;
    }
    if (FAILED(hr)) return hr;
    IBaseFilter* source = nullptr;
    // Relies on the source filter bearing the file name within the graph.
    hr = graph->FindFilterByName(name, &source);
    if (FAILED(hr)) return hr;
    IBaseFilter* splitter = nullptr;
    // S_FALSE is accepted too: splitter is then the fallback filter of the search, or null when
    // nothing follows the source.
    hr = FindSplitterFilter(source, &splitter);
    source->Release();
    if (FAILED(hr)) return hr;
    IPin* audio = nullptr;
    if (splitter) {
        // Of the splitter's connected outputs only the first audio one keeps its branch, and audio
        // receives that pin with a reference.
        hr = RemoveDownstreamExceptType(graph, MEDIATYPE_Audio, splitter, &audio);
        splitter->Release();
        if (FAILED(hr)) return hr;
    }
    if (audio) {
        // Now the kept branch goes as well, decoder and renderer included, which leaves the pin
        // itself open.
        hr = RemoveDownstream(graph, audio);
        if (FAILED(hr)) {
            audio->Release();
            return hr;
        }
    }
    IBaseFilter* renderer = nullptr;
    // A default audio renderer may remain when no branch removal reached it, for example without a
    // splitter. Not finding one is the normal case and no error.
    if (SUCCEEDED(graph->FindFilterByName(kDefaultAudioRendererName, &renderer)) && renderer) {
        hr = graph->RemoveFilter(renderer);
        renderer->Release();
        if (FAILED(hr)) {
            if (audio) audio->Release();
            return hr;
        }
    }
    // Checked last, so the renderer is removed even when the file has no audio output to offer.
    if (!audio) return kMediaNoUsableAudio;
    *pin = audio;
    return S_OK;
}
