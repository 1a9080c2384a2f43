// The project body of a project file. Engine objects outside the data model take part through
// ISeqFileParts; the model's own objects (settings records, maps, tracks) are written here.
#include "model/Seq.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "model/engine/TopologyManager.h"
#include "foundation/persist/LittleEndian.h"
#include "foundation/persist/PersistArchive.h"
#include "model/ClipObject.h"
#include "model/MarkerMap.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/MeterMap.h"
#include "model/ProjectExtras.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqFileParts.h"
#include "model/SeqPerProjectHost.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"
#include "platform/mfc/String.h"
#include "platform/win/Errors.h"

namespace {

constexpr LONG kResultNone = 22;
constexpr HRESULT kFileResultBase = static_cast<HRESULT>(0x8CA20000);
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr LONG kTrackKind = 1;

HRESULT FromFileResult(LONG code) { return static_cast<HRESULT>(static_cast<DWORD>(kFileResultBase) + static_cast<DWORD>(code)); }

HRESULT SkipChunk(CPersistArchive* ar);

const WCHAR kExtrasBag[] = u"ProjectExtras";

std::vector<BYTE> ExtrasBagData(const CString& notes, BOOL showAtOpen, BOOL midiIdMark) {
    return projectextras::Encode(notes, showAtOpen, midiIdMark);
}

BOOL ReadExtrasBag(const CSeqBag& bag, CString* notes, BOOL* showAtOpen, BOOL* midiIdMark) {
    return projectextras::Decode(bag.GetData(), bag.GetSize(), notes, showAtOpen, midiIdMark);
}

// The body keeps a tempo as hundredths of a beat a minute, which cannot tell neighbouring
// microsecond values apart: the microseconds of each tempo still the one a MIDI file gave travel
// in a bag of their own (tick, tempo, microseconds, each 32-bit), read back onto the entries
// they still fit.
const WCHAR kFileTemposBag[] = u"FileTempos";
constexpr DWORD kFileTempoSize = 12;

std::vector<BYTE> FileTemposBagData(const CTempoMap* map) {
    std::vector<BYTE> data;
    for (LONG i = 0; map && i < map->GetCount(); ++i) {
        const TempoEntry e = map->GetEntry(i);
        const DWORD micros = FileMicrosInForce(e);
        if (!micros) continue;
        persistio::AppendU32(data, static_cast<DWORD>(e.tick));
        persistio::AppendU32(data, static_cast<DWORD>(e.tempo));
        persistio::AppendU32(data, micros);
    }
    return data;
}

// FALSE (the bag left alone) when the data is not of that form. An entry is given its
// microseconds only where the map still has that tempo at that tick.
BOOL ReadFileTemposBag(const CSeqBag& bag, CTempoMap* map) {
    const BYTE* data = bag.GetData();
    const DWORD size = bag.GetSize();
    if (!data || size == 0 || size % kFileTempoSize != 0 || !map || map->GetCount() == 0) return FALSE;
    for (DWORD at = 0; at < size; at += kFileTempoSize) {
        const LONG tick = static_cast<LONG>(persistio::GetU32(data + at));
        const LONG i = map->FindEntryAtTicks(tick);
        TempoEntry e = map->GetEntry(i);
        if (e.tick != tick || e.tempo != static_cast<LONG>(persistio::GetU32(data + at + 4))) continue;
        e.fileMicros = persistio::GetU32(data + at + 8);
        if (FileMicrosInForce(e) && !map->ReplaceEntryAt(i, e, nullptr)) return FALSE;
    }
    return TRUE;
}

// A child the engine owns, handed back whatever happens. A stored child that this program has no
// object for is passed over, so that what follows it is still read.
HRESULT PartChild(CSeq* seq, CPersistArchive* ar, SeqFileChild kind, LONG index, BOOL required) {
    ISeqFileParts* parts = seq->GetServices().fileParts;
    IPersistStreamInit* child = parts->GetChild(seq, kind, index);
    if (!child && required) return E_FAIL;
    if (!child) return ar->IsStoring() || FAILED(ar->CheckRemaining(1, 12)) ? S_OK : SkipChunk(ar);
    HRESULT hr = ar->SerializeChild(child);
    parts->ReleaseChild(kind, child);
    return hr;
}

IPersistStreamInit* Face(COVKPersistStream* object) { return object ? object->GetPersistStreamInitFace() : nullptr; }

// Passes over one chunk whose owner is not known, reading it through the archive so that its
// bounds hold; the length is checked against what remains before anything is read.
HRESULT SkipChunk(CPersistArchive* ar) {
    ULONGLONG length = 0;
    DWORD tag = 0;
    HRESULT hr = ar->SerializeInt64(&length);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&tag);
    if (FAILED(hr)) return hr;
    if (length < 12) return STG_E_READFAULT;
    ULONGLONG left = length - 12;
    hr = ar->CheckRemaining(left, 1);
    if (FAILED(hr)) return hr;
    BYTE scratch[4096];
    while (left > 0) {
        const DWORD n = static_cast<DWORD>(left < sizeof(scratch) ? left : sizeof(scratch));
        hr = ar->SerializeBytes(n, scratch);
        if (FAILED(hr)) return hr;
        left -= n;
    }
    return S_OK;
}

}  // namespace

