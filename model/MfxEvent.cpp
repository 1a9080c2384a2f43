/*
 * Holds one plug-in event record and converts channel events between it and the project's CEvent.
 * The kind decides how the data bytes are read: the same bytes can be a key and velocity, two
 * words or a buffer handle. Each record owns the buffer behind its handle in the process-wide
 * factory, so copying duplicates the buffer, and a buffer is released while the old kind is still
 * in place. Serialize builds the record in a local and takes it over only after the whole chunk
 * has been read.
 */
#include "model/MfxEvent.h"

#include <cstring>

#include "foundation/persist/ArchiveFloat.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "model/MfxBufferFactory.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);

// Checked both for the record being stored and for a kind just read, since the kind determines
// which fields follow.
BOOL IsPersistable(DWORD kind) { return kind <= kMfxNrpn || kind == kMfxValue; }

HRESULT SerializeByte(CPersistArchive* ar, BYTE* b) { return ar->SerializeBytes(1, b); }

}  // namespace

CMfxEvent::CMfxEvent() : COVKPersistObject(PERSIST_CMfxEvent.Tag()) { InitForKind(); }

CMfxEvent::CMfxEvent(const CMfxEvent& other) : COVKPersistObject(other) { CopyFrom(other); }

void CMfxEvent::CopyFrom(const CMfxEvent& other) {
    if (&other == this) return;
    // Has to come before the assignment, which overwrites the only handle to the old buffer and
    // the kind that marks it as one.
    ReleaseBuffer();
    m_event = other.m_event;
    m_value = other.m_value;
    if (other.HasBuffer()) {
        // The assignment has just copied the other record's handle. It is cleared at once, so that
        // two records never own one buffer even when the duplication below fails.
        m_event.SetDword(0, 0);
        const DWORD source = other.GetBufferHandle();
        CMfxBufferFactory& factory = CMfxBufferFactory::Instance();
        DWORD size = 0, copy = 0;
        void* data = nullptr;
        // Out of memory, or a source without a buffer: the copy holds none (handle 0).
        if (source && SUCCEEDED(factory.GetBufferPointer(source, &data, &size)) &&
            SUCCEEDED(factory.CopyBuffer(source, size, &copy)))
            m_event.SetDword(0, copy);
    }
}

void CMfxEvent::ReleaseBuffer() {
    if (!HasBuffer()) return;
    const DWORD handle = m_event.Dword(0);
    if (handle) CMfxBufferFactory::Instance().FreeBuffer(handle);
    m_event.SetDword(0, 0);
}

// Returns a copy of the bytes, which stays valid after the record changes. Handle 0 or one the
// factory does not know gives an empty vector.
std::vector<BYTE> CMfxEvent::GetBuffer() const {
    void* data = nullptr;
    DWORD size = 0;
    const DWORD handle = GetBufferHandle();
    if (!handle || FAILED(CMfxBufferFactory::Instance().GetBufferPointer(handle, &data, &size))) return {};
    const BYTE* bytes = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(bytes, bytes + size);
}

// Keeps only the kind: everything else in the record, the time and channel included, goes back to
// its default before the kind's own start values are set.
void CMfxEvent::InitForKind() {
    const DWORD kind = m_event.kind;
    ReleaseBuffer();
    m_event = MfxEvent();
    m_event.kind = kind;
    m_value = 0.0f;
    switch (kind) {
    case kMfxNote:
        SetKey(60);
        SetVelocity(64);
        SetDuration(120);
        break;
    case kMfxKeyAftertouch: SetKey(60); break;
    case kMfxController: SetCtrlNum(1); break;
    case kMfxPatch: SetPatch(0, 0, -1); break;
    case kMfxValue: SetValueId(0xFFFFFFFF); break;
    default: break;  // zero data: values, handles and data words
    }
}

void CMfxEvent::SetKind(DWORD kind) {
    ReleaseBuffer();  // by the old kind, which tells whether the data word is a handle
    m_event.kind = kind;
    InitForKind();
}

BOOL CMfxEvent::SetBuffer(const BYTE* bytes, size_t n) {
    // A null pointer is accepted only with a length of 0. The upper limit is there because the
    // factory takes a 32-bit size.
    if (!HasBuffer() || (!bytes && n) || n > 0xFFFFFFFFu) return FALSE;
    // The old buffer goes first, so a failure further down leaves the record with handle 0 instead
    // of its former bytes. For the same reason the input must not point into this record's own
    // buffer.
    ReleaseBuffer();
    CMfxBufferFactory& factory = CMfxBufferFactory::Instance();
    DWORD handle = 0;
    void* data = nullptr;
    DWORD size = 0;
    if (FAILED(factory.CreateBuffer(static_cast<DWORD>(n), &handle)) ||
        FAILED(factory.GetBufferPointer(handle, &data, &size)))
        return FALSE;
    if (n) std::memcpy(data, bytes, n);
    m_event.SetDword(0, handle);
    return TRUE;
}

