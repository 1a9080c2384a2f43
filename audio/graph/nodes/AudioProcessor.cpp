/*
 * Implements the base node's stream bookkeeping and its saving and loading. Two ordered record
 * lists hold the streams, and one id map shared by both directions gives each id its position, so
 * every insert, removal or load has to bring lists, map, id counter and enabled summaries back
 * into step. Saving and loading run through small persist objects nested as node, list and record,
 * and the same Serialize code serves both ways depending on whether the archive is storing. A load
 * fills a separate state first, which TakeState then swaps in before rebuilding the map and the
 * summaries.
 */
#include "audio/graph/nodes/AudioProcessor.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/EngineError.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

namespace {

// Smallest bytes a stored stream record can take: its chunk header.
constexpr ULONGLONG kProcChunkHeaderBytes = 12;
// The largest LONG. The id counter stops here instead of overflowing, so each step that advances
// it tests for this value first.
constexpr LONG kProcMaxId = 0x7FFFFFFF;
// A snapshot on disk: type GUID, value, offset, record flag.
constexpr ULONGLONG kProcSnapshotBytes = 16 + 8 + 8 + 4;

// Moves a double as its 64-bit pattern, so the value comes back bit for bit. When loading, the
// target is written only after the read succeeded.
HRESULT ProcSerializeDouble(CPersistArchive* ar, double* value) {
    ULONGLONG bits = 0;
    std::memcpy(&bits, value, sizeof bits);
    HRESULT hr = ar->SerializeInt64(&bits);
    if (SUCCEEDED(hr) && !ar->IsStoring()) std::memcpy(value, &bits, sizeof bits);
    return hr;
}

// One stream record's chunk (0x2004): version 0 id, channels, enabled, pre-fader; version 1 send
// pan linked; version 2 the parameter snapshots, which version-1 readers skip.
class ProcStreamInfoPersist : public COVKPersistObject {
public:
    // Keeps only a pointer to the record, so the record must stay at its address until the chunk
    // has been serialized.
    explicit ProcStreamInfoPersist(CAudioProcessor::CStreamInfo* record)
        : COVKPersistObject(PERSIST_CAudioProcessor_CStreamInfo.Tag()), m_record(record) {}
    BOOL IsInlineOnly() override { return FALSE; }

    // One call moves only the fields of the version in its tag, not those of lower versions, so a
    // complete record takes one call for each version. The order of the fields within a case is
    // the stored format.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if (!ar) return E_POINTER;
        CAudioProcessor::CStreamInfo& r = *m_record;
        switch (PersistTagVersion(tag)) {
        case 0: {
            HRESULT hr = ar->SerializeDWord(&r.streamId);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&r.channels);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&r.enabled);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&r.preFader);
            return hr;
        }
        case 1: return ar->SerializeDWord(&r.sendPanLinked);
        case 2: return SerializeSnapshots(ar);
        // A version not listed above is refused rather than skipped.
        default: return E_INVALIDARG;
        }
    }

