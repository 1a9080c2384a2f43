/*
 * Gives a MIDI plug-in a private project to read a song into and to query. CreateMfxDocument makes
 * the project from the host's and installs a separate time server before the document takes
 * ownership; the document closes the project when its last reference goes. Track events are copied
 * into a new queue at each request, whereas the map views read the live project through a plain
 * pointer. A view counts its own references but holds none on the document, so it must not be used
 * once the document is gone.
 */
#include "midiplugins/events/MfxDocument.h"

#include <atomic>
#include <new>

#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/host/MapReaders.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/MarkerMap.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "platform/com/ComPtr.h"
#include "platform/mfc/OleStreamFile.h"

namespace {

// A view's count and its project, which the document keeps alive for it.
template <class Face>
class CDocView : public Face {
public:
    explicit CDocView(CSeq* project) : m_project(project) {}
    virtual ~CDocView() = default;
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == FaceId()) return GiveFace(static_cast<Face*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        // The count is kept in a local because the object may already be deleted when it is
        // returned.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Names the one interface, besides IUnknown, that the shared QueryInterface answers for the
    // derived view.
    virtual REFIID FaceId() const = 0;
    CSeq* m_project;

private:
    // Starts at one, the reference that goes to whoever asked for the view.
    std::atomic<ULONG> m_refs{1};
};

class CIMfxDocTempoMap final : public CDocView<IMfxTempoMap> {
public:
    using CDocView::CDocView;
    // Milliseconds are the tempo map's own conversion at a rate of 1000.
    STDMETHOD_(LONG, TicksToMs)(LONG ticks) override { return Map() ? Map()->TicksToSamples(ticks, 1000) : 0; }
    // The reverse conversion: at 120 quarter notes a minute, 500 ms give 960 ticks. Without a
    // tempo map both directions answer 0.
    STDMETHOD_(LONG, MsToTicks)(LONG ms) override { return Map() ? Map()->SamplesToTicks(nullptr, ms, 1000) : 0; }
    // A constant, not read from the map: a quarter note is 960 ticks in every document.
    STDMETHOD_(LONG, GetTicksPerQuarter)() override { return 960; }
    STDMETHOD_(LONG, GetTempoIndexAt)(LONG ticks) override { return Map() ? Map()->FindEntryAtTicks(ticks) : 0; }
    STDMETHOD_(LONG, GetTempoCount)() override { return Map() ? Map()->GetCount() : 0; }
    STDMETHOD(GetTempoAt)(LONG index, LONG* tick, LONG* tempo) override { return ReadTempoAt(Map(), index, tick, tempo); }

private:
    REFIID FaceId() const override { return IID_IMfxTempoMap; }
    const CTempoMap* Map() const { return m_project->GetTempoMap(); }
};

class CIMfxDocMeterMap final : public CDocView<IMfxMeterMap> {
public:
    using CDocView::CDocView;
    STDMETHOD(TicksToMbt)(LONG ticks, LONG* measure, LONG* beat, LONG* tick) override {
        if (!measure || !beat || !tick) return E_POINTER;
        if (!Map()) return E_FAIL;
        Map()->TicksToMbt(ticks, measure, beat, tick);
        return S_OK;
    }
    STDMETHOD_(LONG, MbtToTicks)(LONG measure, LONG beat, LONG tick) override {
        // Stays 0 when the project has no meter map, the same answer as for the start of the song.
        LONG out = 0;
        if (Map()) Map()->MbtToTicks(&out, measure, beat, tick);
        return out;
    }
    STDMETHOD_(LONG, GetMeterIndexAt)(LONG ticks) override { return Map() ? Map()->FindEntryAtTicks(ticks) : 0; }
    STDMETHOD_(LONG, GetMeterCount)() override { return Map() ? Map()->GetCount() : 0; }
    // Beat values are whole notes (0) to thirty-second notes (5).
    STDMETHOD(GetMeterAt)(LONG index, LONG* tick, LONG* beats, LONG* beatUnit) override {
        // The reading goes into locals first, so a failed read or a beat value out of range leaves
        // the caller's variables as they were.
        LONG t = 0, b = 0, unit = 0;
        const HRESULT hr = ReadMeterAt(Map(), index, tick ? &t : nullptr, beats ? &b : nullptr, beatUnit ? &unit : nullptr);
        if (FAILED(hr)) return hr;
        // The unit is an exponent of two: 6/8 time gives 6 beats and unit 3, since 2 to the power
        // 3 is 8.
        if (unit < 0 || unit > 5) return E_FAIL;
        *tick = t;
        *beats = b;
        *beatUnit = unit;
        return S_OK;
    }

private:
    REFIID FaceId() const override { return IID_IMfxMeterMap; }
    const CMeterMap* Map() const { return m_project->GetMeterMap(); }
};

class CIMfxDocMarkerMap final : public CDocView<IMfxMarkerMap> {
public:
    using CDocView::CDocView;
    STDMETHOD_(LONG, GetMarkerIndexAt)(LONG ticks) override { return MarkerIndexAtTicks(Map(), ticks); }
    STDMETHOD_(LONG, GetMarkerCount)() override { return Map() ? Map()->GetCount() : 0; }
    STDMETHOD(GetMarkerAt)(LONG index, LONG* time, LONG* kind, WCHAR** name) override {
        return ReadMarkerAt(Map(), index, time, kind, name);
    }

private:
    REFIID FaceId() const override { return IID_IMfxMarkerMap; }
    const CMarkerMap* Map() const { return m_project->GetMarkerMap(); }
};

class CIMfxDocument final : public IMfxDocument {
public:
    explicit CIMfxDocument(CSeq* project) : m_project(project) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IMfxDocument) return GiveFace(static_cast<IMfxDocument*>(this), object);
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    // Every status below 9 ends in the same error, so the caller cannot learn from it why the read
    // failed.
    STDMETHOD(LoadSongFile)(IStream* stream) override {
        if (!stream) return E_POINTER;
        if (!m_project) return E_FAIL;
        COleStreamFile file(stream);
        const LONG status = m_project->ReadFile(&file, nullptr, FALSE);
        // 22 is a clean read; 9 to 21 a read with notices kept in the project's warnings.
        return status >= 9 ? S_OK : STG_E_WRITEFAULT;
    }

