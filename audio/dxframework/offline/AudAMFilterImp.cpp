/*
 * Runs a plug-in filter over the selected stretch of some tracks faster or slower than real time
 * and puts the result into clips. ProcessSelection chooses between treating every touched clip by
 * itself and treating a stereo mix of the tracks. Both ways build one graph of source, plug-in and
 * renderer, feed it region by region from the calling thread through RunPlugInGraph, and let the
 * renderer write the output to files. Clips are changed only after all audio is written and every
 * replacement is ready. A failure or cancel before that tears the graph down and discards the
 * files.
 */
#include "audio/dxframework/offline/AudAMFilterImp.h"

#include <algorithm>
#include <new>

#include "audio/clips/AudClip.h"
#include "audio/dxframework/offline/AudDataSource.h"
#include "audio/dxframework/offline/PlugInFilters.h"
#include "audio/files/refs/FileRef.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaType.h"

namespace {

// Frees the format block on every way out of a scope. The type starts zeroed, so this also holds
// when filling it in failed.
struct MediaTypeHolder {
    AM_MEDIA_TYPE type{};
    ~MediaTypeHolder() { FreeMediaType(type); }
};

// What a clip takes in once the whole command has succeeded.
struct Splice {
    // Not owned; also the key by which a clip met twice is recognised.
    CAudClip* clip = nullptr;
    // What is read and rebuilt: the clip, or its copy converted to the command's channels.
    const CAudClip* source = nullptr;
    // Frames counted from the clip's own start, with the end exclusive.
    LONG from = 0, to = 0;
    // Where this clip's result lies in the output file, which all clips of one command share.
    LONG fileStart = 0, frames = 0;
    LONG channels = 0;
};

// A plug-in from another module answers the passes face with an interface of its own types whose
// slots are these: the calls go by slot, as to any COM interface, not by this program's type of it.
__attribute__((no_sanitize("vptr"))) LONG FilterImpPassCount(IAudPlugInPasses* face) { return face->GetPassCount(); }
__attribute__((no_sanitize("vptr"))) void FilterImpBeginPass(IAudPlugInPasses* face, LONG pass, LONG start, LONG count) {
    face->BeginPass(pass, start, count);
}
__attribute__((no_sanitize("vptr"))) void FilterImpReleasePasses(IAudPlugInPasses* face) { face->Release(); }

}  // namespace

CAudAMFilterImp::CAudAMFilterImp(const PlugInRun& run, IBaseFilter* plugIn) : m_run(run), m_plugIn(plugIn) {
    if (m_plugIn) {
        // The filter is held for the object's whole life, beyond any graph it is placed in. The
        // passes face is optional; with it the pass count is taken as at least 1, so a plug-in
        // that reports 0 still gets one run.
        m_plugIn->AddRef();
        if (SUCCEEDED(m_plugIn->QueryInterface(IID_IAudPlugInPasses, reinterpret_cast<void**>(&m_passFace))) && m_passFace)
            m_passes = std::max<LONG>(1, FilterImpPassCount(m_passFace));
        else
            m_passFace = nullptr;
    }
}

CAudAMFilterImp::~CAudAMFilterImp() {
    // The graph has to be stopped and taken apart before the last references to the plug-in's
    // faces go.
    Teardown();
    if (m_passFace) FilterImpReleasePasses(m_passFace);
    if (m_plugIn) m_plugIn->Release();
}

// Undoes BuildGraph from any point it reached, which is why each pointer is tested on its own.
// Clearing them makes a second call harmless: a failed ProcessSelection calls this and the
// destructor does so again.
void CAudAMFilterImp::Teardown() {
    if (m_control) {
        // Streaming must end before the filters are disconnected and released.
        m_control->Stop();
        m_control->Release();
        m_control = nullptr;
    }
    if (m_events) {
        m_events->Release();
        m_events = nullptr;
    }
    if (m_graph) {
        DismantleGraph(m_graph);
        m_graph->Release();
        m_graph = nullptr;
    }
    if (m_renderer) {
        // Whatever was not finished goes with the renderer.
        m_renderer->File(1).Discard(true);
        m_renderer->File(2).Discard(true);
        m_renderer->Release();
        m_renderer = nullptr;
    }
    if (m_source) {
        m_source->Release();
        m_source = nullptr;
    }
    m_built = FALSE;
}

