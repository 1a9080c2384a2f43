// The rack in the project stream: one topology record per entry (identity, names, outputs and
// the plug-in's state) and the rack's own chunk with each entry's settings; after loading, unique
// instance ids and the plug-ins brought back with their kept state; and the copy, move and clone
// of entries into another project's rack.
#include <cstring>
#include <new>
#include <string_view>
#include <set>

#include "foundation/ResString.h"
#include "foundation/persist/PersistArchive.h"
#include "model/engine/MfxInterfaces.h"
#include "midiplugins/events/MidiEventQueue.h"
#include "midiplugins/synth/NameField.h"
#include "midiplugins/synth/RackPlugIns.h"
#include "midiplugins/synth/SynthRack.h"
#include "platform/com/Guid.h"
#include "platform/mfc/String.h"
#include "platform/win/Text.h"
#include "seqengine/MidiOutDev.h"


namespace {

const UINT kLoadQueryPrefix = 17508;
const UINT kLoadFailure = 26823;
const BYTE kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};

}  // namespace

// Writes or reads one string as a byte count followed by the bytes. The count includes the closing
// NUL, so "Bass" is stored as 5 and then five bytes, and an empty string as 1 and a single NUL. On
// a failed load the text is left as it was.
HRESULT SerializeName(CPersistArchive* archive, std::u16string* text) {
    if (archive->IsStoring()) {
        std::string bytes = Utf16ToAnsi(*text);
        // ANSI is kept only when converting it back gives the same text. A name with characters
        // outside the code page would lose them, so it is written as UTF-8 behind the three mark
        // bytes, by which the load tells the two forms apart.
        if (AnsiToUtf16(bytes) != *text) bytes = std::string(reinterpret_cast<const char*>(kUtf8Mark), 3) + Utf16ToUtf8(*text);
        DWORD count = static_cast<DWORD>(bytes.size()) + 1;
        HRESULT hr = archive->SerializeDWord(&count);
        if (SUCCEEDED(hr)) hr = archive->SerializeBytes(count, bytes.data());  // the NUL after the text
        return hr;
    }
    DWORD count = 0;
    HRESULT hr = archive->SerializeDWord(&count);
    // The count comes from the stream, so it is checked against what is left before a buffer of
    // that size is made.
    if (SUCCEEDED(hr)) hr = archive->CheckRemaining(count, 1);
    if (FAILED(hr)) return hr;
    std::string bytes(count, '\0');
    if (count && FAILED(hr = archive->SerializeBytes(count, bytes.data()))) return hr;
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    // The mark is cut off before decoding; left in, it would become part of the name.
    if (bytes.size() >= 3 && std::memcmp(bytes.data(), kUtf8Mark, 3) == 0) *text = Utf8ToUtf16(std::string_view(bytes).substr(3));
    else *text = AnsiToUtf16(bytes);
    return S_OK;
}

namespace {

HRESULT SerializeU32(CPersistArchive* archive, DWORD* value) { return archive->SerializeDWord(value); }

// Stored as a DWORD of exactly 0 or 1. On load any non-zero value becomes TRUE, and the flag keeps
// its old value when the read fails.
HRESULT SerializeFlag(CPersistArchive* archive, BOOL* value) {
    DWORD v = *value ? 1 : 0;
    const HRESULT hr = archive->SerializeDWord(&v);
    if (SUCCEEDED(hr) && !archive->IsStoring()) *value = v ? TRUE : FALSE;
    return hr;
}

// What a clone and a moved entry take over alike: the plug-in's faces, identity, names and flags.
void CopyEntrySettings(const CSynthRack::CSynthAttributes& from, CSynthRack::CSynthAttributes* to) {
    // The node, the port and the kept and last states are not copied here. Who owns them differs
    // between a clone and a move, so CloneInto and MoveSynthTo each set them after this call.
    to->plugIn = from.plugIn;
    to->softSynth = from.softSynth;
    to->filter = from.filter;
    to->inputPort = from.inputPort;
    to->queue = from.queue;
    to->classId = from.classId;
    to->name = from.name;
    to->presetName = from.presetName;
    to->instanceNumber = from.instanceNumber;
    to->instanceId = from.instanceId;
    to->kind = from.kind;
    to->kindParam = from.kindParam;
    to->outputNames = from.outputNames;
    to->connected = from.connected;
    to->portEnabled = from.portEnabled;
    to->rackFlag = from.rackFlag;
    to->freezeState = from.freezeState;
    to->unloaded = from.unloaded;
    to->reWire = from.reWire;
    to->outputFlags = from.outputFlags;
}

}  // namespace

