#include "model/MfxEvent.h"

#include <cstring>

#include "foundation/persist/ArchiveFloat.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);

BOOL IsPersistable(DWORD kind) { return kind <= kMfxNrpn || kind == kMfxValue; }

HRESULT SerializeByte(CPersistArchive* ar, BYTE* b) { return ar->SerializeBytes(1, b); }

}  // namespace

CMfxEvent::CMfxEvent() : COVKPersistObject(PERSIST_CMfxEvent.Tag()) { InitForKind(); }

CMfxEvent::CMfxEvent(const CMfxEvent& other) : COVKPersistObject(other) { CopyFrom(other); }

void CMfxEvent::CopyFrom(const CMfxEvent& other) {
    if (&other == this) return;
    ReleaseBuffer();
    m_event = other.m_event;
    m_value = other.m_value;
    if (other.HasBuffer()) {
        try {
            m_buffer = other.m_buffer;
        } catch (...) {
            m_buffer.clear();  // out of memory: the copy holds no data
        }
    }
}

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
    m_event.kind = kind;
    InitForKind();
}

BOOL CMfxEvent::SetBuffer(const BYTE* bytes, size_t n) {
    if (!HasBuffer() || (!bytes && n)) return FALSE;
    try {
        m_buffer.assign(bytes, bytes + n);
    } catch (...) {
        m_buffer.clear();
        return FALSE;
    }
    return TRUE;
}

void CMfxEvent::SetPatch(int patch, int method, int bank) {
    m_event.SetByte(0, patch);
    m_event.SetByte(1, method);
    m_event.SetWord(2, static_cast<WORD>(static_cast<SHORT>(bank)));
}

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
    const BYTE ch = static_cast<BYTE>(m_event.channel & 0x0F);
    auto make = [&](BYTE kind) {
        out->ReleasePayload();
        out->InitWithKind(static_cast<BYTE>(kind | ch));
        out->SetTicks(m_event.time);
    };
    switch (m_event.kind) {
    case kMfxNote:
        make(EventKind::NOTE);
        out->SetKey(GetKey());
        out->data2 = static_cast<BYTE>(GetVelocity() & 0x7F);
        out->SetDuration(GetDuration());
        return S_OK;
    case kMfxKeyAftertouch:
        make(EventKind::KEYAFT);
        out->SetKey(GetKey());
        out->SetAftVal(GetAftertouch());
        return S_OK;
    case kMfxController:
        make(EventKind::CONTROL);
        out->SetCtrlNum(GetCtrlNum());
        out->SetCtrlVal(GetCtrlVal());
        return S_OK;
    case kMfxPatch:
        make(EventKind::PATCH);
        SetPatchFields(*out, GetPatch(), GetBankMethod(), GetBank());
        return S_OK;
    case kMfxChannelAftertouch:
        make(EventKind::CHANAFT);
        out->SetAftVal(GetAftertouch());
        return S_OK;
    case kMfxWheel:
        make(EventKind::WHEEL);
        out->SetValue14(GetWheel() + 8192);
        return S_OK;
    case kMfxRpn:
    case kMfxNrpn:
        make(m_event.kind == kMfxRpn ? EventKind::RPN : EventKind::NRPN);
        out->SetCtrlNum(GetCtrlNum());
        out->SetCtrlVal(GetCtrlVal());
        return S_OK;
    default:
        out->SetTicks(m_event.time);
        return S_FALSE;
    }
}

STDMETHODIMP CMfxEvent::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    const BOOL storing = ar->IsStoring();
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
        if (SUCCEEDED(hr)) hr = SerializeFloatBits(ar, &value);
        break;
    default: break;
    }
    DWORD time = static_cast<DWORD>(e.time);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&time);
    e.time = static_cast<LONG>(time);
    DWORD reserved = 0;
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&reserved);
    if (FAILED(hr)) return hr;
    if (!storing) {
        ReleaseBuffer();
        m_event = e;
        m_value = value;
    }
    return S_OK;
}
