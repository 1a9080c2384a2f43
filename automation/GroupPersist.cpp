// What a connection group and the group collection write into a project file and read back.
// Readers take the whole chunk apart before they change anything, so a damaged chunk leaves the
// group as it was; every count is checked against the bytes the stream still holds.
#include "automation/GroupPersist.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <tuple>
#include <new>
#include <vector>

#include "automation/ChunkPersist.h"
#include "automation/ConnectionGroup.h"
#include "automation/ConnectionGroups.h"
#include "automation/PersistFields.h"
#include "platform/com/Malloc.h"

namespace fwauto {

namespace {

// Field reads and writes of one payload, counting the bytes moved.
class Fields {
public:
    // With sized set, a field moved by Put or Get costs four bytes more than its data: the
    // collection reckons its sized 4-byte count as 8 and its sized 16-byte id as 20. The flag has
    // to match the layout being read, or every later field is read from the wrong place.
    Fields(IStream* stream, bool sized) : stream_(stream), sized_(sized) {}
    ULONG moved = 0;

    template <class T>
    HRESULT Put(const T& value) {
        // The object's own bytes go out, so the argument's type fixes the field's width in the
        // file. That is why callers cast flags to uint8_t and the container number to int32_t;
        // changing the type of a stored member changes the format.
        return WriteField(stream_, sizeof(T), &value, sized_, &moved);
    }
    template <class T>
    HRESULT Get(T* value) {
        return ReadField(stream_, sizeof(T), value, sized_, &moved);
    }
    // The plain pair ignores sized_, for data whose length the reader already knows: a name after
    // its byte count, or a GUID after its flag.
    HRESULT PutPlain(ULONG size, const void* data) { return WriteField(stream_, size, data, false, &moved); }
    HRESULT GetPlain(ULONG size, void* data) { return ReadField(stream_, size, data, false, &moved); }
    HRESULT GetFlag(bool* flag) {
        uint8_t b = 0;
        const HRESULT hr = Get(&b);
        if (FAILED(hr)) return hr;
        // Anything but 0 or 1 means the reader has lost its place or the data is damaged, so it is
        // refused rather than taken as true.
        if (b > 1) return STG_E_DOCFILECORRUPT;
        *flag = b != 0;
        return S_OK;
    }
    HRESULT GetDouble(double* value) {
        const HRESULT hr = Get(value);
        if (FAILED(hr)) return hr;
        // NaN and infinity are refused here, so the value and range arithmetic that uses the
        // loaded state does not meet them.
        return std::isfinite(*value) ? S_OK : STG_E_DOCFILECORRUPT;
    }
    // A plain byte count, then a UTF-16 text with its zero character (count 0: no text).
    HRESULT GetName(std::u16string* name, bool* present) {
        // The byte count is plain even when the other fields are sized, so the old and new layouts
        // share this reader. "AB" is stored as count 6 and three UTF-16 units, the last one zero.
        ULONG n = 0;
        HRESULT hr = ReadField(stream_, 4, &n, false, &moved);
        if (FAILED(hr)) return hr;
        ULONGLONG at = 0, size = 0;
        if (FAILED(hr = StreamPosition(stream_, &at)) || FAILED(hr = StreamSize(stream_, &size))) return hr;
        // The count comes from the file, so it is held against the rest of the stream before it
        // sizes a buffer. Testing at > size first keeps size - at from wrapping round.
        if (at > size || n > size - at) return STG_E_READFAULT;
        if (n % 2) return STG_E_DOCFILECORRUPT;
        std::u16string text;
        try {
            text.resize(n / 2);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (FAILED(hr = GetPlain(n, text.data()))) return hr;
        // The stored zero must be there and is then taken off, since u16string keeps its own. A
        // count of 2 is therefore an empty name that still reports present, while count 0 reports
        // no name.
        if (n && text.back() != u'\0') return STG_E_DOCFILECORRUPT;
        if (n) text.pop_back();
        *present = n != 0;
        *name = std::move(text);
        return S_OK;
    }
    HRESULT PutName(const WCHAR* name) {
        // A null name and an empty one both become count 0, so they read back alike as no text.
        // Otherwise the zero character is counted in: three letters give (3 + 1) * 2 = 8 bytes.
        const ULONG n = name && *name ? ULONG((WideLength(name) + 1) * sizeof(WCHAR)) : 0;
        HRESULT hr = WriteField(stream_, 4, &n, false, &moved);
        return FAILED(hr) ? hr : PutPlain(n, name);
    }

private:
    IStream* stream_;
    bool sized_;
};

// Indexes read from a file pass this test before IndexToGuid sees them; the all-ones index is the
// one value allowed above the known range.
bool ValidIndex(uint16_t index) { return index <= kKnownGuidCount || index == kAllOnesIndex; }

HRESULT HandleFor(IAutomationDoc* doc, uint16_t containerId, int32_t number, int32_t* handle) {
    GUID container = IndexToGuid(containerId);
    int h = kAnyContainer;
    // The file holds a container's number, while entries in memory use the document's handle.
    // S_FALSE means the document has no handle for that number yet, so one is made. On failure
    // *handle keeps its old value.
    HRESULT hr = doc->GetContainerHandle(&container, number, &h);
    if (hr == S_FALSE) hr = doc->CreateContainerHandle(&container, number, &h);
    if (FAILED(hr)) return hr;
    *handle = h;
    return S_OK;
}

// The rules a complete entry passes before the group keeps it.
HRESULT Settle(CConnectionAttributes* e) {
    const uint16_t t = e->parameterType;
    // S_FALSE tells ReadEntries to leave the entry out without failing the load: these types are
    // not kept with a secondary connection that names a particular parameter. With kAnyParameter
    // the same types pass.
    if ((t == 46 || t == 47 || t == 51) && e->connectionType == GuidToIndex(CONNTYPE_SECONDARY) &&
        e->parameterNumber != kAnyParameter)
        return S_FALSE;
    // For these types the stored parameter number is not kept, so entries that differ in nothing
    // else become equal after loading.
    if (t == 60 || t == 61 || t == 62 || t == 65 || t == 66 || t == 67) e->parameterNumber = kAnyParameter;
    return S_OK;
}

HRESULT LoadEntry3(IAutomationDoc* doc, Fields& f, CConnectionAttributes* e) {
    // Everything is read into a local entry and copied out at the end, so a failure half-way
    // leaves the caller's entry as it was.
    CConnectionAttributes a;
    int32_t number = 0;
    bool hasGuid = false, hasClsid = false, hasName = false, bound = false;
    std::u16string name;
    HRESULT hr;
    if (FAILED(hr = f.Get(&a.connectionType)) || FAILED(hr = f.Get(&a.containerId)) || FAILED(hr = f.Get(&number)) ||
        FAILED(hr = f.GetFlag(&hasGuid)))
        return hr;
    if (hasGuid && FAILED(hr = f.GetPlain(16, &a.containerGuid))) return hr;
    if (FAILED(hr = f.Get(&a.categoryId)) || FAILED(hr = f.GetFlag(&hasClsid))) return hr;
    if (hasClsid && FAILED(hr = f.GetPlain(16, &a.categoryClsid))) return hr;
    if (FAILED(hr = f.Get(&a.parameterType)) || FAILED(hr = f.Get(&a.parameterNumber)) ||
        FAILED(hr = f.GetName(&name, &hasName)) || FAILED(hr = f.GetFlag(&bound)))
        return hr;
    // The four indexes are checked together after the reads and before HandleFor, which turns
    // containerId into a GUID and may create a handle in the document.
    if (!ValidIndex(a.connectionType) || !ValidIndex(a.containerId) || !ValidIndex(a.categoryId) ||
        !ValidIndex(a.parameterType))
        return STG_E_DOCFILECORRUPT;
    if (FAILED(hr = HandleFor(doc, a.containerId, number, &a.containerHandle))) return hr;
    // The entry holds a bare pointer to its name and the text read here ends with this function,
    // so the pointer has to come from InternName.
    a.parameterName = hasName ? InternName(name.c_str()) : nullptr;
    a.flag = bound ? 1 : 0;
    *e = a;
    return S_OK;
}

HRESULT LoadEntry1(IAutomationDoc* doc, IStream* stream, CConnectionAttributes* e, ULONG* moved) {
    // An old entry opens with an unsized head of 8 bytes length and 4 bytes version; the fields
    // after it are sized.
    Fields head(stream, false);
    ULONGLONG length = 0;
    DWORD version = 0;
    HRESULT hr;
    if (FAILED(hr = head.Get(&length)) || FAILED(hr = head.Get(&version))) return hr;
    *moved += head.moved;
    if (version != 0x00010000) return STG_E_INVALIDHEADER;
    // The length counts its own head, so 8 + 4 = 12 is the smallest value that can be true.
    if (length < 12) return STG_E_INVALIDHEADER;
    Fields f(stream, true);
    GUID type, container, containerGuid, category, clsid, paramType;
    int32_t number = 0;
    DWORD paramNumber = 0;
    uint8_t bound = 0;
    std::u16string name;
    bool hasName = false;
    // The old layout stores each GUID in full, null ones included, where the newer one has 16-bit
    // indexes and flags. The order of these reads is the format.
    if (FAILED(hr = f.Get(&type)) || FAILED(hr = f.Get(&container)) || FAILED(hr = f.Get(&number)) ||
        FAILED(hr = f.Get(&containerGuid)) || FAILED(hr = f.Get(&category)) || FAILED(hr = f.Get(&clsid)) ||
        FAILED(hr = f.Get(&paramType)) || FAILED(hr = f.Get(&paramNumber)) || FAILED(hr = f.GetName(&name, &hasName)) ||
        FAILED(hr = f.Get(&bound)))
        return hr;
    *moved += f.moved;
    // Head and fields together must come to exactly the stored length. An entry that is longer or
    // shorter is refused, since the next one would otherwise start at the wrong byte.
    if (head.moved + f.moved != length) return STG_E_UNKNOWN;
    if (bound > 1) return STG_E_DOCFILECORRUPT;
    // The constructor gets kAnyContainer for now; the real handle is set below, once the entry's
    // containerId exists to look it up with.
    CConnectionAttributes a(type, container, kAnyContainer, containerGuid, category, clsid, paramType, paramNumber,
                            hasName ? name.c_str() : nullptr, bound);
    if (FAILED(hr = HandleFor(doc, a.containerId, number, &a.containerHandle))) return hr;
    *e = a;
    return S_OK;
}

}  // namespace

static bool EntryWriteLess(const CConnectionAttributes& a, const CConnectionAttributes& b) {
    // std::tie holds references into a and b, so comparing copies no entry, and the fields are
    // ranked in the order listed.
    const auto fields = [](const CConnectionAttributes& e) {
        return std::tie(e.connectionType, e.containerId, e.containerHandle, e.categoryId, e.parameterType,
                        e.parameterNumber, e.flag);
    };
    if (fields(a) != fields(b)) return fields(a) < fields(b);
    // memcmp gives GUIDs a byte order with no meaning of its own; it just has to be the same at
    // every save.
    if (const int c = std::memcmp(&a.containerGuid, &b.containerGuid, sizeof(GUID))) return c < 0;
    if (const int c = std::memcmp(&a.categoryClsid, &b.categoryClsid, sizeof(GUID))) return c < 0;
    // Names are compared by text and not by pointer, so the order does not depend on where a name
    // lies in memory. Null counts as empty, as it does in PutName.
    return std::u16string_view(a.parameterName ? a.parameterName : u"") <
           std::u16string_view(b.parameterName ? b.parameterName : u"");
}

HRESULT SaveAttributes(const CConnectionAttributes& e, IAutomationDoc* doc, IStream* stream, ULONG* moved) {
    GUID container = IndexToGuid(e.containerId);
    int number = kAnyContainer;
    // A handle belongs to the open document, so the container's number goes into the file instead;
    // HandleFor turns it back into a handle on loading.
    HRESULT hr = doc->GetContainerNumber(&container, e.containerHandle, &number);
    if (FAILED(hr)) return hr;
    Fields f(stream, false);
    // A null GUID costs one flag byte instead of sixteen more. LoadEntry3 leaves the field at its
    // default when the flag is 0.
    const uint8_t hasGuid = !IsNullGuid(e.containerGuid), hasClsid = !IsNullGuid(e.categoryClsid);
    if (FAILED(hr = f.Put(e.connectionType)) || FAILED(hr = f.Put(e.containerId)) || FAILED(hr = f.Put(int32_t(number))) ||
        FAILED(hr = f.Put(hasGuid)) || (hasGuid && FAILED(hr = f.Put(e.containerGuid))) ||
        FAILED(hr = f.Put(e.categoryId)) || FAILED(hr = f.Put(hasClsid)) ||
        (hasClsid && FAILED(hr = f.Put(e.categoryClsid))) || FAILED(hr = f.Put(e.parameterType)) ||
        FAILED(hr = f.Put(e.parameterNumber)) || FAILED(hr = f.PutName(e.parameterName)) ||
        FAILED(hr = f.Put(uint8_t(e.flag ? 1 : 0))))
        return hr;
    *moved += f.moved;
    return S_OK;
}

ULONG AttributesSize(const CConnectionAttributes& e) {
    const WCHAR* name = e.parameterName;
    const ULONG n = name && *name ? ULONG((WideLength(name) + 1) * sizeof(WCHAR)) : 0;
    // The fixed part is 2 + 2 + 4 + 1 for type, container, number and flag, 2 + 1 for category and
    // flag, 2 + 4 for the parameter, 4 for the name's count and 1 for the last flag: 23. A
    // three-letter name and a container GUID make it 23 + 8 + 16 = 47. It has to change together
    // with SaveAttributes.
    return 23 + n + (IsNullGuid(e.containerGuid) ? 0 : 16) + (IsNullGuid(e.categoryClsid) ? 0 : 16);
}

HRESULT LoadAttributes(IAutomationDoc* doc, IStream* stream, int entryVersion, CConnectionAttributes* entry,
                       ULONG* moved) {
    if (!doc || !stream || !entry || !moved) return E_POINTER;
    HRESULT hr;
    // Group version 3 passes 3 here and versions 0 and 1 pass 1, which picks between the packed
    // entry and the one with its own head.
    if (entryVersion >= 3) {
        Fields f(stream, false);
        hr = LoadEntry3(doc, f, entry);
        *moved += f.moved;
    } else {
        hr = LoadEntry1(doc, stream, entry, moved);
    }
    // S_FALSE from Settle still comes with a full count in *moved, so an entry that is left out
    // does not upset the caller's size check.
    return FAILED(hr) ? hr : Settle(entry);
}

// ---- the group ------------------------------------------------------------------------------

// The group's version operations. Saving copies the state under the group lock and writes it
// after: the gang and the document are called without the lock.
class GroupVersions final : public IVersionedPayload {
public:
    static constexpr ChunkForm kForm{1, 3, 1};
    explicit GroupVersions(CConnectionGroup& g) : g_(g) {}