// ---- One entry ---------------------------------------------------------------------------------

HRESULT CSynthRack::CSynthAttributes::SerializeTopology(CPersistArchive* archive) {
    // One field order serves both directions, since each call writes when storing and reads when
    // loading. Changing the order or adding a field breaks the streams already written, and
    // changes the minimum record size that the rack's SerializeTopology checks.
    HRESULT hr = archive->SerializeGuid(&classId);
    if (SUCCEEDED(hr)) hr = SerializeName(archive, &name);
    if (SUCCEEDED(hr)) hr = SerializeName(archive, &presetName);
    if (SUCCEEDED(hr)) hr = archive->SerializeGuid(&instanceId);
    if (SUCCEEDED(hr)) hr = archive->SerializeGuid(&kind);
    if (SUCCEEDED(hr)) hr = SerializeU32(archive, &kindParam);
    if (SUCCEEDED(hr)) hr = SerializeFlag(archive, &connected);
    DWORD outputs = static_cast<DWORD>(outputNames.size());
    if (SUCCEEDED(hr)) hr = SerializeU32(archive, &outputs);
    if (FAILED(hr)) return hr;
    if (archive->IsStoring()) {
        for (std::u16string& output : outputNames)
            if (FAILED(hr = SerializeName(archive, &output))) return hr;
    } else {
        // The smallest stored name takes 5 bytes, a 4-byte count and the NUL, so a claim of 100
        // outputs needs at least 500 bytes left in the stream.
        if (FAILED(hr = archive->CheckRemaining(outputs, 5))) return hr;
        for (DWORD i = 0; i < outputs; ++i) {
            std::u16string output;
            if (FAILED(hr = SerializeName(archive, &output))) return hr;
            outputNames.push_back(std::move(output));
        }
    }
    return SerializeState(archive);
}

// Writes or reads the plug-in's state as a length and that many bytes. A length is written even
// when there is no state, because the next record starts right after it.
HRESULT CSynthRack::CSynthAttributes::SerializeState(CPersistArchive* archive) {
    if (archive->IsStoring()) {
        // The device is told whether it was running before its state is asked for below, so that
        // the state can reflect it. Only S_OK from IsRunning counts as running; S_FALSE, though a
        // success code, does not.
        if (auto device = QueryFace<IReWireDevice>(plugIn.Get(), IID_IReWireDevice))
            device->SetRunningAtSave(device->IsRunning() == S_OK ? TRUE : FALSE);
        std::vector<BYTE> state;
        HRESULT result = S_OK;
        if (QueryFace<IPersistStream>(plugIn.Get(), IID_IPersistStream)) {
            if (SUCCEEDED(SavePlugInState(plugIn.Get(), TRUE, &state))) {
                lastState = state;
                hasLastState = true;
            } else {
                // The plug-in cannot give its state now: the last one it gave or took is written
                // again, and the save says so.
                state = lastState;
                result = SYNTH_S_STATE_NOT_SAVED;
            }
        } else if (!plugIn && hasKeptState) {
            // The plug-in is not there, so the bytes kept from loading are written back unchanged.
            // A project opened and saved without the plug-in therefore does not lose its settings.
            state = keptState;
        } else if (plugIn) {
            state = lastState;
        }
        DWORD length = static_cast<DWORD>(state.size());
        HRESULT hr = archive->SerializeDWord(&length);
        if (SUCCEEDED(hr) && length) hr = archive->SerializeBytes(length, state.data());
        // A failed write outranks the warning that an old state was used. Callers must compare
        // with SYNTH_S_STATE_NOT_SAVED, since FAILED does not catch it.
        return FAILED(hr) ? hr : result;
    }
    DWORD length = 0;
    HRESULT hr = archive->SerializeDWord(&length);
    // A length the chunk cannot hold is a damaged record, refused before anything is allocated.
    if (SUCCEEDED(hr)) hr = archive->CheckRemaining(length, 1);
    // Length 0 means that no state was stored, and the entry's kept and last states stay
    // untouched.
    if (FAILED(hr) || length == 0) return hr;
    std::vector<BYTE> state;
    try {
        state.resize(length);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr = archive->SerializeBytes(length, state.data()))) return hr;
    if (plugIn && QueryFace<IPersistStream>(plugIn.Get(), IID_IPersistStream)) {
        if (SUCCEEDED(LoadPlugInState(plugIn.Get(), state.data(), state.size()))) {
            lastState = std::move(state);
            hasLastState = true;
            return S_OK;
        }
    }
    // No plug-in yet, or one that refused it: the bytes are kept for the next reload and save.
    keptState = state;
    hasKeptState = true;
    lastState = std::move(state);
    hasLastState = true;
    return S_OK;
}

