/*
 * Rebuilds effect chains from older project data by reading each record through a shared cursor,
 * mapping its class id to a current one, creating the plug-in and handing it the saved state.
 * Records carry no index or marker, so every path must consume the descriptor and then the state,
 * even for a plug-in that is dropped or can't be made. Track, bus and aux chains report through a
 * returned status, while MIDI effects report through the cursor's own status. Damage that loses
 * the record boundary moves the cursor to its limit, so nothing after it is misread as another
 * record.
 */
#include "projectfiles/legacy/LegacyPlugInChain.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "foundation/persist/StreamIO.h"
#include "model/engine/FxChain.h"
#include "platform/com/Persist.h"
#include "platform/win/Errors.h"
#include "platform/win/Memory.h"

namespace {

// 16 bytes of class id, 128 of name and two 4-byte words: 16 + 128 + 8 = 152. There is no leading
// version word.
constexpr size_t kUnversionedBytes = 152;

// A versioned record shares the in-memory layout up to its own length.
static_assert(offsetof(LegacyFxDescriptor, classId) == 4 && offsetof(LegacyFxDescriptor, name) == 20 &&
                  offsetof(LegacyFxDescriptor, words) == 148 && offsetof(LegacyFxDescriptor, field) == 160 &&
                  offsetof(LegacyFxDescriptor, rest) == 176,
              "descriptor layout");

struct TablePair {
    LegacyClassTable table;
    LegacyClassPair pair;
};

// Turns each row of the included list into one TablePair, so the macro must exist before the
// include and is dropped after it.
#define LEGACY_CLASS_PAIR(table, oldId, newId, none) {LegacyClassTable::table, {oldId, newId, none}},
const std::vector<TablePair>& ClassPairs() {
    static const std::vector<TablePair> pairs = {
#include "projectfiles/legacy/LegacyClassPairs.inc"
    };
    return pairs;
}
#undef LEGACY_CLASS_PAIR

// Replaced in track and bus chains without asking the general table.
constexpr GUID kOldStretchClass = {0x0FCB6383, 0x3F0C, 0x11D1, {0x81, 0x1C, 0x00, 0x60, 0x08, 0x17, 0xC3, 0xC9}};
constexpr GUID kStretchClass = {0xCFDBCF3E, 0x29FB, 0x11D4, {0x85, 0x51, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

std::u16string WideName(const LegacyFxDescriptor& d) {
    return LegacyTextToWide(std::string(d.name, strnlen(d.name, sizeof d.name)));
}

// The state size and its bytes; FALSE when the size or the bytes run past what is left.
BOOL ReadState(LegacyCursor& c, const BYTE** bytes, DWORD* size) {
    // The size is compared with the bytes left instead of being added to the position, so a huge
    // value can't wrap past the check. The returned pointer refers into the cursor's own buffer
    // and is not a copy.
    if (c.Left() < 4) return FALSE;
    *size = ReadLegacyDword(c);
    if (*size > c.Left()) return FALSE;
    *bytes = c.data + c.pos;
    c.pos += *size;
    return TRUE;
}

// Movable zeroed memory holding the state, as a stream that frees it on release.
IStream* StateStream(const BYTE* bytes, DWORD size) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!mem) return nullptr;
    // Locking a zero-byte movable block yields null, which would look like a failure, so an empty
    // state skips the copy.
    if (size) {
        void* p = GlobalLock(mem);
        if (!p) {
            GlobalFree(mem);
            return nullptr;
        }
        std::memcpy(p, bytes, size);
        GlobalUnlock(mem);
    }
    IStream* stream = nullptr;
    // TRUE passes ownership of the memory to the stream. Until that call succeeds the block still
    // belongs to this function and must be freed here.
    if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream)) || !stream) {
        GlobalFree(mem);
        return nullptr;
    }
    return stream;
}

// A state size running past the chain: the rest cannot be read in step.
LONG StateCut(LegacyCursor& c) {
    c.pos = c.limit;
    return 16;
}