private:
    // Writes a count and then the entries in key order. Reading replaces the record's whole map
    // instead of merging into it.
    HRESULT SerializeSnapshots(CPersistArchive* ar) {
        auto& params = m_record->params;
        if (ar->IsStoring()) {
            DWORD count = DWORD(params.size());
            HRESULT hr = ar->SerializeDWord(&count);
            for (auto& [key, snap] : params) {
                if (FAILED(hr)) break;
                // Works on copies because a map key is const while the archive takes writable
                // pointers for both directions.
                GUID g = key;
                StreamParamSnapshot s = snap;
                hr = ar->SerializeGuid(&g);
                if (SUCCEEDED(hr)) hr = ProcSerializeDouble(ar, &s.value);
                if (SUCCEEDED(hr)) hr = ProcSerializeDouble(ar, &s.offset);
                if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&s.recordEnabled);
            }
            return hr;
        }
        DWORD count = 0;
        HRESULT hr = ar->SerializeDWord(&count);
        if (FAILED(hr)) return hr;
        // Tests the stored count against what is left before anything is read: a count of 10
        // stands for 10 * 36 = 360 bytes.
        hr = ar->CheckRemaining(count, kProcSnapshotBytes);
        if (FAILED(hr)) return hr;
        // Read into a map of its own, so a failure halfway leaves the record's parameters as they
        // were. If a GUID occurs twice, the later entry wins.
        std::map<GUID, StreamParamSnapshot, StreamParamKeyLess> loaded;
        for (DWORD i = 0; i < count; ++i) {
            GUID g = {};
            StreamParamSnapshot s;
            hr = ar->SerializeGuid(&g);
            if (SUCCEEDED(hr)) hr = ProcSerializeDouble(ar, &s.value);
            if (SUCCEEDED(hr)) hr = ProcSerializeDouble(ar, &s.offset);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&s.recordEnabled);
            if (FAILED(hr)) return hr;
            loaded[g] = s;
        }
        params.swap(loaded);
        return S_OK;
    }

    CAudioProcessor::CStreamInfo* m_record;
};

// A list of stream records (0x2005): u32 count, then one record chunk each.
class ProcStreamVectorPersist : public COVKPersistObject {
public:
    // Refers to the caller's list without owning it. Loading works directly in that list.
    explicit ProcStreamVectorPersist(CAudioProcessor::CStreamVector* list)
        : COVKPersistObject(PERSIST_CAudioProcessor_CStreamVector.Tag()), m_list(list) {}
    BOOL IsInlineOnly() override { return FALSE; }

    STDMETHOD(Serialize)(DWORD, CPersistArchive* ar) override {
        if (!ar) return E_POINTER;
        auto& list = *m_list;
        if (ar->IsStoring()) {
            DWORD count = DWORD(list.size());
            HRESULT hr = ar->SerializeDWord(&count);
            for (size_t i = 0; SUCCEEDED(hr) && i < list.size(); ++i) {
                ProcStreamInfoPersist child(&list[i]);
                hr = ar->SerializeChild(child.GetPersistStreamInitFace());
            }
            return hr;
        }
        // Read as signed, so a stored count with the top bit set is negative and ends below as an
        // empty list, like zero.
        LONG count = 0;
        HRESULT hr = ar->SerializeDWord(&count);
        if (FAILED(hr)) return hr;
        // The old records go before the new ones are read, so a later failure leaves the list
        // empty or partly filled. The node's own load therefore passes in the lists of a temporary
        // state.
        list.clear();
        if (count <= 0) return S_OK;
        // Comes before the reserve, so that a damaged count cannot ask for a huge allocation. A
        // count of 100 needs at least 1200 bytes left.
        hr = ar->CheckRemaining(ULONGLONG(count), kProcChunkHeaderBytes);
        if (FAILED(hr)) return hr;
        list.reserve(size_t(count));
        for (LONG i = 0; i < count; ++i) {
            list.emplace_back();
            // Taken after the record was appended and used before the next append, so the pointer
            // into the vector stays valid throughout.
            ProcStreamInfoPersist child(&list.back());
            hr = ar->SerializeChild(child.GetPersistStreamInitFace());
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }

private:
    CAudioProcessor::CStreamVector* m_list;
};

}  // namespace

// Everything a load may change, so that a failed load can put it back.
struct CAudioProcessor::PersistedState {
    // Holds the persisted fields only. The minimum buffer size and the run state are not among
    // them, so a load leaves both untouched.
    CString name;
    DWORD sampleRate = 0;
    DWORD maxBufferSize = 0;
    LONG nextStreamId = 0;
    CStreamVector inputs;
    CStreamVector outputs;
};