    // Copies the track's clips one after another into a single queue. The queue sorts by time, so
    // overlapping clips come out interleaved, and events of equal time keep the order in which
    // they were added. The result is a snapshot that later changes to the project do not reach,
    // and the caller owns its reference.
    STDMETHOD(GetTrackEvents)(int index, IMfxEventQueue** events) override {
        if (!events) return E_POINTER;
        *events = nullptr;
        if (!m_project) return E_FAIL;
        CTrack* track = nullptr;
        HRESULT hr = m_project->GetTrack(index, &track);
        if (FAILED(hr)) return hr;
        if (!track) return E_FAIL;
        CMidiEventQueue* queue = new (std::nothrow) CMidiEventQueue(nullptr, 128);
        if (!queue) return E_OUTOFMEMORY;
        const LONG port = track->GetStrip().GetOutput();
        const LONG channel = track->GetStrip().GetChannel();
        for (LONG c = 0; c < track->GetClipCount(); ++c) {
            CStream* clip = track->GetClipAt(c);
            // A null clip ends this loop at once and adds nothing.
            for (LONG i = 0; clip && i < clip->GetEventCount(); ++i) {
                CEvent e;
                // The event is read into a local, so the channel change below does not reach the
                // clip.
                clip->GetAbsoluteEvent(&e, i);
                // Reverb and chorus sends keep their own channel on a track without a fixed port.
                const BOOL keeps = port < 0 && e.GetKind() == EventKind::CONTROL && (e.data1 == 91 || e.data1 == 94);
                // A channel set on the strip overrides the stored one: with 9 on the strip, a note
                // stored on channel 0 goes out on 9. A negative strip channel leaves each event on
                // its own.
                if (channel >= 0 && e.IsChannelEvent() && !keeps) e.SetChannel(static_cast<BYTE>(channel));
                // The port is narrowed to a byte, so -1 is stored as 255.
                queue->AddEvent(&e, static_cast<BYTE>(port));  // a record the queue refuses is left out
            }
        }
        *events = queue;
        return S_OK;
    }

    CSeq* Project() const { return m_project; }

    STDMETHOD(GetTempoMap)(IMfxTempoMap** map) override { return View<CIMfxDocTempoMap>(map); }
    STDMETHOD(GetMeterMap)(IMfxMeterMap** map) override { return View<CIMfxDocMeterMap>(map); }
    STDMETHOD(GetMarkerMap)(IMfxMarkerMap** map) override { return View<CIMfxDocMarkerMap>(map); }

private:
    // Being private, it runs only from Release. Closing the project also takes away the maps that
    // views of this document point to.
    ~CIMfxDocument() {
        if (m_project) CSeq::Close(m_project);
    }
    template <class ViewClass, class Face>
    HRESULT View(Face** out) {
        // Each call makes a new view whose first reference is the caller's. A failure after this
        // check leaves *out null.
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!m_project) return E_FAIL;
        ViewClass* v = new (std::nothrow) ViewClass(m_project);
        if (!v) return E_OUTOFMEMORY;
        *out = v;
        return S_OK;
    }

    std::atomic<ULONG> m_refs{1};
    CSeq* m_project;
};

}  // namespace

IMfxDocument* CreateMfxDocument(CSeq* like) {
    CSeq* project = nullptr;
    if (like) {
        project = like->CreateProjectFromThis();
        if (!project) return nullptr;
        // Its own time server, so that a song read into it leaves the host's tempo and meter alone.
        CTimeServer* ts = CreateTimeServer(like->GetServices().engineTime);
        // A time server that could not be made is treated as a failure, so no document goes out
        // without one of its own.
        const HRESULT hr = ts ? project->SetTimeConverter(ts->GetTimeServerFace()) : E_OUTOFMEMORY;
        // Given back whether or not the project accepted the server, so no path keeps the creation
        // reference.
        if (ts) ts->GetTimeServerFace()->Release();
        if (FAILED(hr)) {
            // No document owns the project yet, so nothing else would close it.
            CSeq::Close(project);
            return nullptr;
        }
    }
    CIMfxDocument* doc = new (std::nothrow) CIMfxDocument(project);
    // From here on the document's destructor closes the project; without a document it has to be
    // done here.
    if (!doc && project) CSeq::Close(project);
    return doc;
}

// The pointer is borrowed: it is good only while the document lives, and the caller must not close
// it.
CSeq* GetMfxDocumentProject(IMfxDocument* document) {
    auto* own = dynamic_cast<CIMfxDocument*>(document);
    return own ? own->Project() : nullptr;
}