// The state to the plug-in now, or kept for the end of the load; FALSE when it could not be given.
BOOL ApplyState(ILegacyFxChainTarget& chain, ILegacyChainHost& host, IUnknown* plugIn, BOOL placeholder,
                const BYTE* state, DWORD size, DWORD flags) {
    if (placeholder) chain.SetPlaceholderStateSize(plugIn, size);
    IPersistStream* persist = nullptr;
    // A plug-in without IPersistStream has nowhere to put a state, which counts as success and
    // raises no warning.
    if (FAILED(plugIn->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) || !persist) return TRUE;
    BOOL ok = TRUE;
    if (IStream* stream = StateStream(state, size)) {
        // A state the plug-in refuses is not applied: the same warning as one not read.
        if (flags & kLegacyChainLoadNow) ok = SUCCEEDED(persist->Load(stream)) ? TRUE : FALSE;
        else host.DeferState(plugIn, stream);
        stream->Release();
    } else {
        ok = FALSE;
    }
    persist->Release();
    return ok;
}

}  // namespace

// Each length is where a group of fields ends in the struct: words at 148 + 12 = 160, field at 160
// + 16 = 176, rest at 176 + 12 = 188. Callers must test for 0 before reading.
size_t LegacyDescriptorBytes(DWORD version) {
    switch (version) {
    case 1: return 160;
    case 2: return 176;
    case 3: return sizeof(LegacyFxDescriptor);
    default: return 0;
    }
}

BOOL ReadLegacyFxDescriptor(LegacyCursor& c, BOOL versioned, LegacyFxDescriptor* out) {
    *out = LegacyFxDescriptor{};
    if (!versioned) {
        BYTE b[kUnversionedBytes];
        if (!c.Read(b, sizeof b)) return FALSE;
        // Fields are placed one by one because this form lacks the version word, so its offsets
        // sit 4 bytes lower than the struct's. The version keeps its default of 4 and the third
        // word stays zero.
        std::memcpy(&out->classId, b, 16);
        std::memcpy(out->name, b + 16, sizeof out->name);
        out->words[0] = persistio::GetU32(b + 144);
        out->words[1] = persistio::GetU32(b + 148);
    } else {
        if (c.Left() < 4) {
            c.Skip(4);
            return FALSE;
        }
        // The version is only peeked at, since it is also the first field of the record that the
        // read below copies whole. Fields beyond a shorter version's length keep their reset
        // values.
        const size_t bytes = LegacyDescriptorBytes(persistio::GetU32(c.data + c.pos));
        if (bytes == 0) {
            c.pos = c.limit;
            *c.status = 4;
            return FALSE;
        }
        if (!c.Read(out, bytes)) return FALSE;
    }
    // A name filling its field has no terminator of its own.
    out->name[sizeof out->name - 1] = 0;
    return TRUE;
}

// Returns the first match in table order. The pointer refers into the static list and stays valid
// after the call.
const LegacyClassPair* FindLegacyClassPair(LegacyClassTable table, const GUID& id) {
    for (const TablePair& p : ClassPairs())
        if (p.table == table && p.pair.oldId == id) return &p.pair;
    return nullptr;
}