// The owner contains this object as a member, so the plain back pointer lives as long as it is
// needed.
CAudioProcessor::CAudProcPersist::CAudProcPersist(CAudioProcessor* owner)
    : COVKPersistObject(PERSIST_CAudioProcessor_CAudProcPersist.Tag()), m_owner(owner) {
    OverridesLoadInstance();
}

// Both branches handle name, sample rate, largest buffer, next id, inputs and outputs in this same
// order. A change to one branch needs the same change in the other, or stored data no longer reads
// back.
STDMETHODIMP CAudioProcessor::CAudProcPersist::Serialize(DWORD, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    CAudioProcessor& o = *m_owner;
    if (ar->IsStoring()) {
        CString name = o.m_name;
        // The largest buffer is the engine's of the moment, not the project's: a save writes the
        // size every node starts with, so that a first render changes no save.
        DWORD rate = o.m_sampleRate, maxBuffer = kSavedMaxBufferSize;
        LONG next = o.m_nextStreamId;
        HRESULT hr = ar->SerializeString(&name);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&rate);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&maxBuffer);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&next);
        if (SUCCEEDED(hr)) {
            ProcStreamVectorPersist inputs(&o.m_inputs);
            hr = ar->SerializeChild(inputs.GetPersistStreamInitFace());
        }
        if (SUCCEEDED(hr)) {
            ProcStreamVectorPersist outputs(&o.m_outputs);
            hr = ar->SerializeChild(outputs.GetPersistStreamInitFace());
        }
        return hr;
    }
    // Read whole into a state of its own; the node changes only when all of it arrived.
    PersistedState s;
    // From here on each step runs only if the one before succeeded, and until TakeState the node
    // itself is not touched.
    HRESULT hr = ar->SerializeString(&s.name);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&s.sampleRate);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&s.maxBufferSize);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&s.nextStreamId);
    if (SUCCEEDED(hr)) {
        ProcStreamVectorPersist inputs(&s.inputs);
        hr = ar->SerializeChild(inputs.GetPersistStreamInitFace());
    }
    if (SUCCEEDED(hr)) {
        ProcStreamVectorPersist outputs(&s.outputs);
        hr = ar->SerializeChild(outputs.GetPersistStreamInitFace());
    }
    if (FAILED(hr)) return hr;
    // A node that runs with larger buffers keeps room for them.
    s.maxBufferSize = std::max(s.maxBufferSize, o.m_maxBufferSize);
    // The merged maximum goes in with the rest: 1024 from the stream on a node running with 4096
    // leaves 4096.
    o.TakeState(s);
    return S_OK;
}

// Serialize changes the node only once everything has been read, so this copy matters when the
// base load fails after Serialize has already handed the new state over.
STDMETHODIMP CAudioProcessor::CAudProcPersist::Load(IStream* stream) {
    PersistedState before;
    m_owner->SaveState(&before);
    HRESULT hr = COVKPersistObject::Load(stream);
    if (FAILED(hr)) m_owner->TakeState(before);
    return hr;
}

// The same protection as in Load, for loading one given instance.
STDMETHODIMP CAudioProcessor::CAudProcPersist::LoadInstance(IStream* stream, DWORD instance, BOOL restorePosition) {
    PersistedState before;
    m_owner->SaveState(&before);
    HRESULT hr = COVKPersistObject::LoadInstance(stream, instance, restorePosition);
    if (FAILED(hr)) m_owner->TakeState(before);
    return hr;
}

// Stores or loads according to the archive's direction. A failed load may leave the list partly
// filled, and ids are neither checked for duplicates nor entered in any node's map, which is left
// to the caller.
HRESULT SerializeStreamVector(CPersistArchive* archive, CAudioProcessor::CStreamVector* list) {
    if (!archive || !list) return E_POINTER;
    ProcStreamVectorPersist persist(list);
    return archive->SerializeChild(persist.GetPersistStreamInitFace());
}

// The persist object only stores the pointer here, so it can be given this while members declared
// after it are not yet initialised.
CAudioProcessor::CAudioProcessor() : m_persist(this) {}