    struct State {
        // These defaults stand for whatever a version does not store: version 0 has no enabled
        // field, for instance, and so loads as enabled.
        int32_t valueState = 0;
        double lastValue = 0, mappedMin = 0, mappedMax = 1, offsetValue = -1, initialOffset = -1;
        LONGLONG lastTime = 0;
        ComPtr<IParamGang> gang;
        GUID gangId = GUID_NULL;
        bool hasGang = false, enabled = true, recordEnabled = false, offsetMode = false;
        bool hasName = false;
        std::u16string name;
        std::vector<CConnectionAttributes> entries;
    };

    // A group the collection leaves out of the file is as saved as the ones it writes.
    static void MarkSaved(CConnectionGroup& g) { g.dirty_ = false; }

    // False for a group with nothing worth writing.
    bool HasContent() {
        // Live connections or stored entries are enough. A name, a gang or a mapping alone does
        // not get a group written.
        Guard l(g_.lock_);
        return !g_.members_.empty() || !g_.entries_.empty();
    }

    HRESULT Take(State& s) {
        {
            Guard l(g_.lock_);
            s.valueState = g_.valueState_;
            s.lastValue = g_.lastValue_;
            s.lastTime = g_.lastValueTime_;
            s.mappedMin = g_.mappedMin_;
            s.mappedMax = g_.mappedMax_;
            s.gang = g_.gang_;
            s.enabled = g_.enabled_;
            s.recordEnabled = g_.recordEnabled_;
            s.name = g_.name_;
            s.hasName = !g_.name_.empty();
            {
                // The offset fields have their own lock, taken inside the group lock. Apply nests
                // the two the same way, and new code must keep that order to avoid a deadlock.
                std::lock_guard<std::mutex> o(g_.offsetLock_);
                s.offsetMode = g_.offsetMode_;
                s.offsetValue = g_.offsetValue_;
                s.initialOffset = g_.initialOffset_;
            }
            try {
                for (const auto& [key, entry] : g_.entries_) s.entries.push_back(entry);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
        // Written in the order of what they hold, not of their connections' ids: a group whose
        // connections were made again (new ids) saves as it did.
        std::sort(s.entries.begin(), s.entries.end(), EntryWriteLess);
        s.hasGang = static_cast<bool>(s.gang);
        // The gang is called after the block above has released the group lock; the reference held
        // in s keeps it alive until then.
        return s.gang ? s.gang->GetID(&s.gangId) : S_OK;
    }

    HRESULT SaveVersion(WORD version, IStream* stream, ULONGLONG* written, BOOL) override {
        // The BOOL goes unused here: SaveGroup clears the dirty mark itself, once the whole chunk
        // has been written.
        if (!stream || !written) return STG_E_INVALIDPOINTER;
        *written = 0;
        // Versions 1 and 2 are still read but get no bytes any more; version 3 carries all they
        // held.
        if (!HasContent() || version == 1 || version == 2) return S_OK;
        if (version != 3) return STG_E_INVALIDPARAMETER;
        State s;
        HRESULT hr = Take(s);
        if (FAILED(hr)) return hr;
        ComPtr<IAutomationDoc> doc;
        if (FAILED(hr = g_.OwnerDoc(doc))) return hr;
        Fields f(stream, false);
        const ULONG k = ULONG(s.entries.size());
        // Read3 reads the fields in this same order, and GetVersionSize adds up their widths, so a
        // new or moved field means changing all three.
        if (FAILED(hr = f.Put(s.valueState)) || FAILED(hr = f.Put(s.lastValue)) || FAILED(hr = f.Put(s.lastTime)) ||
            FAILED(hr = f.Put(s.mappedMin)) || FAILED(hr = f.Put(s.mappedMax)) ||
            FAILED(hr = f.Put(uint8_t(s.hasGang))) || (s.hasGang && FAILED(hr = f.Put(s.gangId))) ||
            FAILED(hr = f.Put(uint8_t(s.enabled))) || FAILED(hr = f.Put(uint8_t(s.recordEnabled))) ||
            FAILED(hr = f.PutName(s.hasName ? s.name.c_str() : nullptr)) || FAILED(hr = f.Put(k)))
            return hr;
        // The entries add to the same counter as the fields around them, so *written covers the
        // whole payload.
        for (const auto& e : s.entries)
            if (FAILED(hr = SaveAttributes(e, doc.Get(), stream, &f.moved))) return hr;
        if (FAILED(hr = f.Put(uint8_t(s.offsetMode))) || FAILED(hr = f.Put(s.offsetValue)) ||
            FAILED(hr = f.Put(s.initialOffset)))
            return hr;
        *written = f.moved;
        return S_OK;
    }

    HRESULT GetVersionSize(WORD version, ULONGLONG* size) override {
        if (!size) return E_POINTER;
        *size = 0;
        if (!HasContent() || version == 1 || version == 2) return S_OK;
        if (version != 3) return STG_E_INVALIDPARAMETER;
        State s;
        const HRESULT hr = Take(s);
        if (FAILED(hr)) return hr;
        // The fixed part is 36 bytes for state, value, time and range, 3 for flags, 4 for the
        // name's count, 4 for the entry count and 17 for the offsets: 64. A four-letter name adds
        // 10 and a gang 16, which makes 90 before the entries.
        ULONGLONG n = 64 + (s.hasName ? (s.name.size() + 1) * sizeof(WCHAR) : 0) + (s.hasGang ? 16 : 0);
        for (const auto& e : s.entries) n += AttributesSize(e);
        *size = n;
        return S_OK;
    }

    HRESULT LoadVersion(WORD version, IStream* stream, ULONGLONG size) override {
        if (!stream) return STG_E_INVALIDPOINTER;
        if (version > 3) return STG_E_INVALIDPARAMETER;
        if (size == 0) return S_OK;  // an empty version chunk of a writer that kept them
        ComPtr<IAutomationDoc> doc;
        HRESULT hr = g_.OwnerDoc(doc);
        if (FAILED(hr)) return hr;
        State s;
        {
            Guard l(g_.lock_);
            s.offsetMode = g_.offsetMode_;
            s.offsetValue = g_.offsetValue_;
            s.initialOffset = g_.initialOffset_;
        }
        ULONG moved = 0;
        // The two flags say which half of the state a version brought: 3 has both, 2 just the
        // offsets, 0 and 1 all but the offsets. Apply leaves the other half of the group alone.
        bool base = true, offsets = true;
        if (version == 3)
            hr = Read3(doc.Get(), stream, s, &moved);
        else if (version == 2)
            base = false, hr = Read2(stream, s, &moved);
        else
            offsets = false, hr = Read01(doc.Get(), stream, version, s, &moved);
        if (FAILED(hr)) return hr;
        // The payload must be used up to the byte before Apply runs, so a chunk of the wrong
        // length does not reach the group's fields.
        if (moved != size) return STG_E_UNKNOWN;
        return Apply(doc.Get(), s, base, offsets);
    }

private:
    HRESULT ReadEntries(IAutomationDoc* doc, IStream* stream, ULONG k, int entryVersion, State& s, ULONG* moved) {
        // The count k comes from the file, so no memory is reserved from it; the vector grows as
        // entries are really read.
        for (ULONG i = 0; i < k; ++i) {
            CConnectionAttributes e;
            const HRESULT hr = LoadAttributes(doc, stream, entryVersion, &e, moved);
            if (FAILED(hr)) return hr;
            // The entry was read to its end and its bytes are in *moved; it is just not kept.
            if (hr == S_FALSE) continue;
            try {
                s.entries.push_back(e);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
        return S_OK;
    }

    HRESULT Read3(IAutomationDoc* doc, IStream* stream, State& s, ULONG* moved) {
        Fields f(stream, false);
        ULONG k = 0;
        HRESULT hr;
        if (FAILED(hr = f.Get(&s.valueState)) || FAILED(hr = f.GetDouble(&s.lastValue)) ||
            FAILED(hr = f.Get(&s.lastTime)) || FAILED(hr = f.GetDouble(&s.mappedMin)) ||
            FAILED(hr = f.GetDouble(&s.mappedMax)) || FAILED(hr = f.GetFlag(&s.hasGang)) ||
            (s.hasGang && FAILED(hr = f.Get(&s.gangId))) || FAILED(hr = f.GetFlag(&s.enabled)) ||
            FAILED(hr = f.GetFlag(&s.recordEnabled)) || FAILED(hr = f.GetName(&s.name, &s.hasName)) ||
            FAILED(hr = f.Get(&k)))
            return hr;
        if (FAILED(hr = ReadEntries(doc, stream, k, 3, s, &f.moved))) return hr;
        // The offsets follow the entries, so they can be read only after every entry, kept or left
        // out, has been passed.
        if (FAILED(hr = f.GetFlag(&s.offsetMode)) || FAILED(hr = f.GetDouble(&s.offsetValue)) ||
            FAILED(hr = f.GetDouble(&s.initialOffset)))
            return hr;
        *moved = f.moved;
        return S_OK;
    }

    static HRESULT GetBool32(Fields& f, bool* value) {
        // Versions 0 to 2 store flags as 32-bit values, and any value but 0 counts as true, unlike
        // the strict one-byte flags of GetFlag.
        DWORD v = 0;
        const HRESULT hr = f.Get(&v);
        *value = v != 0;
        return hr;
    }

    HRESULT Read2(IStream* stream, State& s, ULONG* moved) {
        Fields f(stream, true);
        HRESULT hr;
        if (FAILED(hr = GetBool32(f, &s.offsetMode)) || FAILED(hr = f.GetDouble(&s.offsetValue)) ||
            FAILED(hr = f.GetDouble(&s.initialOffset)))
            return hr;
        *moved = f.moved;
        return S_OK;
    }

    HRESULT Read01(IAutomationDoc* doc, IStream* stream, WORD version, State& s, ULONG* moved) {
        Fields f(stream, true);
        ULONG k = 0;
        HRESULT hr;
        // No flag precedes the gang id here: it is always stored, and a null id stands for no
        // gang.
        if (FAILED(hr = f.Get(&s.valueState)) || FAILED(hr = f.GetDouble(&s.lastValue)) ||
            FAILED(hr = f.Get(&s.lastTime)) || FAILED(hr = f.GetDouble(&s.mappedMin)) ||
            FAILED(hr = f.GetDouble(&s.mappedMax)) || FAILED(hr = f.Get(&s.gangId)))
            return hr;
        s.hasGang = !IsNullGuid(s.gangId);
        // This field is the one difference between versions 0 and 1.
        if (version >= 1 && FAILED(hr = GetBool32(f, &s.enabled))) return hr;
        if (FAILED(hr = GetBool32(f, &s.recordEnabled)) || FAILED(hr = f.GetName(&s.name, &s.hasName)) ||
            FAILED(hr = f.Get(&k)))
            return hr;
        if (FAILED(hr = ReadEntries(doc, stream, k, 1, s, &f.moved))) return hr;
        *moved = f.moved;
        return S_OK;
    }

    // The read state goes into the group; then the owner's index and counts and the gang learn
    // of it, outside the group lock.
    HRESULT Apply(IAutomationDoc* doc, State& s, bool base, bool offsets) {
        CConnectionGroups* owner = g_.owner_;
        // The old flags are kept because the owner counts groups with recording or offset mode on,
        // and those counts should move only when a flag really changes.
        bool recordWas, offsetWas;
        {
            Guard l(g_.lock_);
            recordWas = g_.recordEnabled_;
            offsetWas = g_.offsetMode_;
            if (base) {
                g_.valueState_ = s.valueState;
                // Values live in 0 to 1, so a stored 1.7 becomes 1 and -0.2 becomes 0. The mapped
                // range is taken as read.
                g_.lastValue_ = std::fmin(1.0, std::fmax(0.0, s.lastValue));
                g_.lastValueTime_ = s.lastTime;
                g_.mappedMin_ = s.mappedMin;
                g_.mappedMax_ = s.mappedMax;
                g_.enabled_ = s.enabled;
                g_.recordEnabled_ = s.recordEnabled;
                g_.name_ = s.hasName ? s.name : std::u16string();
            }
            if (offsets) {
                std::lock_guard<std::mutex> o(g_.offsetLock_);
                g_.offsetMode_ = s.offsetMode;
                g_.offsetValue_ = s.offsetValue;
                g_.initialOffset_ = s.initialOffset;
            }
            try {
                // No connection has joined these entries yet, so they go in under GUID_NULL
                // instead of a connection's id. They are added to what is there; nothing is
                // cleared first, which is why RestoreGroupRecord insists on an empty group.
                for (const auto& e : s.entries) g_.entries_.emplace(GUID_NULL, e);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            // The group now equals what the file holds, so it starts out unmodified.
            g_.dirty_ = false;
        }
        if (owner) {
            // The index lets the owner find this group by its entries, so each stored entry is
            // entered even before a connection joins.
            for (const auto& e : s.entries)
                if (FAILED(owner->AddToIndex(e, &g_))) return E_OUTOFMEMORY;
            // A group that was recording and loads as not recording gives -1; equal flags leave
            // the count alone.
            if (base && s.recordEnabled != recordWas) owner->ChangeRecordEnabledCount(s.recordEnabled ? 1 : -1);
            if (offsets && s.offsetMode != offsetWas) owner->ChangeOffsetModeCount(s.offsetMode ? 1 : -1);
        }
        if (!base || !s.hasGang || IsNullGuid(s.gangId)) return S_OK;
        ComPtr<IParamGangs> gangs;
        HRESULT hr = doc->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(&gangs));
        if (FAILED(hr)) return hr;
        ComPtr<IParamGang> gang;
        // The lookup goes by id among the gangs the document lists now, so gangs have to be loaded
        // before the groups that name them. A success code other than S_OK leaves the group
        // without a gang, and the load still succeeds.
        hr = gangs->Find(&s.gangId, &gang);
        if (FAILED(hr)) return hr;
        if (hr == S_OK) {
            // A gang the group already belongs to wins over the one in the file.
            ComPtr<IParamGang> current;
            g_.GetGang(&current);
            if (!current) return gang->Attach(&g_);
        }
        return S_OK;
    }

    CConnectionGroup& g_;
};

HRESULT CConnectionGroup::SaveGroup(IStream* stream, BOOL clearDirty) {
    if (!stream) return STG_E_INVALIDPOINTER;
    GroupVersions versions(*this);
    // An empty group succeeds without writing a byte. Callers save into a fresh memory stream and
    // take position 0 to mean there is nothing to store.
    if (!versions.HasContent()) return S_OK;
    const HRESULT hr = SaveChunk(GroupVersions::kForm, versions, stream, clearDirty);
    // The mark goes only after a successful save, so a failed one leaves the group to be saved
    // again.
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
}

HRESULT CConnectionGroup::LoadGroup(IStream* stream) {
    GroupVersions versions(*this);
    return LoadChunk(GroupVersions::kForm, versions, stream);
}

HRESULT CConnectionGroup::GroupSizeMax(ULONGLONG* size) {
    if (!size) return E_POINTER;
    GroupVersions versions(*this);
    *size = 0;
    // Size 0 means no content, and HasEntries and RestoreGroupRecord rely on that.
    return versions.HasContent() ? ChunkSizeMax(GroupVersions::kForm, versions, size) : S_OK;
}

// ---- the collection ---------------------------------------------------------------------------

class CollectionVersions final : public IVersionedPayload {
public:
    static constexpr ChunkForm kForm{1, 0, 0};
    explicit CollectionVersions(CConnectionGroups& c) : c_(c) {}

    // S_OK when the group is written.
    HRESULT Selected(CConnectionGroup* group, IAutomationDoc* doc) {
        // Just the container is set and the rest stays at its defaults: a group that touches a
        // clip container is left out of this collection's chunk.
        CConnectionAttributes clip;
        clip.containerId = GuidToIndex(CONTAINER_CLIP);
        HRESULT hr = group->HasMatchingAttributes(clip);
        if (FAILED(hr)) return hr;
        if (hr == S_OK) return S_FALSE;
        ULONG count = 0;
        if (FAILED(hr = group->GetConnectionCount(&count))) return hr;
        // A loaded group waiting for its connections keeps what it stored.
        if (count == 0) return HasEntries(group) ? S_OK : S_FALSE;
        // Several connections are reason enough to write a group; the tests below concern a group
        // with a single one.
        if (count != 1) return S_OK;
        ComPtr<IEnumParamConnections> e;
        if (FAILED(hr = group->EnumParamConnections(&e))) return hr;
        IParamConnection* raw = nullptr;
        ULONG got = 0;
        // If the single connection cannot be fetched, the group is written rather than lost.
        if (e->Next(1, &raw, &got) != S_OK || !raw) return S_OK;
        ComPtr<IParamConnection> member;
        // Next hands over a reference, so Attach takes it without adding another.
        member.Attach(raw);
        GUID container = GUID_NULL, containerGuid = GUID_NULL;
        int number = 0, handle = kAnyContainer;
        member->GetContainerAttributesWithHandle(&container, &number, &handle, &containerGuid);
        // A lone connection whose container the document no longer has is not worth keeping.
        if (doc->HandleExists(&container, handle) != S_OK) return S_FALSE;
        GUID category = GUID_NULL, clsid = GUID_NULL;
        if (FAILED(hr = member->GetCategoryAttributes(&category, &clsid))) return hr;
        if (category == CATEGORY_MIXER) return S_OK;
        GUID type = CONNTYPE_AUDIO_PARAM, any = GUID_NULL, any2 = GUID_NULL, any3 = GUID_NULL, any4 = GUID_NULL,
             any5 = GUID_NULL;
        ULONG found = 0;
        // Outside the mixer category, a lone connection is left out when the group has an entry of
        // type CONNTYPE_AUDIO_PARAM, so a match here turns into S_FALSE.
        hr = group->FindAttributes(&type, &any, kAnyContainer, &any2, &any3, &any4, &any5, kAnyParameter, nullptr,
                                   &found);
        if (FAILED(hr)) return hr;
        return hr == S_OK ? S_FALSE : S_OK;
    }

    static bool HasEntries(CConnectionGroup* group) {
        ULONGLONG n = 0;
        return SUCCEEDED(group->GroupSizeMax(&n)) && n > 0;
    }

    HRESULT Doc(ComPtr<IAutomationDoc>& doc) {
        // The collection is part of an aggregate, so the document's interface is asked for through
        // the outer object.
        return c_.outer_->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc));
    }

    HRESULT SaveVersion(WORD, IStream* stream, ULONGLONG* written, BOOL clearDirty) override {
        if (!stream || !written) return STG_E_INVALIDPOINTER;
        *written = 0;
        ComPtr<IAutomationDoc> doc;
        HRESULT hr = Doc(doc);
        if (FAILED(hr)) return hr;
        ComPtr<IStream> records;
        // The count stands before the records but is known only after every group has been tried,
        // so the records collect in memory first.
        if (FAILED(hr = NewMemoryStream(&records))) return hr;
        ULONG count = 0;
        ULONGLONG recordBytes = 0;
        for (auto& group : c_.SnapshotGroups()) {
            if (FAILED(hr = Selected(group.Get(), doc.Get()))) return hr;
            if (hr != S_OK) {
                if (clearDirty) GroupVersions::MarkSaved(*group.Get());
                continue;
            }
            ComPtr<IStream> one;
            if (FAILED(hr = NewMemoryStream(&one)) || FAILED(hr = group->SaveGroup(one.Get(), clearDirty))) return hr;
            ULONGLONG n = 0;
            // The position after saving is the chunk's length. At 0 neither id nor count is
            // written, so the count matches the records that follow.
            if (FAILED(hr = StreamPosition(one.Get(), &n))) return hr;
            if (n == 0) continue;
            GUID id;
            group->GetID(&id);
            ULONG moved = 0;
            if (FAILED(hr = WriteField(records.Get(), 16, &id, true, &moved))) return hr;
            recordBytes += moved;
            if (FAILED(hr = CopyFromStart(one.Get(), n, records.Get(), &recordBytes))) return hr;
            ++count;
        }
        ULONG head = 0;
        if (FAILED(hr = WriteField(stream, 4, &count, true, &head))) return hr;
        *written = head;
        // *written already holds the count's 8 bytes, and the copy adds the records to it.
        return CopyFromStart(records.Get(), recordBytes, stream, written);
    }

    HRESULT GetVersionSize(WORD, ULONGLONG* size) override {
        if (!size) return E_POINTER;
        *size = 0;
        ComPtr<IAutomationDoc> doc;
        HRESULT hr = Doc(doc);
        if (FAILED(hr)) return hr;
        // The sized count takes 4 + 4 bytes, and a record adds 4 + 16 for its id. Two groups of
        // sizes 100 and 0 give 8 + 120 = 128, as the empty one gets no record.
        ULONGLONG total = 8;
        for (auto& group : c_.SnapshotGroups()) {
            if (FAILED(hr = Selected(group.Get(), doc.Get()))) return hr;
            if (hr != S_OK) continue;
            ULONGLONG n = 0;
            if (FAILED(hr = group->GroupSizeMax(&n))) return hr;
            if (n) total += n + 20;
        }
        *size = total;
        return S_OK;
    }

    HRESULT LoadVersion(WORD, IStream* stream, ULONGLONG size) override {
        if (!stream) return STG_E_INVALIDPOINTER;
        {
            Guard g(c_.lock_);
            // Loading needs a collection with no groups, neither held from an earlier load nor
            // made since; DropKeepAlive empties the first of these.
            if (!c_.keepAlive_.empty()) return E_UNEXPECTED;
            if (!c_.groups_.empty()) return STG_E_INVALIDFUNCTION;
        }
        ULONG moved = 0, count = 0;
        HRESULT hr = ReadField(stream, 4, &count, true, &moved);
        if (FAILED(hr)) return hr;
        ULONGLONG consumed = moved;
        for (ULONG i = 0; i < count; ++i) {
            ULONGLONG start = 0, end = 0;
            if (FAILED(hr = StreamPosition(stream, &start))) return hr;
            GUID id;
            ULONG idBytes = 0;
            if (FAILED(hr = ReadField(stream, 16, &id, true, &idBytes))) return hr;
            if (IsNullGuid(id)) return STG_E_DOCFILECORRUPT;
            CConnectionGroup* group = nullptr;
            if (FAILED(hr = c_.CreateGroup(&id, nullptr, &group))) return hr;
            // No connection holds the group yet, so KeepAlive takes a hold before the creation
            // reference is released below. Groups read before a later failure stay held until they
            // are dropped.
            hr = c_.KeepAlive(&id, group);
            if (SUCCEEDED(hr)) hr = group->LoadGroup(stream);
            group->Release();
            if (FAILED(hr)) return hr;
            if (FAILED(hr = StreamPosition(stream, &end))) return hr;
            // LoadGroup does not report how much it read, so the stream's position measures id and
            // chunk together for the final size check.
            consumed += end - start;
        }
        return consumed == size ? S_OK : STG_E_UNKNOWN;
    }

private:
    CConnectionGroups& c_;
};

HRESULT CConnectionGroups::SaveCollection(IStream* stream, BOOL clearDirty) {
    Guard g(lock_);
    CollectionVersions versions(*this);
    const HRESULT hr = SaveChunk(CollectionVersions::kForm, versions, stream, clearDirty);
    if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
    return hr;
}

HRESULT CConnectionGroups::LoadCollection(IStream* stream) {
    // The lock is held for the whole load and LoadVersion takes it again on the same thread, so
    // Lock has to stay re-entrant.
    Guard g(lock_);
    CollectionVersions versions(*this);
    const HRESULT hr = LoadChunk(CollectionVersions::kForm, versions, stream);
    if (SUCCEEDED(hr)) dirty_ = false;
    return hr;
}

HRESULT CConnectionGroups::CollectionSizeMax(ULONGLONG* size) {
    Guard g(lock_);
    CollectionVersions versions(*this);
    return ChunkSizeMax(CollectionVersions::kForm, versions, size);
}

HRESULT CConnectionGroups::IsCollectionDirty() {
    // The collection's own mark covers changes to the list, such as a group being dropped; changes
    // inside a group show in that group's mark.
    if (dirty_) return S_OK;
    for (auto& group : SnapshotGroups())
        if (group->IsDirty()) return S_OK;
    return S_FALSE;
}

STDMETHODIMP CConnectionGroups::SaveGroupRecord(IParamConnectionGroup* pGroup, IStream* pStm) {
    if (!pGroup || !pStm) return E_POINTER;
    GUID id;
    HRESULT hr = pGroup->GetID(&id);
    if (FAILED(hr)) return hr;
    ComPtr<CConnectionGroup> group;
    {
        Guard g(lock_);
        // The caller's interface serves only for its id; the group saved is the one listed here
        // under that id. The reference is taken under the lock so that the group outlives it.
        const auto it = groups_.find(id);
        if (it == groups_.end()) return E_INVALIDARG;
        group = ComPtr<CConnectionGroup>(it->second);
    }
    ComPtr<IStream> one;
    // FALSE keeps the group's dirty mark: a record is not the project file, which still needs the
    // change.
    if (FAILED(hr = NewMemoryStream(&one)) || FAILED(hr = group->SaveGroup(one.Get(), FALSE))) return hr;
    ULONGLONG n = 0;
    if (FAILED(hr = StreamPosition(one.Get(), &n))) return hr;
    // S_FALSE means there was nothing to store, and pStm has not been touched.
    if (n == 0) return S_FALSE;
    ULONG moved = 0;
    ULONGLONG written = 0;
    if (FAILED(hr = WriteField(pStm, 16, &id, true, &moved))) return hr;
    return CopyFromStart(one.Get(), n, pStm, &written);
}

STDMETHODIMP CConnectionGroups::RestoreGroupRecord(IStream* pStm, GUID* pID) {
    if (!pStm) return E_POINTER;
    GUID id;
    ULONG moved = 0;
    HRESULT hr = ReadField(pStm, 16, &id, true, &moved);
    if (FAILED(hr)) return hr;
    if (IsNullGuid(id)) return STG_E_DOCFILECORRUPT;
    // The id is handed out before the group is restored, so the caller has it even when the result
    // is S_FALSE or an error.
    if (pID) *pID = id;
    ComPtr<CConnectionGroup> listed;
    {
        Guard g(lock_);
        const auto it = groups_.find(id);
        if (it != groups_.end()) listed = ComPtr<CConnectionGroup>(it->second);
    }
    if (listed) {
        // A group that lost its last connection but is still held (by an undo step that names
        // it) takes the record back, so that its holders reach the group its connections join.
        ULONG members = 0;
        ULONGLONG size = 0;
        if (FAILED(hr = listed->GetConnectionCount(&members)) || FAILED(hr = listed->GroupSizeMax(&size))) return hr;
        // A group with connections or stored entries is in use and is left alone. The stream then
        // stands just after the id, with the chunk unread.
        if (members || size) return S_FALSE;
        hr = KeepAlive(&id, listed.Get());
        if (SUCCEEDED(hr)) hr = listed->LoadGroup(pStm);
        if (FAILED(hr)) DropWaitingGroup(&id);
        return hr;
    }
    CConnectionGroup* group = nullptr;
    if (FAILED(hr = CreateGroup(&id, nullptr, &group))) return hr;
    hr = KeepAlive(&id, group);
    if (SUCCEEDED(hr)) hr = group->LoadGroup(pStm);
    group->Release();
    // A failed restore is undone through the id: entries, listing and hold all go. This comes
    // after Release, so the hold is not outlived by the creation reference.
    if (FAILED(hr)) DropWaitingGroup(&id);
    return hr;
}

HRESULT CConnectionGroups::EmptyUnjoinedGroup(const GUID* pID, bool unlist) {
    if (!pID) return E_POINTER;
    ComPtr<CConnectionGroup> group;
    {
        Guard g(lock_);
        const auto it = groups_.find(*pID);
        if (it == groups_.end()) return S_FALSE;
        group = ComPtr<CConnectionGroup>(it->second);
    }
    ULONG members = 0;
    HRESULT hr = group->GetConnectionCount(&members);
    if (FAILED(hr)) return hr;
    // Once a connection has joined, the group belongs to its connections and is no longer this
    // function's to empty.
    if (members) return S_FALSE;
    group->DeleteAttributes();
    {
        Guard g(lock_);
        // The lock was free in between, so the id is looked up again and the pointer compared:
        // another group may be listed under it by now.
        const auto it = groups_.find(*pID);
        if (unlist && it != groups_.end() && it->second == group.Get()) groups_.erase(it);
        dirty_ = true;
    }
    // The local reference goes first, outside the lock, so that ending the hold can be what lets
    // the group go.
    group = nullptr;
    return ReleaseKeepAlive(pID);
}

STDMETHODIMP CConnectionGroups::DropWaitingGroup(const GUID* pID) { return EmptyUnjoinedGroup(pID, true); }

// The group stays listed for those who still hold it, and RestoreGroupRecord can fill the same
// object again.
STDMETHODIMP CConnectionGroups::EmptyWaitingGroup(const GUID* pID) { return EmptyUnjoinedGroup(pID, false); }

void CConnectionGroups::DropKeepAlive() {
    decltype(keepAlive_) held;
    {
        Guard g(lock_);
        held.swap(keepAlive_);
    }
    held.clear();  // outside the lock: a group's destructor comes back to unregister itself
}

}  // namespace fwauto