LONG CAudAMFilterImp::Advise(LONG frames) {
    // The source stream reports its progress here, and RunPlugInGraph reads the counter through a
    // pointer. It isn't reset between runs, so progress goes on rising over all clips and passes
    // toward m_total.
    m_counter += frames;
    return frames;
}

// Connects source, plug-in and renderer in floating-point format, trying other channel counts when
// the plug-in refuses the wanted ones. An error return leaves the parts made so far in the members
// for Teardown. Once built, the graph is reused and the arguments of later calls have no effect.
HRESULT CAudAMFilterImp::BuildGraph(LONG inputChannels, LONG outputChannels, LONG width) {
    if (m_built) return S_OK;
    if (!m_plugIn) return EngineFail(E_POINTER);
    HRESULT hr = CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&m_graph));
    if (FAILED(hr) || !m_graph) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_events));
    if (!m_control || !m_events) return EngineFail(E_NOINTERFACE);

    LONG in = inputChannels;
    HRESULT made = S_OK;
    m_source = new (std::nothrow) CPlugInSrc(nullptr, &made, FloatWaveFormat(in, m_run.sampleRate), kPlugInSourceBufferBytes);
    if (!m_source) return EngineFail(E_OUTOFMEMORY);
    // Gives the reference that Teardown releases. It is taken before the constructor's result is
    // checked, so a half-made source is freed the same way; the renderer below follows the same
    // rule.
    m_source->AddRef();
    if (FAILED(made)) return EngineFail(made);
    m_source->Stream()->SetAdvise(this);
    m_renderer = new (std::nothrow) CPlugInDst(nullptr, &made, m_run.names, m_run.fileSys, m_run.sampleRate);
    if (!m_renderer) return EngineFail(E_OUTOFMEMORY);
    m_renderer->AddRef();
    if (FAILED(made)) return EngineFail(made);
    m_renderer->SetTargetBits(width);
    m_renderer->SetDitherAlgorithm(m_run.ditherAlgorithm);

    // The plug-in's first two pins; the input found by its direction.
    IPin* pins[2] = {nullptr, nullptr};
    IEnumPins* e = nullptr;
    if (SUCCEEDED(m_plugIn->EnumPins(&e)) && e) {
        ULONG got = 0;
        // Fewer than two pins may come back; the unfilled entries stay null and are skipped in the
        // search.
        e->Next(2, pins, &got);
        e->Release();
    }
    IPin* plugInput = nullptr;
    IPin* plugOutput = nullptr;
    for (IPin* p : pins) {
        PIN_DIRECTION d = PINDIR_OUTPUT;
        if (p && SUCCEEDED(p->QueryDirection(&d))) (d == PINDIR_INPUT ? plugInput : plugOutput) = p;
    }
    auto releasePins = [&] {
        for (IPin* p : pins)
            if (p) p->Release();
    };
    // Also catches a plug-in whose first two pins face the same way, since then one of the two
    // pointers was never set.
    if (!plugInput || !plugOutput) {
        releasePins();
        return EngineFail(VFW_E_NO_ACCEPTABLE_TYPES);
    }
    IPin* sourcePin = m_source->Stream();
    IPin* rendererPin = m_renderer->InputPin();
    hr = m_graph->AddFilter(m_renderer, u"PlugIn render");
    if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_plugIn, u"PlugIn xform");
    if (SUCCEEDED(hr)) hr = m_graph->AddFilter(m_source, u"PlugIn source");
    if (FAILED(hr)) {
        releasePins();
        return EngineFail(hr);
    }
    auto connectInput = [&](LONG channels) -> HRESULT {
        const WAVEFORMATEX f = FloatWaveFormat(channels, m_run.sampleRate);
        // The source must offer the same format that the connection is asked for, so it is
        // switched first on every attempt.
        m_source->Stream()->SetOutputFormat(f);
        MediaTypeHolder t;
        HRESULT r = SetWaveMediaTypeFormat(&t.type, f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, nullptr);
        if (SUCCEEDED(r)) r = m_graph->ConnectDirect(sourcePin, plugInput, &t.type);
        return r;
    };
    auto connectOutput = [&](LONG channels) -> HRESULT {
        MediaTypeHolder t;
        const WAVEFORMATEX f = FloatWaveFormat(channels, m_run.sampleRate);
        HRESULT r = SetWaveMediaTypeFormat(&t.type, f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, nullptr);
        if (SUCCEEDED(r)) r = m_graph->ConnectDirect(plugOutput, rendererPin, &t.type);
        return r;
    };
    // The graph's Disconnect frees only the pin it is given, so both ends need a call before
    // either can be connected again.
    auto disconnect = [&](IPin* a, IPin* b) {
        m_graph->Disconnect(a);
        m_graph->Disconnect(b);
    };
    hr = connectInput(in);
    if (FAILED(hr)) {
        // Clears whatever the failed attempt left before the other channel count is tried: 3 - in
        // turns 1 into 2 and 2 into 1.
        disconnect(sourcePin, plugInput);
        in = 3 - in;
        hr = connectInput(in);
    }
    if (SUCCEEDED(hr)) {
        hr = connectOutput(outputChannels);
        if (FAILED(hr)) {
            disconnect(plugOutput, rendererPin);
            bool retried = false;
            // A plug-in fed with mono may refuse to give stereo but accept stereo on both sides.
            // That is tried before any conversion; if it fails too, the mono input is restored for
            // the next attempt.
            if (in == 1 && outputChannels == 2) {
                disconnect(sourcePin, plugInput);
                hr = connectInput(2);
                if (SUCCEEDED(hr)) hr = connectOutput(2);
                if (SUCCEEDED(hr)) {
                    in = 2;
                    retried = true;
                } else {
                    disconnect(plugOutput, rendererPin);
                    disconnect(sourcePin, plugInput);
                    hr = connectInput(1);
                }
            }
            // Last resort: the plug-in's output is taken with the other channel count, 1 for 2 or
            // 2 for 1, and the renderer is told to convert before the pins are joined. It is
            // skipped if the input couldn't be restored.
            if (!retried && SUCCEEDED(hr)) {
                m_renderer->SetChannelConversion(TRUE);
                hr = connectOutput(3 - outputChannels);
            }
        }
    }
    releasePins();
    if (FAILED(hr)) return EngineFail(hr);
    m_source->Stream()->SetGraphConnected(TRUE);
    m_built = TRUE;
    return S_OK;
}