CAudioProcessor::~CAudioProcessor() = default;

// Copies both lists by value, parameter maps included. Target node pointers are copied as they
// are, without taking a reference.
void CAudioProcessor::SaveState(PersistedState* s) const {
    s->name = m_name;
    s->sampleRate = m_sampleRate;
    s->maxBufferSize = m_maxBufferSize;
    s->nextStreamId = m_nextStreamId;
    s->inputs = m_inputs;
    s->outputs = m_outputs;
}

// Ids that collide on load are renumbered, inputs before outputs.
void CAudioProcessor::TakeState(PersistedState& s) {
    m_name = s.name;
    m_sampleRate = s.sampleRate;
    m_maxBufferSize = s.maxBufferSize;
    m_nextStreamId = s.nextStreamId;
    // Whole records are swapped in, so after a load the fields that are not stored (target node
    // and input, option words, bus mute) have their defaults and must be set again. The previous
    // lists end up in the state passed in.
    m_inputs.swap(s.inputs);
    m_outputs.swap(s.outputs);
    // Has to follow the lists and the counter, since it reads all three and may still change ids.
    RebuildIdMap();
    UpdateInputSummary();
    UpdateOutputSummary();
}

// Works in two passes. The first raises the counter above every id present, the second maps each
// record and renumbers repeats. With inputs 3 and 3, output 5 and counter 4, the counter becomes
// 6, the second input gets id 6, and the counter ends at 7.
void CAudioProcessor::RebuildIdMap() {
    for (const auto* list : {&m_inputs, &m_outputs})
        for (const CStreamInfo& r : *list)
            if (r.streamId >= m_nextStreamId) m_nextStreamId = r.streamId == kProcMaxId ? kProcMaxId : r.streamId + 1;
    m_idMap.clear();
    for (auto* list : {&m_inputs, &m_outputs}) {
        for (size_t i = 0; i < list->size(); ++i) {
            CStreamInfo& r = (*list)[i];
            if (m_idMap.count(r.streamId)) {
                // Past the largest id there is nothing to collide with; at the very top, the
                // lowest free id.
                LONG id = m_nextStreamId;
                // Reached only if the counter's own value is taken, which after the first pass
                // means it stands at the maximum. If a record further on already carries the free
                // id picked here, that record is renumbered in its turn.
                if (m_idMap.count(id))
                    for (id = 0; m_idMap.count(id); ++id) {
                    }
                r.streamId = id;
                // The counter moves only if its own value was used. An id found by the search from
                // 0 leaves it alone.
                if (id == m_nextStreamId && m_nextStreamId != kProcMaxId) ++m_nextStreamId;
            }
            m_idMap[r.streamId] = DWORD(i);
        }
    }
}

// The returned face belongs to a member of this node, so it must not be used after the node is
// gone.
IPersistStreamInit* CAudioProcessor::GetPersistObject() { return m_persist.GetPersistStreamInitFace(); }

HRESULT CAudioProcessor::SetName(LPCWSTR name) {
    if (!name) return EngineFail(E_POINTER);
    m_name = name;
    return S_OK;
}

HRESULT CAudioProcessor::GetName(CString* out) {
    if (!out) return EngineFail(E_POINTER);
    *out = m_name;
    return S_OK;
}

// The run states are 0 stopped, 1 paused and 2 running. Each of the three calls simply stores its
// value, whatever the state was before.
HRESULT CAudioProcessor::Stop() {
    m_runState = 0;
    return S_OK;
}

HRESULT CAudioProcessor::Pause() {
    m_runState = 1;
    return S_OK;
}

HRESULT CAudioProcessor::Run() {
    m_runState = 2;
    return S_OK;
}

HRESULT CAudioProcessor::GetState(DWORD* state) {
    if (!state) return EngineFail(E_POINTER);
    *state = m_runState;
    return S_OK;
}