// Holds the settings that are not in the topology record. The version is the low word of the tag,
// so a tag of 0x00050001 means version 1. Version 0 carries nothing and succeeds, and anything
// above 1 is refused before a byte is read.
STDMETHODIMP CSynthRack::CSynthAttributes::Serialize(DWORD tag, CPersistArchive* archive) {
    const DWORD version = tag & 0xFFFF;
    if (version == 0) return S_OK;
    if (version != 1) return E_INVALIDARG;
    HRESULT hr = SerializeFlag(archive, &rackFlag);
    if (SUCCEEDED(hr)) {
        // Read into a local first, so that a value out of range is refused without reaching the
        // entry. Only 0, 1 and 2 are accepted.
        DWORD state = freezeState;
        hr = archive->SerializeDWord(&state);
        if (SUCCEEDED(hr) && !archive->IsStoring()) {
            if (state >= 3) return E_INVALIDARG;
            freezeState = state;
        }
    }
    if (SUCCEEDED(hr)) hr = SerializeFlag(archive, &unloaded);
    return hr;
}

// ---- The rack ----------------------------------------------------------------------------------

HRESULT CSynthRack::SerializeTopology(CPersistArchive* archive) {
    // Loading appends to whatever entries the rack already has; it does not clear them. When a
    // record fails, the entries read before it stay in the rack.
    if (!archive) return E_POINTER;
    Lock lock(m_lock);
    if (archive->IsStoring()) {
        DWORD count = static_cast<DWORD>(m_entries.size());
        HRESULT hr = archive->SerializeDWord(&count);
        HRESULT result = S_OK;
        for (auto& e : m_entries) {
            if (FAILED(hr)) break;
            hr = e->SerializeTopology(archive);
            // Remembered apart from hr, which the next entry overwrites. One plug-in that could
            // not give its state makes the whole save report it, while the remaining entries are
            // still written.
            if (hr == SYNTH_S_STATE_NOT_SAVED) result = hr;
        }
        return FAILED(hr) ? hr : result;
    }
    DWORD count = 0;
    HRESULT hr = archive->SerializeDWord(&count);
    // The smallest record is 72 bytes: three GUIDs, two empty name fields of a count each, then
    // kindParam, the connected flag, the output count and the state length. A count that could not
    // fit in the rest of the stream is refused before any entry is made.
    if (SUCCEEDED(hr)) hr = archive->CheckRemaining(count, 16 + 4 + 4 + 16 + 16 + 4 + 4 + 4 + 4);
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < count; ++i) {
        std::unique_ptr<CSynthAttributes> entry(new (std::nothrow) CSynthAttributes);
        if (!entry) return E_OUTOFMEMORY;
        if (FAILED(hr = entry->SerializeTopology(archive))) return hr;
        if (FAILED(hr = AppendEntry(std::move(entry)))) return hr;  // renumbers
    }
    return S_OK;
}

