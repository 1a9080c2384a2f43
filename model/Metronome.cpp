/*
 * Copies and serializes a project's click settings and hands out the child objects that are saved
 * with a project. Load takes a snapshot of the settings, lets the base class read the stream and
 * puts the snapshot back on failure. Serialize walks one field order for both storing and loading,
 * chosen by the version in the tag. Loaded sample paths stay as stored until AttachClick moves
 * them to the click-sample folder. GetSeqRecordChild and ReleaseSeqRecordChild belong together and
 * need the same kind, because one child is the project's own and the other is allocated for the
 * caller.
 */
#include "model/Metronome.h"

#include <new>

#include "foundation/PathUtil.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Seq.h"
#include "model/SeqFileParts.h"
#include "platform/win/Errors.h"

namespace {

constexpr HRESULT kMetronomeUnknownVersion = static_cast<HRESULT>(0x8CA20008);

HRESULT MetronomeSerializeFloat(CPersistArchive* ar, float* value) { return ar->SerializeBytes(sizeof(float), value); }

// The file's name joined to the folder; the path unchanged when it cannot be.
CString MetronomeInFolder(const CString& folder, const CString& path) {
    const CString name = GetFileNamePart(path);
    // Without a name the join would give the folder itself, which is no sample file.
    if (folder.IsEmpty() || name.IsEmpty()) return path;
    CString joined = folder;
    return StrPathAppend(joined, name.GetString()) ? joined : path;
}

}  // namespace

CMetronome::CMetronome() : COVKPersistObject(PERSIST_CMetronome.Tag()) {}

CMetronome::CMetronome(const CMetronome& other) : COVKPersistObject(other) { CopyFrom(other); }

// The fields are listed by hand, and both the copy constructor and the rollback in Load depend on
// the list. A new field missing here would be lost in copies and would keep a half-read value
// after a failed load.
void CMetronome::CopyFrom(const CMetronome& o) {
    m_bDirty = o.m_bDirty;
    m_clickPlayback = o.m_clickPlayback;
    m_clickRecording = o.m_clickRecording;
    m_reserved = o.m_reserved;
    m_countInLength = o.m_countInLength;
    m_countInUnit = o.m_countInUnit;
    m_speaker = o.m_speaker;
    m_midiNote = o.m_midiNote;
    m_port = o.m_port;
    m_channel = o.m_channel;
    m_accentNote = o.m_accentNote;
    m_normalNote = o.m_normalNote;
    m_accentVelocity = o.m_accentVelocity;
    m_normalVelocity = o.m_normalVelocity;
    m_noteLength = o.m_noteLength;
    m_audioClick = o.m_audioClick;
    m_click = o.m_click;
}

STDMETHODIMP CMetronome::Load(IStream* stream) {
    // Version 0 is read straight into the members, so a stream that ends after the count-in length
    // would otherwise leave new and old settings mixed.
    CMetronome saved(*this);
    HRESULT hr = COVKPersistObject::Load(stream);
    if (FAILED(hr)) CopyFrom(saved);
    return hr;
}