HRESULT CAudioProcessor::GetSampleRate(DWORD* rate) {
    if (!rate) return EngineFail(E_POINTER);
    *rate = m_sampleRate;
    return S_OK;
}

HRESULT CAudioProcessor::SetSampleRate(DWORD rate) {
    m_sampleRate = rate;
    return S_OK;
}

// Either pointer may be null if the caller wants just one of the limits.
HRESULT CAudioProcessor::GetBufferSizeRange(DWORD* minimum, DWORD* maximum) {
    if (minimum) *minimum = m_minBufferSize;
    if (maximum) *maximum = m_maxBufferSize;
    return S_OK;
}

HRESULT CAudioProcessor::SetBufferSizeRange(DWORD minimum, DWORD maximum) {
    m_minBufferSize = minimum;
    // A save does not write this value, and a load can raise it but not lower it.
    m_maxBufferSize = maximum;
    return S_OK;
}

HRESULT CAudioProcessor::GetInputStreamCount(DWORD* count) {
    if (!count) return EngineFail(E_POINTER);
    *count = DWORD(m_inputs.size());
    return S_OK;
}

HRESULT CAudioProcessor::GetOutputStreamCount(DWORD* count) {
    if (!count) return EngineFail(E_POINTER);
    *count = DWORD(m_outputs.size());
    return S_OK;
}

HRESULT CAudioProcessor::GetInputStreamId(LONG position, LONG* id) {
    if (!id || !ValidInput(position)) return E_INVALIDARG;
    *id = m_inputs[size_t(position)].streamId;
    return S_OK;
}

HRESULT CAudioProcessor::GetOutputStreamId(LONG position, LONG* id) {
    if (!id || !ValidOutput(position)) return E_INVALIDARG;
    *id = m_outputs[size_t(position)].streamId;
    return S_OK;
}

// The map does not say which direction an id belongs to, so the record at the mapped position must
// carry the id as well. If id 7 is output 1, input 1 has another id or does not exist, and the
// call fails. The position is -1 on failure.
HRESULT CAudioProcessor::GetInputStreamIndex(LONG id, LONG* position) {
    if (!position) return E_INVALIDARG;
    *position = -1;
    auto it = m_idMap.find(id);
    if (it == m_idMap.end() || it->second >= m_inputs.size() || m_inputs[it->second].streamId != id) return E_INVALIDARG;
    *position = LONG(it->second);
    return S_OK;
}

// The counterpart for outputs, with the same comparison, so the id of an input is refused here.
HRESULT CAudioProcessor::GetOutputStreamIndex(LONG id, LONG* position) {
    if (!position) return E_INVALIDARG;
    *position = -1;
    auto it = m_idMap.find(id);
    if (it == m_idMap.end() || it->second >= m_outputs.size() || m_outputs[it->second].streamId != id) return E_INVALIDARG;
    *position = LONG(it->second);
    return S_OK;
}

HRESULT CAudioProcessor::AddStream(CStreamVector& list, bool output, LONG* id) {
    CStreamInfo record;
    // Only the first output of a node starts enabled; later ones wait for EnableOutputStream.
    if (output && !list.empty()) record.enabled = FALSE;
    record.streamId = m_nextStreamId;
    // The counter advances even when the add then fails.
    if (m_nextStreamId != kProcMaxId) ++m_nextStreamId;
    // Can happen when the counter has stopped at the largest id, or was set back by
    // SetNextStreamId to an id in use.
    if (m_idMap.count(record.streamId)) return E_UNEXPECTED;
    list.push_back(record);
    // Appending moves no other record, so one new map entry is enough.
    m_idMap[record.streamId] = DWORD(list.size() - 1);
    if (id) *id = record.streamId;
    if (output) UpdateOutputSummary();
    else UpdateInputSummary();
    return S_OK;
}