// Runs the graph for one region. No thread of its own delivers the audio: each turn of the loop
// checks for an abort, updates the progress and pushes one buffer. Returns S_OK only if the whole
// region went through and the graph stopped cleanly.
HRESULT RunPlugInGraph(IMediaControl* control, IMediaEvent* events, CPlugInSrcStream* source, EngineMessage& message,
                       const LONGLONG* counter, LONGLONG total, BOOL* cancelled) {
    if (!control || !events || !source || !counter) return EngineFail(E_POINTER);
    HRESULT hr = control->Run();
    if (FAILED(hr)) return EngineFail(hr);
    auto abortEvent = [&](HRESULT* why) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The zero timeout makes this a poll that empties the queue without waiting. Every event's
        // parameters are freed, including those of events that are ignored.
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            events->FreeEventParams(code, p1, p2);
            if (code == EC_ERRORABORT || code == EC_USERABORT) {
                *why = FAILED(HRESULT(p1)) ? HRESULT(p1) : E_FAIL;
                return true;
            }
        }
        return false;
    };
    // The progress range is a LONG of at least 1, so longer totals are scaled down to it. A total
    // of 4294967294 frames gets the range 2147483647, and half of it done shows as 1073741823.
    const LONG range = LONG(std::min<LONGLONG>(std::max<LONGLONG>(total, 1), 0x7FFFFFFF));
    LONGLONG shown = -1;
    HRESULT result = S_OK;
    for (;;) {
        if (abortEvent(&result)) break;
        // The user is asked only when frames have been delivered since the last time. The start
        // value -1 makes the first turn ask, so a cancel is possible before any audio is sent.
        if (*counter != shown) {
            shown = *counter;
            const LONG at = LONG(std::min<LONGLONG>(shown, total) * range / std::max<LONGLONG>(total, 1));
            if (!EngineMessageAsk(message, at, range)) {
                if (cancelled) *cancelled = TRUE;
                result = E_ABORT;
                break;
            }
        }
        hr = source->DeliverNext();
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        // S_FALSE means the region is used up. The cast gives null for a source that isn't a
        // single clip, such as the mix, which then counts as not looping.
        if (hr == S_FALSE) {
            // A loop clip's audio repeats: its region has no end for a tail to follow.
            auto* clipSource = dynamic_cast<CAudioEventSource*>(source->GetSource());
            const bool loop = clipSource && clipSource->GetClip() && clipSource->GetClip()->GetLoopEnabled();
            if (!loop) {
                hr = source->DeliverEndOfStream();
                if (FAILED(hr)) result = hr;
            }
            // Ending the stream can make the plug-in or the renderer report an abort, so the queue
            // is looked at once more. An error already found is not overwritten.
            if (SUCCEEDED(result)) abortEvent(&result);
            break;
        }
    }
    // Stop runs on every way out of the loop. An earlier error is reported in preference to one
    // from stopping.
    hr = control->Stop();
    if (FAILED(result)) return EngineFail(result);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CAudAMFilterImp::RunGraph() {
    if (!m_built) return EngineFail(E_UNEXPECTED);
    return RunPlugInGraph(m_control, m_events, m_source->Stream(), m_message, &m_counter, m_total, &m_cancelled);
}