// Settings are matched to entries by position alone, so SerializeTopology must have filled the
// rack in the same order first. With fewer chunks than entries, the remaining entries keep the
// values they have.
STDMETHODIMP CSynthRack::Serialize(DWORD tag, CPersistArchive* archive) {
    if ((tag & 0xFFFF) != 1) return S_OK;
    Lock lock(m_lock);
    if (archive->IsStoring()) {
        DWORD count = static_cast<DWORD>(m_entries.size());
        HRESULT hr = archive->SerializeDWord(&count);
        for (auto& e : m_entries)
            if (SUCCEEDED(hr)) hr = archive->SerializeChild(e->GetPersistStreamInitFace());
        return hr;
    }
    DWORD count = 0;
    HRESULT hr = archive->SerializeDWord(&count);
    if (SUCCEEDED(hr)) hr = archive->CheckRemaining(count, 12);
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
        if (i < m_entries.size()) {
            hr = archive->SerializeChild(m_entries[i]->GetPersistStreamInitFace());
        } else {
            // More settings than entries: the surplus chunks are read into nothing.
            CSynthAttributes surplus;
            hr = archive->SerializeChild(surplus.GetPersistStreamInitFace());
        }
    }
    return hr;
}

STDMETHODIMP CSynthRack::AfterSerialize(CPersistArchive* archive) {
    // A null archive is treated as a finished load.
    if (archive && archive->IsStoring()) return S_OK;
    return AfterLoad();
}

// Runs once for each rack: m_loaded makes later calls return at once. It first makes the instance
// ids unique, because the second pass finds entries by id, and then brings the synths back one
// after another.
HRESULT CSynthRack::AfterLoad() {
    Lock lock(m_lock);
    if (m_loaded) return S_OK;
    m_idRemap.clear();
    std::set<GUID> seen;
    for (auto& e : m_entries) {
        if (!e) continue;
        // The first entry with an id keeps it, and later ones get a new one. For ids A, B, A the
        // third entry changes, and the pair of A and its new id goes into m_idRemap. If no new id
        // can be made, the entry keeps the duplicate.
        if (seen.count(e->instanceId)) {
            GUID fresh;
            if (SUCCEEDED(CoCreateGuid(&fresh))) {
                m_idRemap.emplace_back(e->instanceId, fresh);
                e->instanceId = fresh;
            }
        }
        seen.insert(e->instanceId);
    }
    HRESULT result = S_OK;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        CSynthAttributes* e = m_entries[i].get();
        if (!e) continue;
        std::u16string query = LoadResString(kLoadQueryPrefix);
        if (!query.empty()) query += u":  ";
        query += e->name;
        // Without a load guard every plug-in may load. The guard is shown the prefix, a colon, two
        // spaces and the entry's name, or the name alone when the resource string is missing.
        const bool allowed = !m_services.loadGuard || m_services.loadGuard->MayLoadPlugIn(query.c_str());
        const bool skipped = !allowed || e->unloaded;
        // Local copies, because the calls below take pointers to these values while they work on
        // the rack that holds the entry.
        const GUID classId = e->classId, id = e->instanceId, kind = e->kind;
        const std::u16string name = e->name;
        const BOOL connected = e->connected;
        const DWORD kindParam = e->kindParam;
        if (e->IsAudio() && !skipped) {
            result = CreateSynth(&classId, name.c_str(), &id, &kind, kindParam, connected);
            // Only S_FALSE is reported to the guard. The message takes the entry's name at its
            // first %s and the class id at the second; a GUID's text needs 39 characters with its
            // NUL, so 64 are enough.
            if (result == S_FALSE && m_services.loadGuard) {
                std::u16string message = LoadResString(kLoadFailure);
                WCHAR text[64];
                StringFromGUID2(classId, text, 64);
                const size_t at = message.find(u"%s");
                if (at != std::u16string::npos) message.replace(at, 2, name);
                const size_t next = message.find(u"%s");
                if (next != std::u16string::npos) message.replace(next, 2, text);
                m_services.loadGuard->ReportLoadFailure(message.c_str());
            }
        } else {
            result = InsertSynth(&classId, nullptr, nullptr, name.c_str(), &id, &kind, kindParam, connected, TRUE);
        }
        // The entry is looked up again by its id instead of being assumed to be still at i, and e
        // is not used after the calls above.
        const int index = FindSynthById(&id);
        if (index >= 0) {
            // A synth that was saved as connected is connected again only on a plain S_OK; S_FALSE
            // leaves it disconnected.
            SetSynthConnected(index, connected && result == S_OK);
            if (!m_entries[index]->plugIn) Renumber(nullptr);
        }
    }
    m_loaded = TRUE;
    return result;
}