HRESULT CAudioProcessor::AddInputStream(LONG* id) { return AddStream(m_inputs, false, id); }

HRESULT CAudioProcessor::AddOutputStream(LONG* id) { return AddStream(m_outputs, true, id); }

HRESULT CAudioProcessor::AddInputStreamWithId(LONG id) {
    if (m_idMap.count(id)) return E_INVALIDARG;
    CStreamInfo record;
    record.streamId = id;
    m_inputs.push_back(record);
    m_idMap[id] = DWORD(m_inputs.size() - 1);
    // Lifts the counter past an id chosen by the caller, so that AddStream does not hand it out
    // again: id 9 with the counter at 4 makes it 10.
    if (id >= m_nextStreamId) m_nextStreamId = id == kProcMaxId ? kProcMaxId : id + 1;
    UpdateInputSummary();
    return S_OK;
}

// A position equal to the count appends. The last argument is ignored here because the base node
// has no inner parts.
HRESULT CAudioProcessor::InsertInputStreamWithId(LONG id, LONG position, LONG) {
    if (id < 0 || m_idMap.count(id) || position < 0 || size_t(position) > m_inputs.size()) return E_INVALIDARG;
    CStreamInfo record;
    record.streamId = id;
    m_inputs.insert(m_inputs.begin() + position, record);
    // Every record from the insertion point on has moved up by one, so their entries are rewritten
    // along with the new one. Inserting at 1 in a list of three rewrites positions 1 to 3.
    for (size_t i = size_t(position); i < m_inputs.size(); ++i) m_idMap[m_inputs[i].streamId] = DWORD(i);
    if (id >= m_nextStreamId) m_nextStreamId = id == kProcMaxId ? kProcMaxId : id + 1;
    UpdateInputSummary();
    return S_OK;
}

HRESULT CAudioProcessor::InsertOutputStreamWithId(LONG id, LONG position) {
    if (id < 0 || m_idMap.count(id) || position < 0 || size_t(position) > m_outputs.size()) return E_INVALIDARG;
    CStreamInfo record;
    // Stays off even as the only output, unlike the first one made by AddOutputStream.
    record.enabled = FALSE;
    record.streamId = id;
    m_outputs.insert(m_outputs.begin() + position, record);
    for (size_t i = size_t(position); i < m_outputs.size(); ++i) m_idMap[m_outputs[i].streamId] = DWORD(i);
    if (id >= m_nextStreamId) m_nextStreamId = id == kProcMaxId ? kProcMaxId : id + 1;
    UpdateOutputSummary();
    return S_OK;
}

// Everything that can fail comes before the erase, so a failed removal leaves lists, map and
// counter unchanged.
HRESULT CAudioProcessor::RemoveStream(LONG id, bool output) {
    LONG position = -1;
    HRESULT hr = output ? GetOutputStreamIndex(id, &position) : GetInputStreamIndex(id, &position);
    if (FAILED(hr)) return EngineFail(hr);
    CStreamVector& list = output ? m_outputs : m_inputs;
    if (position < 0 || size_t(position) >= list.size()) return EngineFail(E_UNEXPECTED);
    std::vector<LONG> sameDirection;
    // The ids of the same direction must be collected while the record is still in its list,
    // because GetStreamDirection searches the lists and would fail for the removed id.
    for (const auto& entry : m_idMap) {
        LONG direction = 0;
        hr = GetStreamDirection(entry.first, &direction);
        if (FAILED(hr)) return EngineFail(hr);
        if (direction == (output ? 1 : 0)) sameDirection.push_back(entry.first);
    }
    list.erase(list.begin() + position);
    for (LONG other : sameDirection) {
        DWORD& p = m_idMap[other];
        // Only entries behind the gap move down: after removing position 1 of three, position 2
        // becomes 1 and position 0 stays. Entries of the other direction index another list and
        // must not be shifted.
        if (p > DWORD(position)) --p;
    }
    // Must follow the loop, because the removed id is among those visited and indexing the map
    // there would create its entry again.
    m_idMap.erase(id);
    // The last id handed out comes back, so that taking a stream out again (an undo) leaves the
    // node as it was before the add, saved bytes and all.
    if (id == m_nextStreamId - 1 && m_nextStreamId != kProcMaxId) m_nextStreamId = id;
    if (output) UpdateOutputSummary();
    else UpdateInputSummary();
    return S_OK;
}

