/*
 * Imports the audio of a media file by decoding it through a filter graph into new wave files and
 * making a clip from each. ImportDecodedAudio builds the graph, connects one file renderer to each
 * source pin that accepts it, names the files, runs the graph while reporting progress, and
 * finally opens the results. Steps that fail throw ImportFailure, which is caught in the same
 * function, so success and failure share one cleanup. That cleanup also decides whether the
 * written files stay or are deleted.
 */
#include "audio/mediagraph/DecodedImport.h"

#include <algorithm>
#include <string>

#include "audio/clips/AudClip.h"
#include "audio/clips/AudFileConverter.h"
#include "audio/engine/EngineError.h"
#include "audio/files/refs/FileRef.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/mediagraph/WaveFileSource.h"
#include "platform/dshow/MediaFileSource.h"
#include "platform/user/Input.h"
#include "platform/win/Resource.h"
#include "platform/wm/WMFormat.h"

namespace {

constexpr LPCWSTR kSourceName = u"Audio File Source";
constexpr LPCWSTR kRendererName = u"OVK Audio File Renderer";

// A step that fails ends the import with its code.
struct ImportFailure {
    HRESULT hr;
};

void Check(HRESULT hr) {
    // Success codes such as S_FALSE pass, which lets Progress report a kept cancel without ending
    // the import.
    if (FAILED(hr)) throw ImportFailure{hr};
}

// Codes that say the file holds nothing that can be decoded to audio.
bool IsUnreadable(HRESULT hr) {
    // The import turns these codes into AUDERR_ENGINE, so the caller sees one error for an
    // undecodable file.
    return hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_UNKNOWN_FILE_TYPE || hr == VFW_E_UNSUPPORTED_STREAM ||
           hr == VFW_E_INVALID_FILE_FORMAT || hr == VFW_E_NOT_FOUND || hr == VFW_E_TYPE_NOT_ACCEPTED ||
           hr == VFW_E_INVALIDMEDIATYPE || hr == VFW_E_NO_ACCEPTABLE_TYPES;
}

std::u16string BaseName(const std::u16string& path) {
    // Only the last extension is removed, so "C:\music\take.1.wav" gives "take.1". A name that
    // starts with its only dot, such as ".wav", is kept whole.
    const size_t slash = path.find_last_of(u"/\\");
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

template <class T>
void ReleaseInterface(T*& p) {
    // The pointer is nulled afterwards, so releasing it again does nothing. The import relies on
    // this for source, which may already be gone when the final cleanup runs.
    if (p) p->Release();
    p = nullptr;
}

// Cancel asked: TRUE when the import goes on as complete with what it has.
HRESULT Progress(const DecodedImportServices& s, LONG done, LONG total, bool* keep) {
    if (!s.progress || s.progress->Report(done, total)) return S_OK;
    // Passing null for keep means that a cancel at this point always aborts. Without a progress
    // object the import runs on uninterrupted.
    if (keep && s.progress->KeepOnCancel()) {
        *keep = true;
        return S_FALSE;
    }
    return E_ABORT;
}

// Whether path's extension is in one of the string table's lists (each "ext;ext").
bool ExtensionListed(const std::u16string& path, std::initializer_list<UINT> lists) {
    const size_t slash = path.find_last_of(u"/\\");
    const size_t dot = path.find_last_of(u'.');
    // A dot before the last slash belongs to a folder name, so "a.b/c" has no extension.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
    auto lower = [](std::u16string t) {
        for (char16_t& c : t)
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        return t;
    };
    const std::u16string ext = lower(path.substr(dot + 1));
    for (UINT id : lists) {
        WCHAR buffer[256] = {};
        // A list that cannot be loaded is passed over and the next one is tried.
        if (LoadStringW(AfxGetResourceHandle(), id, buffer, 256) <= 0) continue;
        const std::u16string list = lower(buffer);
        for (size_t at = 0; at <= list.size();) {
            // For "wma;wmv" the entries span 0 to 3 and 4 to 7, and at = 8 ends the loop. Empty
            // entries are skipped, so a path that ends in a dot matches nothing.
            const size_t end = std::min(list.find(u';', at), list.size());
            if (end > at && list.compare(at, end - at, ext) == 0) return true;
            at = end + 1;
        }
    }
    return false;
}

}  // namespace

HRESULT AddDecodedImportSource(IGraphBuilder* graph, const std::u16string& path, IBaseFilter** source) {
    if (!graph || !source) return E_POINTER;
    *source = nullptr;
    // Windows Media and QuickTime extensions get a dedicated source; for the rest the graph picks
    // one itself. On success the caller owns a reference to the source, which is also in the
    // graph. If adding a dedicated source fails, it is released and the pointer returns to null.
    HRESULT (*maker)(LPCWSTR, IBaseFilter**) = nullptr;
    if (ExtensionListed(path, {17893, 17403, 17894})) maker = &CreateWindowsMediaReaderSource;
    else if (ExtensionListed(path, {17914, 17915})) maker = &CreateQuickTimeSource;
    if (!maker) return graph->AddSourceFilter(path.c_str(), kSourceName, source);
    HRESULT hr = maker(path.c_str(), source);
    if (FAILED(hr)) return hr;
    hr = graph->AddFilter(*source, kSourceName);
    if (FAILED(hr)) {
        (*source)->Release();
        *source = nullptr;
    }
    return hr;
}

namespace {

// GetKeyState reports a key that is down in the high bit; the low bit is the toggle state and is
// masked out.
BOOL ShiftKeyHeld() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace

CEngineImportProgress::CEngineImportProgress(CAudProgressAdvise* sink, BOOL (*shiftHeld)())
    : m_shiftHeld(shiftHeld ? shiftHeld : &ShiftKeyHeld) {
    EngineMessageInitFromResource(m_message, sink, 27051, 1);
}

CEngineImportProgress::~CEngineImportProgress() { EngineMessageShow(m_message); }

BOOL CEngineImportProgress::Report(LONG done, LONG total) { return EngineMessageAsk(m_message, done, total); }

// A later report after a cancel is declined again by the message itself.
BOOL CEngineImportProgress::KeepOnCancel() { return m_shiftHeld(); }

// Builds a wave-file renderer whose format is complete except for the channel count. The caller
// receives one reference, or null in the output if a step fails.
HRESULT CreateImportFileRenderer(const DecodedImportServices& services, WORD bits, BOOL perChannel,
                                 CAudioFileRenderer** renderer) {
    if (!renderer) return EngineFail(E_INVALIDARG);
    *renderer = nullptr;
    CAudioFileRenderer* r = nullptr;
    HRESULT hr = CreateAudioFileRenderer(services.renderers, 2, &r);
    if (FAILED(hr)) return hr;
    if (services.surround) {
        hr = r->SetSurroundConfig(services.surround);
        if (FAILED(hr)) {
            r->Release();
            return hr;
        }
    }
    WAVEFORMATEXTENSIBLE f{};
    // Widths below 32 bits are written as PCM. From 32 bits up the format is extensible with a
    // float subtype, which the renderer filter later reads to choose a float file.
    f.Format.wFormatTag = bits < 32 ? WAVE_FORMAT_PCM : WAVE_FORMAT_EXTENSIBLE;
    // A count of 0 makes SetFormat store the request without configuring the output. The pin's
    // type completes it on connection, including the block size and byte rate that are left at 0
    // here.
    f.Format.nChannels = 0;  // whatever the stream has
    f.Format.nSamplesPerSec = services.rate;
    f.Format.wBitsPerSample = bits;
    if (bits >= 32) {
        f.Format.cbSize = 22;
        f.Samples.wValidBitsPerSample = bits;
        f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
    hr = r->SetFormat(&f.Format, perChannel);
    if (FAILED(hr)) {
        r->Release();
        return hr;
    }
    *renderer = r;
    return S_OK;
}

// Gives each output file its path. With perChannel the renderer must already be connected, since
// the number of files and their speaker labels come from the agreed input format.
HRESULT NameAudioFileRendererFiles(CAudioFileRenderer* renderer, const DecodedImportServices& services,
                                   const std::u16string& base, BOOL perChannel) {
    if (!renderer) return S_FALSE;
    if (!services.names) return EngineFail(E_NOTIMPL);
    if (!perChannel) {
        std::u16string path;
        if (!services.names->MakeAudioFileName(base, &path)) return EngineFail(E_FAIL);
        return renderer->SetFileName(0, path.c_str());
    }
    WAVEFORMATEXTENSIBLE w{};
    HRESULT hr = renderer->GetConnectedFormat(&w);
    if (FAILED(hr)) return EngineFail(hr);
    // Plain formats are taken as left and right. An extensible format with an empty mask starts
    // from front left alone, and its further channels use the alternating rule below.
    DWORD mask = 3;
    if (w.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) mask = w.dwChannelMask ? w.dwChannelMask : 1;
    for (DWORD i = 0; i < w.Format.nChannels; ++i) {
        // The i-th set bit of the mask, lowest first; left and right in turn past its end.
        DWORD speaker = 0;
        for (DWORD bit = 0, seen = 0; bit <= 30; ++bit) {
            if (!(mask & (1u << bit))) continue;
            // With mask 0x3F, i = 3 stops at bit 3 and gives speaker 8. With mask 3, i = 2 finds
            // no bit and falls back to 1, the left.
            if (seen++ == i) {
                speaker = 1u << bit;
                break;
            }
        }
        if (!speaker) speaker = i % 2 == 0 ? 1 : 2;
        CString label;
        // A speaker without a name still gets a label, so each channel's text has a prefix, as in
        // "Left, take".
        if (FAILED(GetSpeakerName(ChannelMaskToSpeaker(speaker, TRUE), &label))) label = i % 2 == 0 ? u"Left" : u"Right";
        const std::u16string text = std::u16string(label.GetString()) + u", " + base;
        std::u16string path;
        if (!services.names->MakeAudioFileName(text, &path)) return EngineFail(E_FAIL);
        hr = renderer->SetFileName(LONG(i), path.c_str());
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT ImportDecodedAudio(const DecodedImportServices& services, LPCWSTR path, std::vector<CAudClip*>* clips,
                           LONG maxPerRenderer, WORD bits, BOOL perChannel, const LONGLONG* stopTime) {
    // Clips are appended to the caller's vector. After a failure the ones already appended stay
    // there, so the caller must deal with them even when an error is returned.
    if (!path || !clips) return EngineFail(E_INVALIDARG);
    IGraphBuilder* graph = nullptr;
    IBaseFilter* source = nullptr;
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
    IMediaEvent* events = nullptr;
    IMediaFilter* filter = nullptr;
    std::vector<CAudioFileRenderer*> renderers;
    HRESULT result = S_OK;
    try {
        bool keep = false;
        Check(Progress(services, 0, 100, nullptr));
        // Wave files are read by the engine's own reader, everything else by the media libraries.
        static const HRESULT waves = RegisterWaveFileSource();
        Check(waves);
        Check(CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
        const std::u16string file(path);
        // A longer name would be cut to another file's.
        if (file.size() > kDecodedImportMaxPath) throw ImportFailure{HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)};
        HRESULT hr = AddDecodedImportSource(graph, file, &source);
        if (FAILED(hr)) throw ImportFailure{IsUnreadable(hr) ? AUDERR_ENGINE : hr};

        IEnumPins* pins = nullptr;
        Check(source->EnumPins(&pins));
        IPin* pin = nullptr;
        // Each source pin gets a renderer of its own. Failing to create or add one ends the
        // import, while a pin that will not connect, such as a video stream, just loses its
        // renderer.
        while (pins->Next(1, &pin, nullptr) == S_OK) {
            CAudioFileRenderer* r = nullptr;
            hr = CreateImportFileRenderer(services, bits, perChannel, &r);
            if (SUCCEEDED(hr)) hr = graph->AddFilter(r, kRendererName);
            if (FAILED(hr)) {
                pin->Release();
                pins->Release();
                if (r) r->Release();
                throw ImportFailure{hr};
            }
            if (SUCCEEDED(graph->Connect(pin, r->GetPin(0)))) {
                renderers.push_back(r);
            } else {
                // The graph holds its own reference, so the filter must leave the graph as well as
                // lose this one. Otherwise an unconnected renderer would remain in the running
                // graph.
                graph->RemoveFilter(r);
                r->Release();
            }
            pin->Release();
        }
        pins->Release();

        if (renderers.empty()) {
            // The file's own default graph may still find its sound.
            CAudioFileRenderer* r = nullptr;
            Check(CreateImportFileRenderer(services, bits, perChannel, &r));
            // The renderer enters the list before anything else can fail, so the final cleanup
            // covers it.
            renderers.push_back(r);
            // The first attempt is taken down completely, and the same graph object is then filled
            // again.
            ReleaseInterface(source);
            Check(DismantleGraph(graph));
            IPin* end = nullptr;
            hr = BuildDefaultAudioGraph(graph, file.c_str(), &end);
            if (SUCCEEDED(hr)) hr = graph->AddFilter(r, kRendererName);
            // The default graph already ends in a decoded audio pin, so it is joined to the
            // renderer directly, with no filters inserted between.
            if (SUCCEEDED(hr)) hr = graph->ConnectDirect(end, r->GetPin(0), nullptr);
            if (end) end->Release();
            if (FAILED(hr)) throw ImportFailure{IsUnreadable(hr) ? AUDERR_ENGINE : hr};
        }

        const std::u16string base = BaseName(file);
        // Naming follows the connections, which per-channel names depend on, and comes before the
        // graph runs.
        for (CAudioFileRenderer* r : renderers) Check(NameAudioFileRendererFiles(r, services, base, perChannel));

        Check(graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
        Check(graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
        Check(graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)));
        Check(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)));
        LONGLONG duration = 0;
        // An unknown duration becomes 0, and progress then stays at 50 percent.
        if (FAILED(seeking->GetDuration(&duration))) duration = 0;
        // As fast as the decoders go.
        Check(filter->SetSyncSource(nullptr));
        if (stopTime) {
            LONGLONG current = 0, stop = *stopTime;
            // If the source cannot seek, the stop time is ignored and the whole file is decoded.
            // Otherwise the stop position replaces the duration, so that progress reaches 100 at
            // the right place.
            if (SUCCEEDED(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                                AM_SEEKING_AbsolutePositioning)))
                duration = stop;
        }

        // A cancel here aborts outright, as there is nothing decoded to keep yet.
        Check(Progress(services, 0, 100, nullptr));
        Check(control->Pause());
        Check(control->Run());
        LONG code = 0;
        for (;;) {
            LONGLONG position = 0;
            for (CAudioFileRenderer* r : renderers) {
                LONGLONG p = 0;
                Check(r->GetPosition(&p));
                // The renderer that is furthest along sets the progress. At 3 seconds of 12 it
                // shows 25 percent, and the cap at 100 covers streams that outlast the reported
                // duration.
                position = std::max(position, p);
            }
            const LONG percent = duration > 0 ? LONG(std::min<LONGLONG>(100, position * 100 / duration)) : 50;
            Check(Progress(services, percent, 100, &keep));
            if (keep) {
                // Keeping what has been decoded is treated as a normal completion, so the
                // shortened files go on to become clips.
                code = EC_COMPLETE;
                break;
            }
            // The wait returns E_ABORT after 100 ms without completion, and the loop then reports
            // progress and looks for a cancel again.
            hr = events->WaitForCompletion(100, &code);
            if (hr != E_ABORT) break;
        }
        // The graph is stopped before the files are counted and opened, also after a kept cancel,
        // when it is still running.
        const HRESULT stopped = control->Stop();
        if (FAILED(stopped)) throw ImportFailure{stopped};
        if (code == EC_ERRORABORT) {
            LONG c = 0;
            LONG_PTR p1 = 0, p2 = 0;
            HRESULT why = E_FAIL;
            // The queue is drained for the reason behind the abort, carried in the event's first
            // parameter; the last such event counts. Reasons that do not mean an unreadable file
            // become E_FAIL.
            while (events->GetEvent(&c, &p1, &p2, 0) == S_OK)
                if (c == EC_ERRORABORT) why = HRESULT(p1);
            throw ImportFailure{IsUnreadable(why) ? AUDERR_ENGINE : E_FAIL};
        }
        if (code != EC_COMPLETE) throw ImportFailure{E_FAIL};
        // After a kept cancel there is no further report, since a declined answer here would abort
        // and throw away the result.
        if (!keep) {
            hr = Progress(services, 1, 1, nullptr);
            Check(hr);
        }

        for (CAudioFileRenderer* r : renderers) {
            LONG count = 0;
            Check(r->GetFileCount(&count));
            for (LONG i = 0; i < count; ++i) {
                CString name;
                Check(r->GetFileName(i, &name));
                // Files beyond the limit are deleted rather than left behind: with a limit of 1
                // and three files, those at index 1 and 2 go.
                if (i >= maxPerRenderer) {
                    if (services.table) services.table->FileSys().DeleteFile(name.GetString());
                    continue;
                }
                CAudClip* clip = CreateAudClip(services.archive);
                if (!clip) throw ImportFailure{E_OUTOFMEMORY};
                clips->push_back(clip);
                if (!services.table) throw ImportFailure{EngineFail(E_NOTIMPL)};
                CFileRef* ref = CFileRef::Open(*services.table, services.document, name.GetString(), FALSE);
                if (!ref || !ref->GetFile()) {
                    if (ref) ref->Release();
                    throw ImportFailure{AUDERR_FILE_103};
                }
                CAudSegment s;
                s.SetFileRef(ref);
                ref->Release();
                s.length = ref->GetFile()->GetLength();
                if (!clip->GetImp() || !clip->GetImp()->InsertSegment(s, 0)) throw ImportFailure{E_FAIL};
                clip->DeleteOverviews();
            }
        }
    } catch (const ImportFailure& f) {
        result = f.hr;
    }
    // The interfaces obtained from the graph are released before it is dismantled. The renderers
    // come last, as the list holds its own references that outlive the graph.
    ReleaseInterface(source);
    ReleaseInterface(control);
    ReleaseInterface(seeking);
    ReleaseInterface(events);
    ReleaseInterface(filter);
    if (graph) DismantleGraph(graph);
    ReleaseInterface(graph);
    for (CAudioFileRenderer* r : renderers) {
        // After a failure the written files are removed; after success they stay, because the new
        // clips refer to them.
        r->Reset(FAILED(result));
        r->Release();
    }
    return FAILED(result) ? EngineFail(result) : result;
}