// ---- Into another rack -------------------------------------------------------------------------

HRESULT CSynthRack::CloneInto(CSynthRack* target) {
    // Appends a counterpart of each entry to the target, which keeps the entries it had. The
    // clones keep the instance ids of their originals. The source rack is locked before the
    // target, and both locks are held to the end.
    if (!target) return E_POINTER;
    Lock lock(m_lock);
    if (m_entries.empty()) return S_FALSE;
    // The target's new entries are published once, whole, when this ends.
    Lock targetLock(target->m_lock);
    HRESULT hr = S_OK;
    for (auto& e : m_entries) {
        std::unique_ptr<CSynthAttributes> c(new (std::nothrow) CSynthAttributes);
        if (!c) return E_FAIL;
        CopyEntrySettings(*e, c.get());
        // Two racks' audio passes must never render one node or plug-in at once: an audio synth's
        // clone gets a plug-in and node of its own, made from its class with the state the
        // original has now.
        const bool own = e->IsAudio() && !e->nodeBorrowed;
        if (own) {
            // CopyEntrySettings has just put the original's faces into the clone. They are all
            // dropped, so that nothing in the clone still points at the plug-in the source rack is
            // playing.
            c->plugIn = nullptr;
            c->softSynth = nullptr;
            c->filter = nullptr;
            c->inputPort = nullptr;
            c->queue = nullptr;
            c->reWire = FALSE;
            if (e->plugIn) {
                std::vector<BYTE> state;
                if (SUCCEEDED(SavePlugInState(e->plugIn.Get(), FALSE, &state))) {
                    c->keptState = std::move(state);
                    c->hasKeptState = true;
                }
            } else if (e->hasKeptState) {
                c->keptState = e->keptState;
                c->hasKeptState = true;
            }
        } else {
            // Other entries share the original's plug-in and node. nodeBorrowed records that the
            // node is not the clone's own, which MoveSynthTo checks before it hooks or unhooks an
            // allocator.
            c->node = e->node;
            c->nodeBorrowed = TRUE;
        }
        c->port.reset(new (std::nothrow) CMidiOutSoftware(c->name.c_str(), c->plugIn.Get(), c->instanceId,
                                                        target->m_services.softInstruments));
        if (c->port && e->port) c->port->SetEnabled(e->port->IsEnabled());
        // Taken before the move, which leaves c empty.
        CSynthAttributes* clone = c.get();
        hr = target->AppendEntry(std::move(c));
        if (FAILED(hr)) break;
        if (!own) {
            target->OpenReWireDevice(clone);
        } else if (e->plugIn) {
            // The clone was appended last, so with three entries in the target it is reloaded at
            // index 2. An original without a plug-in gets no reload, and its clone just holds the
            // kept state.
            int index = -1;
            target->GetSynthCount(&index);
            hr = target->ReloadSynth(index - 1);
        }
    }
    return hr;
}