HRESULT CAudioProcessor::RemoveInputStream(LONG id) { return RemoveStream(id, false); }

HRESULT CAudioProcessor::RemoveOutputStream(LONG id) { return RemoveStream(id, true); }

HRESULT CAudioProcessor::GetInputStreamChannels(LONG position, DWORD* channels) {
    if (!ValidInput(position)) return EngineFail(E_INVALIDARG);
    if (!channels) return EngineFail(E_POINTER);
    *channels = m_inputs[size_t(position)].channels;
    return S_OK;
}

HRESULT CAudioProcessor::SetInputStreamChannels(LONG position, DWORD channels) {
    if (!ValidInput(position)) return EngineFail(E_INVALIDARG);
    m_inputs[size_t(position)].channels = channels;
    return S_OK;
}

HRESULT CAudioProcessor::GetOutputStreamChannels(LONG position, DWORD* channels) {
    if (!ValidOutput(position)) return EngineFail(E_INVALIDARG);
    if (!channels) return EngineFail(E_POINTER);
    *channels = m_outputs[size_t(position)].channels;
    return S_OK;
}

HRESULT CAudioProcessor::SetOutputStreamChannels(LONG position, DWORD channels) {
    if (!ValidOutput(position)) return EngineFail(E_INVALIDARG);
    m_outputs[size_t(position)].channels = channels;
    return S_OK;
}

// A disabled stream gives S_FALSE, which is also a success code, so callers must compare with S_OK
// instead of testing SUCCEEDED.
HRESULT CAudioProcessor::IsInputStreamEnabled(LONG position) {
    if (!ValidInput(position)) return EngineFail(E_INVALIDARG);
    return m_inputs[size_t(position)].enabled ? S_OK : S_FALSE;
}

HRESULT CAudioProcessor::IsOutputStreamEnabled(LONG position) {
    if (!ValidOutput(position)) return EngineFail(E_INVALIDARG);
    return m_outputs[size_t(position)].enabled ? S_OK : S_FALSE;
}

// The base node has no use for the flag and answers S_FALSE.
HRESULT CAudioProcessor::SetModeFlag(BOOL) { return S_FALSE; }

HRESULT CAudioProcessor::GetStreamProperty(LONG, DWORD*) { return E_NOTIMPL; }

HRESULT CAudioProcessor::EnableInputStream(LONG position, BOOL enable) {
    if (!ValidInput(position)) return EngineFail(E_INVALIDARG);
    m_inputs[size_t(position)].enabled = enable;
    // The summary is a cached value. Code that changes the enabled field directly through Inputs()
    // has to make this call itself.
    return UpdateInputSummary();
}

HRESULT CAudioProcessor::EnableOutputStream(LONG position, BOOL enable) {
    if (!ValidOutput(position)) return EngineFail(E_INVALIDARG);
    m_outputs[size_t(position)].enabled = enable;
    return UpdateOutputSummary();
}

HRESULT CAudioProcessor::SetNodeSuspended(LONG, LONG) { return E_NOTIMPL; }

HRESULT CAudioProcessor::GetEffectsBin(LONG, IFxChain** bin) {
    // Clears the result even though the call fails, so the caller is not left with a stale
    // pointer.
    if (bin) *bin = nullptr;
    return E_NOTIMPL;
}