void CMfxEvent::SetPatch(int patch, int method, int bank) {
    m_event.SetByte(0, patch);
    m_event.SetByte(1, method);
    // The bank is kept as a signed 16-bit value: -1 is stored as 0xFFFF and becomes -1 again
    // through the SHORT cast in MfxChannelDataToEvent.
    m_event.SetWord(2, static_cast<WORD>(static_cast<SHORT>(bank)));
}

// A controller keeps number and value in bytes 0 and 1, while RPN and NRPN use 16-bit words at
// offsets 0 and 2. The four accessors must agree on this; for other kinds the getters give 0 and
// the setters do nothing.
WORD CMfxEvent::GetCtrlNum() const {
    if (m_event.kind == kMfxController) return m_event.Byte(0);
    if (m_event.kind == kMfxRpn || m_event.kind == kMfxNrpn) return m_event.Word(0);
    return 0;
}

void CMfxEvent::SetCtrlNum(WORD n) {
    if (m_event.kind == kMfxController) m_event.SetByte(0, n);
    else if (m_event.kind == kMfxRpn || m_event.kind == kMfxNrpn) m_event.SetWord(0, n);
}

WORD CMfxEvent::GetCtrlVal() const {
    if (m_event.kind == kMfxController) return m_event.Byte(1);
    if (m_event.kind == kMfxRpn || m_event.kind == kMfxNrpn) return m_event.Word(2);
    return 0;
}

void CMfxEvent::SetCtrlVal(WORD v) {
    if (m_event.kind == kMfxController) m_event.SetByte(1, v);
    else if (m_event.kind == kMfxRpn || m_event.kind == kMfxNrpn) m_event.SetWord(2, v);
}

HRESULT CMfxEvent::ToCEvent(CEvent* out) const {
    if (!out) return E_POINTER;
    return MfxChannelDataToEvent(m_event, out);
}

BOOL MfxChannelDataFromEvent(const CEvent& ev, MfxEvent* e) {
    // Working on a copy leaves the caller's record untouched when the kind is refused. It also
    // carries over the fields not set here, such as time and port, which the caller has to fill
    // in.
    MfxEvent r = *e;
    r.channel = ev.GetChannel();
    for (BYTE& b : r.data) b = 0;
    switch (ev.GetKind()) {
    case EventKind::NOTE:
        r.kind = kMfxNote;
        r.SetByte(0, ev.data1 & 0x7F);
        r.SetByte(1, ev.data2 & 0x7F);
        r.SetByte(2, 64);
        r.SetDword(3, ev.duration);
        break;
    case EventKind::KEYAFT:
        r.kind = kMfxKeyAftertouch;
        r.SetByte(0, ev.data1 & 0x7F);
        r.SetByte(1, ev.GetAftVal());
        break;
    case EventKind::CONTROL:
        r.kind = kMfxController;
        r.SetByte(0, ev.GetCtrlNum() & 0x7F);
        r.SetByte(1, ev.GetCtrlVal() & 0x7F);
        break;
    case EventKind::PATCH:
        r.kind = kMfxPatch;
        r.SetByte(0, GetPatchNumber(ev));
        r.SetByte(1, GetPatchBankMethod(ev));
        r.SetWord(2, static_cast<WORD>(static_cast<SHORT>(GetPatchBank(ev))));
        break;
    case EventKind::CHANAFT:
        r.kind = kMfxChannelAftertouch;
        r.SetByte(1, ev.GetAftVal());
        break;
    case EventKind::WHEEL:
        r.kind = kMfxWheel;
        // The 14-bit value is centred on 0: 8192 becomes 0, 0 becomes -8192 and 16383 becomes
        // 8191. MfxChannelDataToEvent adds the 8192 back.
        r.SetWord(0, static_cast<WORD>(static_cast<SHORT>(ev.GetValue14() - 8192)));
        break;
    case EventKind::RPN:
    case EventKind::NRPN:
        r.kind = ev.GetKind() == EventKind::RPN ? kMfxRpn : kMfxNrpn;
        r.SetWord(0, static_cast<WORD>(ev.GetCtrlNum()));
        r.SetWord(2, static_cast<WORD>(ev.GetCtrlVal()));
        break;
    default: return FALSE;
    }
    *e = r;
    return TRUE;
}