// Mode 2 processes a mix of the tracks into a new clip, 0 processes the clips in mono and any
// other value in stereo. No tracks or an empty range counts as success with nothing done. Errors
// are left in the engine's error state, with FALSE as the result.
BOOL CAudAMFilterImp::ProcessSelection(const std::vector<aud::CAudTrack*>& tracks, LONG from, LONG to, LONG channelMode,
                                       aud::CAudTrack* destination) {
    m_cancelled = FALSE;
    if (tracks.empty() || from >= to) return TRUE;
    if (from < 0 || !m_run.fileSys || !m_run.files || !m_run.names) return EngineFail(E_INVALIDARG), FALSE;
    EngineMessageInitFromResource(m_message, m_run.progress, kAudFxProgressText, 1);
    const BOOL ok = channelMode == 2 ? ProcessMixdown(tracks, from, to, destination) : ProcessClips(tracks, from, to, channelMode ? 2 : 1);
    EngineMessageShow(m_message);
    if (!ok) {
        // A cancel can surface as some other error deeper down; recording E_ABORT last lets the
        // caller tell it apart.
        if (m_cancelled) EngineFail(E_ABORT);
        // Dropping the new clip and tearing down the graph also discards the output files that no
        // clip has taken over.
        m_newClip.reset();
        Teardown();
    }
    return ok;
}