// The entry is not erased from this rack but emptied in place, so the entries after it keep their
// indexes. The moved synth gets a new instance id, set on the source entry first so that
// CopyEntrySettings carries it over.
HRESULT CSynthRack::MoveSynthTo(CSynthRack* target, int index) {
    if (!target) return E_POINTER;
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    Withdraw(e);  // its node goes to the other rack
    GUID fresh;
    if (FAILED(CoCreateGuid(&fresh))) return S_FALSE;
    e->instanceId = fresh;
    std::unique_ptr<CSynthAttributes> c(new (std::nothrow) CSynthAttributes);
    if (!c) return E_OUTOFMEMORY;
    CopyEntrySettings(*e, c.get());
    c->node = e->node;
    c->nodeBorrowed = e->nodeBorrowed;
    c->port = std::move(e->port);
    c->keptState = std::move(e->keptState);
    c->hasKeptState = e->hasKeptState;
    c->lastState = std::move(e->lastState);
    c->hasLastState = e->hasLastState;
    CSynthAttributes* copy = c.get();
    const HRESULT hr = target->AppendEntry(std::move(c));
    if (FAILED(hr)) {
        e->port = std::move(copy->port);  // the source keeps what it had
        return hr;
    }
    target->OpenReWireDevice(copy);
    // Unhooked while the entry still has the node pointer, and hooked again through the target's
    // services further down. A borrowed node is left alone in both places, as its hook belongs to
    // the entry that owns it.
    if (e->node && !e->nodeBorrowed) m_nodes->HookNodeAllocator(e->node, FALSE);
    // The target's entry holds the node from here on. Cleared before ReleasePlugIn, so that the
    // emptied entry no longer refers to it.
    e->node = nullptr;
    e->outputNames.clear();
    e->portEnabled = e->connected = e->nodeBorrowed = FALSE;
    e->unloaded = TRUE;
    e->rackFlag = TRUE;
    e->classId = e->kind = e->instanceId = GUID{};
    e->freezeState = 0;
    e->kindParam = 0xFFFFFFFF;
    e->keptState.clear();
    e->hasKeptState = false;
    e->hasLastState = false;
    e->instanceNumber = 0;
    ReleasePlugIn(e);
    e->name.clear();
    e->presetName.clear();
    if (copy->node && !copy->nodeBorrowed) target->m_nodes->HookNodeAllocator(copy->node, TRUE);
    Renumber(nullptr);
    return S_OK;
}

// The original stays as it is and the copy gets its current state, or its kept state when it has
// no plug-in. The state is taken first, before anything is added to the target.
HRESULT CSynthRack::CopySynthTo(CSynthRack* target, int index, const GUID* instanceId) {
    if (!target) return E_POINTER;
    Lock lock(m_lock);
    CSynthAttributes* e = At(index);
    if (!e) return E_INVALIDARG;
    std::vector<BYTE> state;
    bool hasState = false;
    if (e->plugIn) hasState = SUCCEEDED(SavePlugInState(e->plugIn.Get(), TRUE, &state));
    else if (e->hasKeptState) state = e->keptState, hasState = true;
    const GUID classId = e->classId, kind = e->kind;
    const std::u16string name = e->name;
    // These entries go in through InsertSynth, as AfterLoad does it. Without an id from the caller
    // a new one is made, and m_idRemap of this rack, not the target's, records which id it
    // replaces.
    if (!e->IsAudio() || e->unloaded) {
        GUID fresh = instanceId ? *instanceId : GUID{};
        if (!instanceId) {
            if (FAILED(CoCreateGuid(&fresh))) return E_FAIL;
            m_idRemap.emplace_back(e->instanceId, fresh);
        }
        const HRESULT hr = target->InsertSynth(&classId, nullptr, nullptr, name.c_str(), &fresh, &kind, e->kindParam,
                                               e->connected, TRUE);
        if (hr == S_OK && hasState) {
            Lock targetLock(target->m_lock);
            CSynthAttributes* last = target->m_entries.back().get();
            // The state is left as kept bytes on the entry just added, for its next reload or
            // save. Kept bytes that the entry already has are not overwritten.
            if (!last->hasKeptState) last->keptState = std::move(state), last->hasKeptState = true;
        }
        return hr;
    }
    // The new synth takes the state before the audio thread or the pump can reach it.
    Lock targetLock(target->m_lock);
    // The count before the call is the index at which the new synth appears: with 3 entries it is
    // at 3. If no plug-in is found there, the state is not applied.
    int before = 0;
    target->GetSynthCount(&before);
    const HRESULT hr = target->CreateSynth(&classId, name.c_str(), instanceId, &kind, e->kindParam, e->connected);
    if (hasState) {
        ComPtr<IUnknown> plugIn = target->GetSynthObject(before);
        if (plugIn) LoadPlugInState(plugIn.Get(), state.data(), state.size());  // refused: the new plug-in keeps its own
    }
    return hr;
}

HRESULT CSynthRack::CopyAllTo(CSynthRack* target) {
    if (!target) return E_POINTER;
    Lock lock(m_lock);
    HRESULT hr = S_FALSE;
    // CopySynthTo takes m_lock again while it is held here, so the lock must allow re-entry by the
    // same thread. An empty rack gives S_FALSE; otherwise the result is that of the last entry
    // copied.
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) hr = CopySynthTo(target, i);
    return hr;
}