CString ResolveAudioDataFolder(const CString& filePath, const CString& folderText) {
    const std::u16string file(filePath.GetString());
    const std::u16string text(folderText.GetString());
    if (text.empty() || file.empty()) return folderText;
    const size_t slash = file.find_last_of(u"\\/");
    const std::u16string base = slash == std::u16string::npos ? std::u16string() : file.substr(0, slash);
    const bool absolute = text[0] == u'\\' || text[0] == u'/' || (text.size() > 1 && text[1] == u':');
    if (absolute) return folderText;
    std::vector<std::u16string> parts;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of(u"\\/", at);
        if (end == std::u16string::npos) end = text.size();
        const std::u16string part = text.substr(at, end - at);
        if (part == u"..") {
            if (parts.empty()) return CString(base.c_str());  // out of the file's folder
            parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::u16string out = base;
    for (const std::u16string& part : parts) out += u"\\" + part;
    return CString(out.c_str());
}

void CSeq::SetSavedByVersion(const LONG version[4]) {
    for (int i = 0; i < 4; ++i) m_savedByVersion[i] = version[i];
}

LONG CSeq::GetTimebase() const { return m_timeServer ? m_timeServer->GetTimebase() : m_timebase; }

HRESULT CSeq::SetTimebase(LONG ppq) {
    if (m_timeServer) {
        HRESULT hr = m_timeServer->SetTimebase(ppq);
        if (FAILED(hr)) return hr;
    }
    m_timebase = ppq;
    return S_OK;
}

LONGLONG CSeq::GetNowTime() {
    LONGLONG now = m_nowCache;
    if (m_timeServer && SUCCEEDED(m_timeServer->GetMidiUTicks(&now))) m_nowCache = now;
    return m_nowCache;
}

HRESULT CSeq::SetNowFixedTicks(LONGLONG ticks) {
    if (ticks < 0) return E_INVALIDARG;
    m_nowCache = ticks;
    if (m_timeServer) return m_timeServer->SetNowSeconds(m_timeServer->ToSeconds(ticks, 0));
    return S_OK;
}

STDMETHODIMP CSeq::Serialize(DWORD tag, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    if (!m_audioDoc || IsAbsentFileParts(m_services.fileParts)) return E_FAIL;
    const BOOL storing = ar->IsStoring();
    const WORD version = static_cast<WORD>(tag & 0xFFFF);
    // These versions may write nothing; a writer that keeps empty version chunks leaves their
    // chunk empty, and an empty one holds nothing to read.
    const BOOL mayBeEmpty = version == 0 || version == 2 || version == 4 || version == 5 || version == 6;
    if (!storing && mayBeEmpty && FAILED(ar->CheckRemaining(1, 1))) return S_OK;
    switch (version) {
    case 0:
        // Files older than version 1 hold the main body here; nothing is written in it now.
        return storing ? S_OK : SerializeMainBody(ar);
    case 1: {
        HRESULT hr = PartChild(this, ar, SeqFileChild::TopoConfig, 0, TRUE);
        if (FAILED(hr)) return hr;
        if (m_services.fileParts->GetLegacyAuxCount() != 0) {
            hr = PartChild(this, ar, SeqFileChild::LegacyAux, 0, TRUE);
            if (FAILED(hr)) return hr;
        }
        return SerializeMainBody(ar);
    }
    case 2:
    case 3:
        return SerializeDrumMaps(static_cast<WORD>(tag & 0xFFFF), ar);
    case 4:
        return PartChild(this, ar, SeqFileChild::Destinations, 0, FALSE);
    case 5:
        return PartChild(this, ar, SeqFileChild::Folders, 0, FALSE);
    case 6:
        return PartChild(this, ar, SeqFileChild::PresetHost, 0, FALSE);
    case 7: {
        HRESULT hr = ar->SerializeBool(&m_optionA);
        return SUCCEEDED(hr) ? ar->SerializeBool(&m_optionB) : hr;
    }
    case 8:
        return ar->SerializeBool(&m_optionC);
    default:
        return kUnknownVersion;
    }
}

HRESULT CSeq::SerializeDrumMaps(WORD version, CPersistArchive* ar) {
    if (version == 2) {
        // The old form of one drum map and the destinations: read only.
        if (ar->IsStoring()) return S_OK;
        HRESULT hr = CreateDrumMap();
        if (FAILED(hr)) return hr;
        hr = PartChild(this, ar, SeqFileChild::DrumMap, 0, TRUE);
        if (FAILED(hr)) return hr;
        return PartChild(this, ar, SeqFileChild::Destinations, 0, FALSE);
    }
    LONG count = ar->IsStoring() ? GetRouterCount() : 0;
    if (count < 0) count = 0;
    HRESULT hr = ar->SerializeDWord(&count);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring()) {
        // Each drum map is a chunk of at least its header.
        if (count < 0) return STG_E_READFAULT;
        hr = ar->CheckRemaining(static_cast<ULONGLONG>(count), 12);
        if (FAILED(hr)) return hr;
    }
    for (LONG i = 0; i < count; ++i) {
        if (!ar->IsStoring()) {
            hr = CreateDrumMap();
            if (FAILED(hr)) return hr;
        }
        hr = PartChild(this, ar, SeqFileChild::DrumMap, i, TRUE);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CSeq::SerializeMainBody(CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    LONG code = kResultNone;
    HRESULT hr = m_services.fileParts->SerializeSection(this, SeqFileSection::Automation, ar, &code);
    if (FAILED(hr)) return hr;
    if (!storing && IsOldFile()) {
        hr = m_services.fileParts->RunStep(this, SeqFileStep::UpgradeAutomation);
        if (FAILED(hr)) return hr;
    }

    if (FAILED(hr = ar->SerializeDWord(&m_playState))) return hr;
    LONG timebase = storing ? GetTimebase() : 0;
    if (FAILED(hr = ar->SerializeDWord(&timebase))) return hr;
    if (!storing && FAILED(hr = SetTimebase(timebase))) return hr;
    BOOL autoPunch = m_autoPunch;
    LONGLONG from = m_fromTime;
    LONGLONG thru = m_thruTime;
    if (FAILED(hr = ar->SerializeBool(&autoPunch))) return hr;
    if (FAILED(hr = ar->SerializeInt64(&from))) return hr;
    if (FAILED(hr = ar->SerializeInt64(&thru))) return hr;
    if (FAILED(hr = ar->SerializeBool(&m_flagB))) return hr;
    if (FAILED(hr = ar->SerializeBool(&m_flagC))) return hr;
    // The user word travels as one byte.
    BOOL userWord = m_userWord;
    if (FAILED(hr = ar->SerializeBool(&userWord))) return hr;
    if (!storing) m_userWord = userWord;
    if (FAILED(hr = ar->SerializeString(&m_title))) return hr;
    for (CString& text : m_info)
        if (FAILED(hr = ar->SerializeString(&text))) return hr;
    // The record itself comes through the table of contents; this copy is only for old readers.
    CString compat = storing ? m_docCompat.m_strFileVersion : CString();
    if (FAILED(hr = ar->SerializeString(&compat))) return hr;
    if (FAILED(hr = ar->SerializeBool(&m_flagA))) return hr;

    IPersistStreamInit* records[] = {Face(&m_loop), Face(&m_outputProps), Face(&m_inputProps), Face(&m_chan2Track)};
    for (IPersistStreamInit* child : records)
        if (FAILED(hr = ar->SerializeChild(child))) return hr;
    for (SeqFileChild kind : {SeqFileChild::Metronome, SeqFileChild::MidiEcho, SeqFileChild::SeqBags,
                              SeqFileChild::SoundFonts})
        if (FAILED(hr = kind == SeqFileChild::SeqBags ? SerializeBags(ar) : PartChild(this, ar, kind, 0, TRUE))) return hr;
    for (IPersistStreamInit* child : {Face(m_markers), Face(GetMeterMap()), Face(GetTempoMap())})
        if (FAILED(hr = ar->SerializeChild(child))) return hr;
    // The bags come before the tempo map: the file's microseconds go onto the entries read.
    if (!storing) {
        CSeqBagSet* bags = GetBagSet();
        CSeqBag* tempos = nullptr;
        if (bags && bags->Find(kFileTemposBag, &tempos) && ReadFileTemposBag(*tempos, GetTempoMap()))
            bags->Remove(kFileTemposBag, TRUE);
    }

    if (!storing) {
        // After the maps, so that the positions handed to the audio document use the loaded ones.
        m_markers->Sort();
        SetAutoPunch(autoPunch);
        SetFromTime(from);
        SetThruTime(thru);
    }

    if (FAILED(hr = SerializeSysxBanks(ar))) return hr;
    if (FAILED(hr = SerializeEngineSections(ar))) return hr;
    BOOL progressOpen = FALSE;
    {
        // The clips read here find their clip objects through the project even when the body is
        // read without the file loader around it.
        const BOOL mark = !ar->IsStoring() && !m_beingLoaded;
        if (mark) m_beingLoaded = TRUE;
        hr = SerializeTracks(ar, &progressOpen);
        if (mark) m_beingLoaded = FALSE;
    }
    if (SUCCEEDED(hr)) hr = SerializeAfterTracks(ar);
    if (progressOpen) m_services.fileParts->CloseProgress(this);
    return hr;
}

HRESULT CSeq::SerializeAfterTracks(CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    HRESULT hr = S_OK;
    LONG code = kResultNone;

    for (SeqFileSection section : {SeqFileSection::RemoteConnections, SeqFileSection::FileList,
                                   SeqFileSection::BridgeFirst, SeqFileSection::BridgeSecond}) {
        if (section == SeqFileSection::RemoteConnections && (!m_perProjectHost || !m_perProjectHost->GetRemoteControlMgr()))
            return E_FAIL;
        if (section == SeqFileSection::BridgeFirst || section == SeqFileSection::BridgeSecond)
            m_services.fileParts->AdvanceProgress(this);
        code = kResultNone;
        hr = m_services.fileParts->SerializeSection(this, section, ar, &code);
        if (FAILED(hr)) return hr;
        if (section != SeqFileSection::FileList) {
            code = AddFileResult(code);
            if (code != kResultNone) return storing ? E_FAIL : FromFileResult(code);
        }
    }

    if (FAILED(hr = SerializeClipObjects(ar))) return hr;
    if (!storing) {
        if (FAILED(hr = m_services.fileParts->RunStep(this, SeqFileStep::RebindSynths))) return hr;
        if (FAILED(hr = m_services.fileParts->RunStep(this, SeqFileStep::FinishBridgeLoad))) return hr;
    }
    LONGLONG now = storing ? GetNowTime() : 0;
    if (FAILED(hr = ar->SerializeInt64(&now))) return hr;
    return storing ? S_OK : SetNowFixedTicks(now);
}

HRESULT CSeq::SerializeBags(CPersistArchive* ar) {
    if (!ar->IsStoring()) {
        HRESULT hr = PartChild(this, ar, SeqFileChild::SeqBags, 0, TRUE);
        if (FAILED(hr)) return hr;
        CSeqBagSet* bags = GetBagSet();
        CSeqBag* extras = nullptr;
        if (bags && bags->Find(kExtrasBag, &extras) &&
            ReadExtrasBag(*extras, &m_notes, &m_commentFlag, &m_midiIdMarker))
            bags->Remove(kExtrasBag, TRUE);
        return S_OK;
    }
    const BOOL extras = !m_notes.IsEmpty() || m_commentFlag || m_midiIdMarker;
    const std::vector<BYTE> tempos = FileTemposBagData(GetTempoMap());
    if (!extras && tempos.empty()) return PartChild(this, ar, SeqFileChild::SeqBags, 0, TRUE);
    // The extras join a copy of the bags, so a save leaves the project as it was.
    CSeqBagSet* own = GetBagSet();
    std::unique_ptr<CSeqBagSet> bags(CSeqBagSet::Create());
    if (!own || !bags || !bags->CopyFrom(*own)) return E_OUTOFMEMORY;
    if (extras) {
        const std::vector<BYTE> data = ExtrasBagData(m_notes, m_commentFlag, m_midiIdMarker);
        if (!bags->Replace(kExtrasBag, data.data(), static_cast<DWORD>(data.size()))) return E_OUTOFMEMORY;
    }
    if (!tempos.empty() && !bags->Replace(kFileTemposBag, tempos.data(), static_cast<DWORD>(tempos.size()))) return E_OUTOFMEMORY;
    return ar->SerializeChild(bags->GetPersistStreamInitFace());
}

HRESULT CSeq::SerializeSysxBanks(CPersistArchive* ar) {
    LONG count = ar->IsStoring() ? m_sysxBanks.GetCount() : 0;
    HRESULT hr = ar->SerializeDWord(&count);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring()) {
        // A key and a chunk header at least per bank.
        if (count < 0) return STG_E_READFAULT;
        if (FAILED(hr = ar->CheckRemaining(static_cast<ULONGLONG>(count), 4 + 12))) return hr;
    }
    // Each bank read is entered and edited: the played table is made once, after the last. The
    // table of banks takes its room at once, not a few entries at a time, for no more banks than
    // there are numbers; without that room it grows as it goes.
    std::optional<SysxPublishHold> hold;
    if (!ar->IsStoring()) {
        hold.emplace(this);
        constexpr LONG kNumbers = 0x10000;
        const LONG room = std::min<LONG>(kNumbers, m_sysxBanks.GetCount() + std::min(count, kNumbers));
        m_sysxBanks.Reserve(static_cast<int>(room));
    }
    for (LONG i = 0; i < count; ++i) {
        LONG key = ar->IsStoring() ? m_sysxBanks.GetKeyAt(i) : 0;
        if (FAILED(hr = ar->SerializeDWord(&key))) return hr;
        CSysxBank* bank = ar->IsStoring() ? m_sysxBanks.GetAt(i) : m_services.fileParts->CreateSysxBank(this, static_cast<SHORT>(key));
        if (!bank) return E_OUTOFMEMORY;
        IPersistStreamInit* child = m_services.fileParts->GetSysxBankChild(bank);
        if (FAILED(hr = ar->SerializeChild(child))) return hr;
    }
    return S_OK;
}

HRESULT CSeq::SerializeEngineSections(CPersistArchive* ar) {
    SetSeqLastError(S_OK);
    if (ar->IsStoring() && ar->GetStream() && !ar->IsMeasuring()) {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER pos{};
        // Never a position left from an earlier save.
        m_audioSectionPos = 0;
        if (SUCCEEDED(ar->GetStream()->Seek(zero, STREAM_SEEK_CUR, &pos))) m_audioSectionPos = pos.QuadPart;
    }
    if (!ar->IsStoring()) {
        CString filePath, folderText;
        if (m_services.fileParts->GetAudioFolderSource(this, &filePath, &folderText)) {
            HRESULT hr = m_services.fileParts->SetAudioDataFolder(this, ResolveAudioDataFolder(filePath, folderText));
            if (FAILED(hr)) return hr;
        }
    }
    LONG code = kResultNone;
    const HRESULT section = m_services.fileParts->SerializeSection(this, SeqFileSection::AudioData, ar, &code);
    LONG state = kResultNone;
    HRESULT hr = m_services.fileParts->CheckEngineState(this, &state);
    if (FAILED(hr)) return hr;
    state = AddFileResult(state);
    if (state != kResultNone) return FromFileResult(state);
    if (FAILED(section)) return section;
    return m_services.fileParts->RunStep(this, SeqFileStep::PrepareEngine);
}

HRESULT CSeq::SerializeTracks(CPersistArchive* ar, BOOL* progressOpen) {
    const BOOL storing = ar->IsStoring();
    LONG count = storing ? static_cast<LONG>(m_tracks.size()) : 0;
    HRESULT hr = ar->SerializeDWord(&count);
    if (FAILED(hr)) return hr;
    if (!storing) {
        m_storedTrackIds.clear();
        // An id and a chunk header at least per track.
        if (count < 0) return STG_E_READFAULT;
        if (FAILED(hr = ar->CheckRemaining(static_cast<ULONGLONG>(count), 4 + 12))) return hr;
    }
    m_services.fileParts->OpenProgress(this, storing ? 0x68BC : 0x68BD, count + 2);
    *progressOpen = TRUE;
    for (LONG i = 0; i < count; ++i) {
        m_services.fileParts->AdvanceProgress(this);
        CTrack* track = nullptr;
        LONG id = 0;
        if (storing) {
            if (FAILED(hr = GetTrack(i, &track))) return hr;
            id = track->GetId();
        }
        if (FAILED(hr = ar->SerializeDWord(&id))) return hr;
        if (!storing) {
            if (id < 0) return STG_E_READFAULT;
            if (IsOldFile() && id != kSystemTrackId) {
                ITopologyManager* topo = Topology();
                if (!topo) return E_UNEXPECTED;
                const LONG stored = id;
                if (FAILED(hr = topo->AllocateTrackId(&id, TRUE))) return hr;
                try {
                    m_storedTrackIds[id] = stored;
                } catch (const std::bad_alloc&) {
                    return E_OUTOFMEMORY;
                }
            }
            // Two tracks of one id would leave the second nowhere.
            if (HasTrackId(id)) return STG_E_READFAULT;
            track = CTrack::Create(this, id, 0, TRUE);
            if (!track) return E_OUTOFMEMORY;
        }
        if (FAILED(hr = ar->SerializeChild(track))) return hr;
    }
    return S_OK;
}

BOOL CSeq::AddClipObject(const GUID& id, IClip* clip) {
    if (!clip) return FALSE;
    IClip* old = FindClipObject(id);
    if (old == clip) return TRUE;
    if (!m_clipsByGuid.SetAt(id, clip)) return FALSE;
    clip->AddRef();
    if (old) old->Release();
    return TRUE;
}

BOOL CSeq::HasClipWithId(const GUID& id) {
    for (auto& [trackId, track] : m_tracks) {
        for (LONG i = 0; track && i < track->GetClipCount(); ++i) {
            GUID other = GUID_NULL;
            if (CStream* clip = track->GetClipAt(i)) clip->GetClipId(&other);
            if (other == id) return TRUE;
        }
    }
    return FALSE;
}

void CSeq::ClearClipObjects() {
    for (int i = 0; i < m_clipsByGuid.GetCount(); ++i)
        if (IClip* clip = m_clipsByGuid.GetAt(i)) clip->Release();
    m_clipsByGuid.RemoveAll();
}

HRESULT CSeq::SerializeClipObjects(CPersistArchive* ar) {
    HRESULT hr = S_OK;
    if (ar->IsStoring()) {
        // Each clip object once, however many clips share it, tracks in display order.
        ClearClipObjects();
        for (LONG t = 0; t < static_cast<LONG>(m_tracks.size()); ++t) {
            CTrack* track = nullptr;
            if (FAILED(GetTrack(t, &track)) || !track) continue;
            for (LONG i = 0; i < track->GetClipCount(); ++i) {
                CStream* clip = track->GetClipAt(i);
                if (!clip || clip->GetEventCount() == 0) continue;
                IClip* object = nullptr;
                clip->GetClip(&object);
                CClip* own = dynamic_cast<CClip*>(object);
                GUID guid = GUID_NULL;
                if (own) own->GetId(&guid);
                if (own && guid != GUID_NULL && !FindClipObject(guid)) {
                    if (!AddClipObject(guid, own)) hr = E_OUTOFMEMORY;
                    if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&guid);
                    if (SUCCEEDED(hr)) hr = ar->SerializeChild(own->GetPersistFace());
                }
                if (object) object->Release();
                if (FAILED(hr)) {
                    ClearClipObjects();
                    return hr;
                }
            }
        }
        ClearClipObjects();  // the table is never kept past the file
        GUID end{};
        return ar->SerializeGuid(&end);
    }
    for (;;) {
        GUID guid{};
        if (FAILED(hr = ar->SerializeGuid(&guid))) break;
        if (guid == GUID{}) break;
        // A clip object no stream of the file named is passed over by its length.
        CClip* own = dynamic_cast<CClip*>(FindClipObject(guid));
        hr = own ? ar->SerializeChild(own->GetPersistFace()) : SkipChunk(ar);
        if (FAILED(hr)) break;
    }
    ClearClipObjects();
    if (FAILED(hr)) return hr;
    // The waiting streams finished their own load already: nothing more is asked of them.
    m_streamSet.RemoveAll();
    return S_OK;
}

BOOL CSeq::AddToDiscardSet(CStream* stream) {
    if (!stream || !m_discardSet.Add(stream, FALSE)) return FALSE;
    stream->SetDiscarded(TRUE);
    return TRUE;
}

void CSeq::ForgetWaitingStream(CStream* stream) {
    m_discardSet.Remove(stream);
    m_streamSet.Remove(stream);
    stream->SetDiscarded(FALSE);
}

HRESULT CSeq::DestroyDiscardedStreams() {
    while (!m_discardSet.IsEmpty()) {
        CStream* stream = m_discardSet.GetAt(m_discardSet.GetCount() - 1);
        ForgetWaitingStream(stream);
        CStream::Destroy(stream);
    }
    return S_OK;
}