STDMETHODIMP CMetronome::Serialize(DWORD tag, CPersistArchive* ar) {
    HRESULT hr = S_OK;
    switch (PersistTagVersion(tag)) {
    case 0: {
        BOOL* bools1[] = {&m_clickPlayback, &m_clickRecording, &m_reserved};
        for (BOOL* b : bools1)
            if (FAILED(hr = ar->SerializeBool(b))) return hr;
        if (FAILED(hr = ar->SerializeDWord(&m_countInLength))) return hr;
        if (FAILED(hr = ar->SerializeDWord(&m_countInUnit))) return hr;
        if (FAILED(hr = ar->SerializeBool(&m_speaker))) return hr;
        if (FAILED(hr = ar->SerializeBool(&m_midiNote))) return hr;
        // The array order is the stored order; rearranging it would change the file layout.
        LONG* words[] = {&m_port, &m_channel, &m_accentNote, &m_normalNote, &m_accentVelocity, &m_normalVelocity,
                         &m_noteLength};
        for (LONG* w : words)
            if (FAILED(hr = ar->SerializeDWord(w))) return hr;
        m_reserved = TRUE;
        return S_OK;
    }
    case 1: {
        // Read into a copy, so that a cut chunk leaves the click as it was.
        AudioClickSettings c = m_click;
        BOOL on = m_audioClick;
        if (FAILED(hr = ar->SerializeBool(&on))) return hr;
        // The stored order differs from the struct: the two engine objects come first here but
        // last in AudioClickSettings.
        if (FAILED(hr = ar->SerializeDWord(&c.engineObject1))) return hr;
        if (FAILED(hr = ar->SerializeDWord(&c.engineObject2))) return hr;
        if (FAILED(hr = ar->SerializeDWord(&c.settingA))) return hr;
        if (FAILED(hr = ar->SerializeDWord(&c.settingB))) return hr;
        if (FAILED(hr = ar->SerializeString(&c.firstBeatFile))) return hr;
        if (FAILED(hr = ar->SerializeString(&c.otherBeatFile))) return hr;
        if (FAILED(hr = ar->SerializeDWord(&c.firstBeatKey))) return hr;
        if (FAILED(hr = MetronomeSerializeFloat(ar, &c.firstBeatLevel))) return hr;
        if (FAILED(hr = ar->SerializeDWord(&c.otherBeatKey))) return hr;
        if (FAILED(hr = MetronomeSerializeFloat(ar, &c.otherBeatLevel))) return hr;
        if (FAILED(hr = ar->SerializeDWord(&c.baseKey))) return hr;
        // Storing only reads from the copies, so the members change on loading alone, and only
        // once the last field has arrived.
        if (!ar->IsStoring()) {
            m_audioClick = on;
            m_click = c;
        }
        return S_OK;
    }
    default:
        return kMetronomeUnknownVersion;
    }
}

CString CMetronome::GetClickSampleFolder() {
    WCHAR buffer[MAX_PATH];
    return GetModuleDirFile(nullptr, buffer, MAX_PATH, u"Metronome") ? CString(buffer) : CString();
}

void CMetronome::AttachClick(CSeq*) {
    // The click object's own attachment to the project's audio engine objects belongs to the
    // MIDI plug-in side; here the sample files move to the click-sample folder.
    const CString folder = GetClickSampleFolder();
    // Only the file name of a stored path survives: C:\Old\hi.wav becomes hi.wav in the
    // click-sample folder, and a second call gives the same path. If the folder cannot be
    // determined it is empty and the paths stay as they are.
    for (CString* file : {&m_click.firstBeatFile, &m_click.otherBeatFile})
        if (!file->IsEmpty()) *file = MetronomeInFolder(folder, *file);
}

CMidiEcho::CMidiEcho() : COVKPersistObject(PERSIST_CMidiEcho.Tag()) {}

STDMETHODIMP CMidiEcho::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kMetronomeUnknownVersion;
    for (LONG& v : m_values) {
        const HRESULT hr = ar->SerializeBytes(4, &v);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Null means no project, no memory or a kind without a child here. The echo is a new object with
// default values, so whatever is loaded into it goes away when it is released.
IPersistStreamInit* GetSeqRecordChild(CSeq* project, SeqFileChild kind) {
    switch (kind) {
    case SeqFileChild::Metronome: return project ? project->GetMetronome()->GetPersistStreamInitFace() : nullptr;
    case SeqFileChild::MidiEcho: {
        CMidiEcho* echo = new (std::nothrow) CMidiEcho;
        return echo ? echo->GetPersistStreamInitFace() : nullptr;
    }
    default: return nullptr;
    }
}

void ReleaseSeqRecordChild(SeqFileChild kind, IPersistStreamInit* child) {
    // The metronome child is left alone, since the project owns it. The casts go back down the
    // inheritance chain from the interface to the object that was allocated.
    if (kind == SeqFileChild::MidiEcho && child)
        delete static_cast<CMidiEcho*>(static_cast<COVKPersistStream*>(child));
}