// Works in stages: collect the touched clips, convert those with another channel count, run the
// plug-in over each, build replacements on copies, then swap them all in. No original clip is
// changed before the last stage, so any earlier return leaves the tracks as they were.
BOOL CAudAMFilterImp::ProcessClips(const std::vector<aud::CAudTrack*>& tracks, LONG from, LONG to, LONG channels) {
    std::vector<Splice> splices;
    try {
        for (aud::CAudTrack* track : tracks) {
            const CAudClipList& list = track->Clips();
            for (LONG i = 0; i < list.GetCount(); ++i) {
                const CAudClipEntry& e = list.At(i);
                CAudClip* clip = e.event.GetClip();
                if (!clip) continue;
                const LONG at = e.event.GetStart(), length = clip->GetLength();
                // Both ranges exclude their end, so a clip that merely touches the selection is
                // left out. The sum is widened because start plus length may exceed a LONG.
                if (at >= to || LONGLONG(at) + length <= from) continue;
                // One clip object placed more than once is processed once, with the region of the
                // first placement found.
                if (std::any_of(splices.begin(), splices.end(), [&](const Splice& s) { return s.clip == clip; })) continue;
                Splice s;
                s.clip = clip;
                // Every repeat plays the same audio, so a part of a loop can't be changed alone;
                // the whole clip is taken.
                if (clip->GetLoopEnabled()) {
                    s.from = 0;
                    s.to = length;
                } else {
                    // Turns track positions into clip positions. For a clip at 1000 with 5000
                    // frames and a selection from 3000 to 10000, from is 2000 and to is 6000 -
                    // 1000 = 5000.
                    s.from = std::max(from, at) - at;
                    s.to = LONG(std::min<LONGLONG>(to, LONGLONG(at) + length) - at);
                }
                splices.push_back(s);
            }
        }
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY), FALSE;
    }
    if (splices.empty()) return TRUE;
    // A clip of the other channel count is first converted whole to the command's (a clip holds
    // one format, so the new audio must match it); the converted copy is read and rebuilt, and
    // its file is deleted unless the command succeeds.
    std::vector<std::unique_ptr<CAudClip>> converted;
    std::vector<std::u16string> convertedFiles;
    bool keepConverted = false;
    // Declared after the two vectors, so it runs while they still exist. The clips are cleared
    // before the files are deleted because they hold references to them.
    struct DropConverted {
        IFileSys* fileSys;
        std::vector<std::unique_ptr<CAudClip>>& clips;
        std::vector<std::u16string>& files;
        bool& keep;
        ~DropConverted() {
            clips.clear();
            if (!keep)
                for (const std::u16string& f : files) fileSys->DeleteFile(f.c_str());
        }
    } dropConverted{m_run.fileSys, converted, convertedFiles, keepConverted};
    const LONG width = m_run.targetBits;
    for (Splice& s : splices) {
        WAVEFORMATEX f{};
        if (!s.clip->GetImp() || !s.clip->GetImp()->CopyWaveFormat(&f, sizeof f)) return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
        const bool isFloat = s.clip->IsFloat() != FALSE;
        // The sample width is not converted: new audio of another width would leave the clip
        // with two formats.
        if (f.nChannels < 1 || f.nChannels > 2 || f.wBitsPerSample != width || isFloat != (width > 24) ||
            LONG(f.nSamplesPerSec) != m_run.sampleRate)
            return EngineFail(AUDERR_CLIP_FORMAT), FALSE;
        s.source = s.clip;
        if (f.nChannels != channels) {
            std::u16string path;
            if (!m_run.names->MakeFileName(4, nullptr, u"FX", &path)) return EngineFail(AUDERR_FILE_106), FALSE;
            try {
                // Noted before the file is written, so that from then on every failing return
                // removes it.
                convertedFiles.push_back(path);
            } catch (const std::bad_alloc&) {
                return EngineFail(E_OUTOFMEMORY), FALSE;
            }
            if (!s.clip->WriteToWaveFile(m_run.fileSys, DWORD(m_run.sampleRate), path.c_str(), channels, 0, nullptr,
                                         m_run.progress)) {
                // The writer leaves no file of its own behind.
                convertedFiles.pop_back();
                // The writer reports a cancel only through the last engine error. Noting it here
                // lets ProcessSelection treat it like a cancel during the run.
                if (PeekLastEngineErrorWord() == E_ABORT) m_cancelled = TRUE;
                return FALSE;
            }
            CFileRef* ref = CFileRef::Open(*m_run.files, m_run.document, path.c_str(), FALSE);
            if (!ref) return EngineFail(AUDERR_FILE_106), FALSE;
            std::unique_ptr<CAudClip> copy(s.clip->CloneClip());
            CAudSegment segment;
            segment.SetFileRef(ref);
            // The segment has to hold its own reference from here on, because ref is still read on
            // the next line.
            ref->Release();
            segment.length = ref->GetFile() ? ref->GetFile()->GetLength() : 0;
            // The converted audio must have exactly the original's length; otherwise the from and
            // to measured on the original would point at other audio in the copy.
            if (!copy || !copy->GetImp() || segment.length != s.clip->GetLength() ||
                !copy->GetImp()->RemoveRange(0, copy->GetLength()) || !copy->GetImp()->InsertSegment(segment, 0))
                return EngineFail(copy ? AUDERR_FILE_105 : E_OUTOFMEMORY), FALSE;
            // Stays valid when the vector grows, as only the owning pointer moves and not the
            // clip.
            s.source = copy.get();
            try {
                converted.push_back(std::move(copy));
            } catch (const std::bad_alloc&) {
                return EngineFail(E_OUTOFMEMORY), FALSE;
            }
        }
        // Every pass reads the region again: 3000 frames in 2 passes add 6000 to the progress
        // total.
        m_total += LONGLONG(s.to - s.from) * m_passes;
    }
    // Every clip now has the command's channels: so has the graph's input.
    if (FAILED(BuildGraph(channels, channels, width))) return FALSE;
    if (FAILED(m_renderer->PrepareOutput())) return FALSE;
    // Asked of the renderer instead of assumed, because BuildGraph may have settled on a different
    // connection than the one requested.
    const LONG outChannels = m_renderer->GetOutputChannels();
    for (Splice& s : splices) {
        s.channels = outChannels;
        // The clips' results follow one another in the same file. If the first clip gave 5000
        // frames, the second starts at 5000, and the difference after its run is its own length.
        s.fileStart = m_renderer->File(outChannels).GetFrames();
        for (LONG pass = 0; pass < m_passes; ++pass) {
            // The plug-in learns the pass number and the region before any of that pass's audio
            // arrives.
            if (m_passFace) FilterImpBeginPass(m_passFace, pass, s.from, s.to - s.from);
            CAudioEventSource source(s.source, -1);
            m_source->Stream()->SetSource(&source, s.from, s.to);
            m_renderer->SetRegion(&source, s.from, s.to);
            const HRESULT hr = RunGraph();
            // The source lives on the stack of this pass, so the stream and the renderer must let
            // go of it before the scope ends. This comes before the error test so that a failed
            // run does it too.
            m_source->Stream()->SetSource(nullptr, 0, 0);
            m_renderer->SetRegion(nullptr, 0, 0);
            if (FAILED(hr)) return FALSE;
        }
        s.frames = m_renderer->File(outChannels).GetFrames() - s.fileStart;
    }
    // The files have to be finished before references to them are opened below; IsFinished then
    // tells which of them were really written.
    if (FAILED(m_renderer->FinishOutput())) return FALSE;

    // The files' references, then every clip rebuilt on a copy; only then taken in.
    CFileRef* refs[3] = {nullptr, nullptr, nullptr};
    std::vector<std::unique_ptr<CAudClip>> rebuilt;
    // Common exit while nothing has been swapped yet: the copies go first, then the file
    // references.
    auto fail = [&](HRESULT hr) {
        rebuilt.clear();
        for (CFileRef*& r : refs)
            if (r) r->Release();
        return EngineFail(hr), FALSE;
    };
    // The array is indexed by channel count, so slot 0 stays unused.
    for (LONG c = 1; c <= 2; ++c) {
        CAudFxOutputFile& file = m_renderer->File(c);
        if (!file.IsFinished()) continue;
        refs[c] = CFileRef::Open(*m_run.files, m_run.document, file.GetPath().c_str(), FALSE);
        if (!refs[c]) return fail(AUDERR_FILE_106);
    }
    for (const Splice& s : splices) {
        // Starts from the converted copy where there is one, so that the audio around the region
        // has the same format as the new audio.
        std::unique_ptr<CAudClip> copy(s.source->CloneClip());
        if (!copy || !copy->GetImp()) return fail(E_OUTOFMEMORY);
        const LONG length = copy->GetLength();
        // A tail replaces the audio after the region and doesn't push it back. With from 2000, to
        // 3000 and 1400 frames returned, the range 2000 to 3400 is removed. The limit keeps the
        // range within the clip, and a loop is replaced whole.
        const LONG cut = s.clip->GetLoopEnabled() ? length : std::min(std::max(s.to, s.from + s.frames), length);
        const LONG at = s.clip->GetLoopEnabled() ? 0 : s.from;
        if (!copy->GetImp()->RemoveRange(at, cut)) return fail(E_OUTOFMEMORY);
        // A run that returned no audio leaves only the removal; there is no segment to insert and
        // possibly no file either.
        if (s.frames > 0) {
            if (!refs[s.channels]) return fail(E_UNEXPECTED);
            CAudSegment segment;
            segment.SetFileRef(refs[s.channels]);
            segment.fileStart = s.fileStart;
            segment.length = s.frames;
            if (!copy->GetImp()->InsertSegment(segment, at)) return fail(E_OUTOFMEMORY);
        }
        // A looping clip that plays from memory keeps doing so from its new audio.
        if (s.clip->GetLoopEnabled() && s.clip->IsLoopDataResident() && !copy->PrepareLoopData(FALSE, nullptr))
            return fail(E_OUTOFMEMORY);
        try {
            rebuilt.push_back(std::move(copy));
        } catch (const std::bad_alloc&) {
            return fail(E_OUTOFMEMORY);
        }
    }
    // Everything that can fail has been done for all clips before the first one is touched. After
    // the swap the copies hold the old segments, which go when rebuilt is cleared.
    for (size_t i = 0; i < splices.size(); ++i) {
        splices[i].clip->SwapSegments(*rebuilt[i]);
        splices[i].clip->SetModifiedTime(nullptr);
    }
    rebuilt.clear();
    for (CFileRef*& r : refs)
        if (r) r->Release();
    // The clips hold the new files now: the renderer must not take them away.
    m_renderer->File(1).Forget();
    m_renderer->File(2).Forget();
    // Audio outside the processed region may still come from the converted files, so they must now
    // outlive the command.
    keepConverted = true;
    return TRUE;
}