// The map quickly rejects unknown ids, but it holds no direction, so the lists are searched,
// inputs first. An id occurs in one list only, so the order does not affect the answer.
HRESULT CAudioProcessor::GetStreamDirection(LONG id, LONG* direction) {
    if (!direction || !m_idMap.count(id)) return E_INVALIDARG;
    for (const CStreamInfo& r : m_inputs)
        if (r.streamId == id) {
            *direction = 0;
            return S_OK;
        }
    for (const CStreamInfo& r : m_outputs)
        if (r.streamId == id) {
            *direction = 1;
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT CAudioProcessor::SetInputStreamParam(LONG position, const GUID& key, const StreamParamSnapshot& value) {
    if (!ValidInput(position)) return E_INVALIDARG;
    // Adds the key or overwrites the snapshot already stored under it.
    m_inputs[size_t(position)].params[key] = value;
    return S_OK;
}

HRESULT CAudioProcessor::SetOutputStreamParam(LONG position, const GUID& key, const StreamParamSnapshot& value) {
    if (!ValidOutput(position)) return E_INVALIDARG;
    m_outputs[size_t(position)].params[key] = value;
    return S_OK;
}

HRESULT CAudioProcessor::GetInputStreamParam(LONG position, const GUID& key, StreamParamSnapshot* value) {
    if (!ValidInput(position) || !value) return E_INVALIDARG;
    auto& params = m_inputs[size_t(position)].params;
    auto it = params.find(key);
    // A key that was never set gives the same error as a bad position, and the caller's value is
    // left unwritten.
    if (it == params.end()) return E_INVALIDARG;
    *value = it->second;
    return S_OK;
}

HRESULT CAudioProcessor::GetOutputStreamParam(LONG position, const GUID& key, StreamParamSnapshot* value) {
    if (!ValidOutput(position) || !value) return E_INVALIDARG;
    auto& params = m_outputs[size_t(position)].params;
    auto it = params.find(key);
    if (it == params.end()) return E_INVALIDARG;
    *value = it->second;
    return S_OK;
}

// The node is stored without a reference and the input position is not checked against it. The
// target must be cleared, with a null node, before the node it points to goes away.
HRESULT CAudioProcessor::SetOutputStreamTarget(LONG position, IAudioProcessor* node, LONG targetInput) {
    if (!ValidOutput(position)) return E_INVALIDARG;
    m_outputs[size_t(position)].targetNode = node;
    m_outputs[size_t(position)].targetInput = targetInput;
    return S_OK;
}

HRESULT CAudioProcessor::GetOutputStreamTarget(LONG position, IAudioProcessor** node, LONG* targetInput) {
    if (!ValidOutput(position)) return E_INVALIDARG;
    if (!node || !targetInput) return E_POINTER;
    *node = m_outputs[size_t(position)].targetNode;
    *targetInput = m_outputs[size_t(position)].targetInput;
    return S_OK;
}

// Takes over the enabled value of the first enabled input as it is, so the result should be tested
// for non-zero and not compared with 1.
HRESULT CAudioProcessor::UpdateInputSummary() {
    m_anyInputEnabled = 0;
    for (const CStreamInfo& r : m_inputs)
        if (r.enabled) {
            m_anyInputEnabled = DWORD(r.enabled);
            break;
        }
    return S_OK;
}

// Recomputes everything in one pass. Outputs off, on, on give count 2, first 1 and last 2. With
// none enabled, first and last are both 0, just as when only output 0 is on, so the count has to
// be looked at first.
HRESULT CAudioProcessor::UpdateOutputSummary() {
    m_enabledOutputCount = 0;
    m_lastEnabledOutput = 0;
    m_firstEnabledOutput = 0;
    for (size_t i = 0; i < m_outputs.size(); ++i)
        if (m_outputs[i].enabled) {
            if (!m_enabledOutputCount) m_firstEnabledOutput = DWORD(i);
            ++m_enabledOutputCount;
            m_lastEnabledOutput = DWORD(i);
        }
    return S_OK;
}