HRESULT MfxChannelDataToEvent(const MfxEvent& e, CEvent* out) {
    // Only the low four bits fit beside the kind, so channel 17 becomes 1.
    const BYTE ch = static_cast<BYTE>(e.channel & 0x0F);
    // Must run before the fields are set, because it starts the event afresh; the old payload is
    // released before the new kind replaces the old one.
    auto make = [&](BYTE kind) {
        out->ReleasePayload();
        out->InitWithKind(static_cast<BYTE>(kind | ch));
        out->SetTicks(e.time);
    };
    switch (e.kind) {
    case kMfxNote:
        make(EventKind::NOTE);
        out->SetKey(e.Byte(0));
        out->data2 = static_cast<BYTE>(e.Byte(1) & 0x7F);
        out->SetDuration(e.Dword(3));
        return S_OK;
    case kMfxKeyAftertouch:
        make(EventKind::KEYAFT);
        out->SetKey(e.Byte(0));
        out->SetAftVal(e.Byte(1));
        return S_OK;
    case kMfxController:
        make(EventKind::CONTROL);
        out->SetCtrlNum(e.Byte(0));
        out->SetCtrlVal(e.Byte(1));
        return S_OK;
    case kMfxPatch:
        make(EventKind::PATCH);
        SetPatchFields(*out, e.Byte(0), e.Byte(1), static_cast<SHORT>(e.Word(2)));
        return S_OK;
    case kMfxChannelAftertouch:
        make(EventKind::CHANAFT);
        out->SetAftVal(e.Byte(1));
        return S_OK;
    case kMfxWheel:
        make(EventKind::WHEEL);
        out->SetValue14(static_cast<SHORT>(e.Word(0)) + 8192);
        return S_OK;
    case kMfxRpn:
    case kMfxNrpn:
        make(e.kind == kMfxRpn ? EventKind::RPN : EventKind::NRPN);
        out->SetCtrlNum(e.Word(0));
        out->SetCtrlVal(e.Word(2));
        return S_OK;
    default:
        // Other kinds get only the time, and the event keeps its kind and data. S_FALSE passes a
        // SUCCEEDED test, so a caller that needs a converted event must compare with S_OK.
        out->SetTicks(e.time);
        return S_FALSE;
    }
}

STDMETHODIMP CMfxEvent::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    const BOOL storing = ar->IsStoring();
    // Loading starts from a blank record, so bytes the kind does not store come out as defaults
    // and not as leftovers of the previous event.
    MfxEvent e = storing ? m_event : MfxEvent();
    float value = storing ? m_value : 0.0f;
    if (storing && !IsPersistable(e.kind)) return E_FAIL;
    HRESULT hr = ar->SerializeDWord(&e.kind);
    if (SUCCEEDED(hr) && !IsPersistable(e.kind)) return E_FAIL;
    if (SUCCEEDED(hr)) hr = SerializeByte(ar, &e.port);
    if (SUCCEEDED(hr)) hr = SerializeByte(ar, &e.channel);
    if (FAILED(hr)) return hr;
    // The kind's fields, in the order of the record.
    auto bytes = [&](std::initializer_list<int> at) {
        for (int i : at)
            if (SUCCEEDED(hr)) hr = SerializeByte(ar, &e.data[i]);
    };
    auto dword = [&](int at) {
        DWORD v = e.Dword(at);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&v);
        e.SetDword(at, v);
    };
    auto word = [&](int at) {
        WORD v = e.Word(at);
        if (SUCCEEDED(hr)) hr = ar->SerializeWord(&v);
        e.SetWord(at, v);
    };
    switch (e.kind) {
    case kMfxNote:
        // The duration starts at byte offset 3, directly after the three single bytes. A whole
        // note record is 4 + 1 + 1 + 3 + 4 + 4 + 4 = 21 bytes.
        bytes({0, 1, 2});
        dword(3);
        break;
    case kMfxKeyAftertouch:
    case kMfxController: bytes({0, 1}); break;
    case kMfxPatch:
        bytes({0, 1});
        word(2);
        break;
    case kMfxChannelAftertouch: bytes({1}); break;
    case kMfxWheel: word(0); break;
    case kMfxRpn:
    case kMfxNrpn:
        word(0);
        word(2);
        break;
    case kMfxValue:
        dword(0);
        // The float lives in m_value, outside the event's data bytes, and therefore needs its own
        // local.
        if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &value);
        break;
    default: break;
    }
    DWORD time = static_cast<DWORD>(e.time);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&time);
    e.time = static_cast<LONG>(time);
    // Written as 0; on loading it is read to get past it and then dropped.
    DWORD reserved = 0;
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&reserved);
    if (FAILED(hr)) return hr;
    if (!storing) {
        // The members still hold the old kind and handle here, which the release needs; a failed
        // load has returned before this point and keeps the old event.
        ReleaseBuffer();
        m_event = e;
        m_value = value;
    }
    return S_OK;
}