LONG LoadLegacyPlugInChain(LegacyCursor& c, ILegacyFxChainTarget* chain, ILegacyChainHost& host, UINT messageId,
                           LONG messageArgument, LONG kind, BOOL versioned, DWORD flags) {
    LONG status = 22;
    const DWORD n = ReadLegacyDword(c);
    if (*c.status != 22) return 4;
    // Each plug-in takes at least its smallest descriptor and its state size.
    const size_t smallest = (versioned ? LegacyDescriptorBytes(1) : kUnversionedBytes) + 4;
    // Dividing avoids the overflow that multiplying a damaged count could cause. With 400 bytes
    // left in an unversioned chain, 400 / 156 gives 2, so a count of 3 is refused before anything
    // is inserted.
    if (n > c.Left() / smallest) {
        c.pos = c.limit;
        *c.status = 4;
        return 4;
    }
    LONG index = chain ? chain->GetCount() : 0;
    for (DWORD i = 0; i < n; ++i) {
        LegacyFxDescriptor d;
        if (!ReadLegacyFxDescriptor(c, versioned, &d)) return 4;
        BOOL skip = FALSE;
        BOOL auxReplaced = FALSE;
        const LegacyClassPair* pair = nullptr;
        // An aux chain tries its own table first and falls back to the general one. A hit in the
        // aux table also means the stored state is withheld from the replacement further down.
        // Kinds other than aux and track keep their class ids unchanged.
        if (kind == kLegacyAuxChain && (pair = FindLegacyClassPair(LegacyClassTable::Aux, d.classId))) {
            status = 14;
            auxReplaced = TRUE;
        } else if (kind == kLegacyTrackChain && d.classId == kOldStretchClass) {
            d.classId = kStretchClass;
        } else if (kind == kLegacyAuxChain || kind == kLegacyTrackChain) {
            pair = FindLegacyClassPair(LegacyClassTable::General, d.classId);
        }
        if (pair) {
            if (pair->none) skip = TRUE;
            else d.classId = pair->newId;
        }
        const BYTE* state = nullptr;
        DWORD size = 0;
        if (skip) {
            // A dropped plug-in still has its state consumed, but takes no index and is not
            // reported missing.
            if (!ReadState(c, &state, &size)) return StateCut(c);
            continue;
        }
        const std::u16string name = WideName(d);
        IUnknown* plugIn = nullptr;
        HRESULT inserted = E_FAIL;
        if (chain && host.ConfirmPlugInLoad(name)) inserted = chain->InsertPlugIn(index, d, flags | 2, &plugIn);
        const BOOL made = SUCCEEDED(inserted) && plugIn;
        // A failed insert may still have handed back a reference, which is released here because
        // later steps release only a made plug-in.
        if (!made && plugIn) plugIn->Release();
        // Made or not, the plug-in's state bytes are consumed, so the next descriptor is read in step.
        if (!ReadState(c, &state, &size)) {
            if (made) plugIn->Release();
            return StateCut(c);
        }
        if (made) {
            ++index;
            if (!auxReplaced && !ApplyState(*chain, host, plugIn, inserted == S_FALSE, state, size, flags)) status = 16;
            plugIn->Release();
            // A placeholder keeps its slot and is offered the state, yet falls through to be
            // reported like a missing plug-in. Its status therefore ends as 11 or 17, even if 16
            // was set just above.
            if (inserted != S_FALSE) continue;
        }
        if (host.LastError() == E_ACCESSDENIED) {
            status = 17;
        } else {
            host.ReportMissing(messageId, messageArgument, name, d.classId);
            status = 11;
        }
    }
    return status;
}

// Unlike the other loader, this one stops at the first record that changes the cursor's status
// from 22, leaving later records unread.
void LoadLegacyMidiFxRecords(LegacyCursor& c, IFxChain* chain, LONG count, BOOL versioned) {
    IFxChainInsert* insert = nullptr;
    if (chain) chain->QueryInterface(IID_IFxChainInsert, reinterpret_cast<void**>(&insert));
    LONG index = chain ? chain->GetCount() : 0;
    for (LONG i = 0; i < count && *c.status == 22; ++i) {
        LegacyFxDescriptor d;
        if (versioned) {
            // The length is fixed at 160 whatever the version word says. The remaining 28 bytes of
            // the struct keep their defaults, and the insert below still receives all 188.
            if (!c.Read(&d, LegacyDescriptorBytes(1))) break;
            d.name[sizeof d.name - 1] = 0;
        } else if (!ReadLegacyFxDescriptor(c, FALSE, &d)) {
            break;
        }
        if (const LegacyClassPair* pair = FindLegacyClassPair(LegacyClassTable::MidiFx, d.classId); pair && !pair->none)
            d.classId = pair->newId;
        IUnknown* plugIn = nullptr;
        // The index advances only after a successful insert, so a plug-in that fails leaves no gap
        // in the chain.
        if (insert && SUCCEEDED(insert->InsertFromDescriptor(index, reinterpret_cast<const BYTE*>(&d), sizeof d)))
            chain->GetPlugIn(index++, &plugIn);
        const BYTE* state = nullptr;
        DWORD size = 0;
        const BOOL read = ReadState(c, &state, &size);
        if (!read) {
            if (plugIn) plugIn->Release();
            c.pos = c.limit;
            *c.status = 4;
            break;
        }
        // This test comes after the state has been read, so the cursor already stands at the next
        // record.
        if (!plugIn) continue;
        IPersistStream* persist = nullptr;
        if (SUCCEEDED(plugIn->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) && persist) {
            if (IStream* stream = StateStream(state, size)) {
                if (FAILED(persist->Load(stream))) *c.status = 4;
                stream->Release();
            } else {
                *c.status = 0;
            }
            persist->Release();
        }
        plugIn->Release();
    }
    if (insert) insert->Release();
}