// Sends the stereo mix of the tracks through the plug-in and makes one new clip of the result. The
// source tracks are only read. The clip is placed at the selection's start when a destination is
// given and is kept in m_newClip in either case.
BOOL CAudAMFilterImp::ProcessMixdown(const std::vector<aud::CAudTrack*>& tracks, LONG from, LONG to,
                                     aud::CAudTrack* destination) {
    m_total = LONGLONG(m_passes) * (to - from);
    if (FAILED(BuildGraph(2, 2, m_run.targetBits))) return FALSE;
    if (FAILED(m_renderer->PrepareOutput())) return FALSE;
    for (LONG pass = 0; pass < m_passes; ++pass) {
        if (m_passFace) FilterImpBeginPass(m_passFace, pass, from, to - from);
        // A new mix for each pass starts reading at the beginning of the range again. It is
        // detached below before it goes out of scope, as in ProcessClips.
        CAudioStereoMixSource mix(tracks, from, to, kPlugInSourceBufferBytes, m_run.panLaw);
        if (!mix.IsReady()) return EngineFail(E_OUTOFMEMORY), FALSE;
        m_source->Stream()->SetSource(&mix, from, to);
        m_renderer->SetRegion(&mix, from, to);
        const HRESULT hr = RunGraph();
        m_source->Stream()->SetSource(nullptr, 0, 0);
        m_renderer->SetRegion(nullptr, 0, 0);
        if (FAILED(hr)) return FALSE;
    }
    if (FAILED(m_renderer->FinishOutput())) return FALSE;
    const LONG channels = m_renderer->GetOutputChannels();
    CAudFxOutputFile& file = m_renderer->File(channels);
    if (!file.IsFinished()) return TRUE;  // the plug-in gave nothing back
    CFileRef* ref = CFileRef::Open(*m_run.files, m_run.document, file.GetPath().c_str(), FALSE);
    if (!ref) return EngineFail(AUDERR_FILE_106), FALSE;
    std::unique_ptr<CAudClip> clip(CreateAudClip());
    CAudSegment segment;
    segment.SetFileRef(ref);
    ref->Release();
    segment.length = file.GetFrames();
    if (!clip || !clip->GetImp()->InsertSegment(segment, 0)) return EngineFail(E_OUTOFMEMORY), FALSE;
    // The destination is optional. The clip is lent here by plain pointer while this function goes
    // on owning it, and a negative result means that it could not be placed.
    if (destination && destination->PlaceClip(from, clip.get(), nullptr, nullptr, FALSE) < 0)
        return EngineFail(E_OUTOFMEMORY), FALSE;
    m_newClip = std::move(clip);
    // Comes last on purpose: until the clip is complete and placed, any failure leaves the file
    // with the renderer, which discards it in Teardown.
    file.Forget();
    return TRUE;
}
