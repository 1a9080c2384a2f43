// The event record MIDI plug-ins exchange with the host (17 bytes in the plug-in interface: time,
// port, channel, kind, then seven bytes of kind data), and CMfxEvent, the record as a persisted
// object of the project file (pattern clips keep their steps as arrays of them).
//
// The record's system-exclusive, text and lyric kinds name an out-of-line buffer by a handle of
// the process-wide CMfxBufferFactory in their data word; the record owns that buffer. Those
// kinds are never persisted.
#pragma once
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/win/Types.h"

class CEvent;

enum MfxEventKind : DWORD {
    kMfxNote = 0,
    kMfxKeyAftertouch = 1,
    kMfxController = 2,
    kMfxPatch = 3,
    kMfxChannelAftertouch = 4,
    kMfxWheel = 5,
    kMfxRpn = 6,
    kMfxNrpn = 7,
    kMfxSysx = 8,
    kMfxText = 9,
    kMfxLyric = 10,
    kMfxTwoState = 11,
    kMfxAny = 16,       // accepted without field checks
    kMfxValue = 0x7FFFFFFF,  // a parameter identifier in the data word and a float value
};

struct MfxEvent {
    LONG time = 0;  // whole ticks, 960 per quarter note
    BYTE port = 0;
    BYTE channel = 0;
    DWORD kind = kMfxNote;
    BYTE data[7] = {};  // record offsets 10..16, little-endian words

    BYTE Byte(int at) const { return data[at]; }
    void SetByte(int at, int v) { data[at] = static_cast<BYTE>(v); }
    WORD Word(int at) const { return static_cast<WORD>(data[at] | data[at + 1] << 8); }
    void SetWord(int at, WORD v) {
        data[at] = static_cast<BYTE>(v);
        data[at + 1] = static_cast<BYTE>(v >> 8);
    }
    DWORD Dword(int at) const {
        return static_cast<DWORD>(data[at]) | static_cast<DWORD>(data[at + 1]) << 8 | static_cast<DWORD>(data[at + 2]) << 16 |
               static_cast<DWORD>(data[at + 3]) << 24;
    }
    void SetDword(int at, DWORD v) {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<BYTE>(v >> (8 * i));
    }
};

// The channel kinds (0-7) between a project event and a record: the kind, channel and data; the
// caller sets time and port. FALSE for a project event of another kind, the record untouched.
BOOL MfxChannelDataFromEvent(const CEvent& event, MfxEvent* record);
// The project event made afresh for a record of kind 0-7 (release velocity dropped) at the
// record's time: S_OK; any other kind gives S_FALSE with the event left as it was but its time.
HRESULT MfxChannelDataToEvent(const MfxEvent& record, CEvent* event);

class CMfxEvent : public COVKPersistObject {
public:
    // A note with the defaults of its kind.
    CMfxEvent();
    CMfxEvent(const CMfxEvent& other);
    CMfxEvent& operator=(const CMfxEvent& other) {
        CopyFrom(other);
        return *this;
    }
    ~CMfxEvent() override { ReleaseBuffer(); }

    // Every field of the other record; a buffer is copied, never shared.
    void CopyFrom(const CMfxEvent& other);
    // Time, port and channel 0, then the defaults of the record's current kind (a value event
    // gets identifier 0xFFFFFFFF and value 0).
    void InitForKind();
    // Changes the kind and applies its defaults.
    void SetKind(DWORD kind);
    DWORD GetKind() const { return m_event.kind; }
    // Kinds 8, 9 and 10.
    BOOL HasBuffer() const { return HasBufferKind(m_event.kind); }
    static BOOL HasBufferKind(DWORD kind) { return kind == kMfxSysx || kind == kMfxText || kind == kMfxLyric; }
    // Frees the record's buffer (kinds 8-10) and clears its handle.
    void ReleaseBuffer();
    // A new buffer with a copy of the bytes for kinds 8-10; other kinds refuse (FALSE), as does
    // a failed allocation (the handle is 0 then).
    BOOL SetBuffer(const BYTE* bytes, size_t n);
    // A copy of the buffer's bytes (empty without one).
    std::vector<BYTE> GetBuffer() const;
    // The buffer's handle in the process-wide factory, 0 for none or for other kinds.
    DWORD GetBufferHandle() const { return HasBuffer() ? m_event.Dword(0) : 0; }

    MfxEvent& Record() { return m_event; }
    const MfxEvent& Record() const { return m_event; }
    LONG GetTime() const { return m_event.time; }
    void SetTime(LONG ticks) { m_event.time = ticks; }

    // Note (kind 0).
    BYTE GetKey() const { return m_event.Byte(0); }
    void SetKey(int key) { m_event.SetByte(0, key); }
    BYTE GetVelocity() const { return m_event.Byte(1); }
    void SetVelocity(int v) { m_event.SetByte(1, v); }
    BYTE GetReleaseVelocity() const { return m_event.Byte(2); }
    void SetReleaseVelocity(int v) { m_event.SetByte(2, v); }
    DWORD GetDuration() const { return m_event.Dword(3); }
    void SetDuration(DWORD ticks) { m_event.SetDword(3, ticks); }
    // Patch (kind 3).
    BYTE GetPatch() const { return m_event.Byte(0); }
    BYTE GetBankMethod() const { return m_event.Byte(1); }
    SHORT GetBank() const { return static_cast<SHORT>(m_event.Word(2)); }
    void SetPatch(int patch, int method, int bank);
    // Wheel (kind 5): -8192..8191, 0 the centre.
    SHORT GetWheel() const { return static_cast<SHORT>(m_event.Word(0)); }
    void SetWheel(int v) { m_event.SetWord(0, static_cast<WORD>(v)); }
    // Aftertouch value: kind 1 byte 11, kind 4 byte 11.
    BYTE GetAftertouch() const { return m_event.Byte(1); }
    void SetAftertouch(int v) { m_event.SetByte(1, v); }
    // Controller (kind 2: bytes), RPN and NRPN (kinds 6, 7: 16-bit); other kinds are left alone
    // and read 0.
    WORD GetCtrlNum() const;
    void SetCtrlNum(WORD n);
    WORD GetCtrlVal() const;
    void SetCtrlVal(WORD v);
    // Value event (kind 0x7FFFFFFF).
    DWORD GetValueId() const { return m_event.Dword(0); }
    void SetValueId(DWORD id) { m_event.SetDword(0, id); }
    float GetValue() const { return m_value; }
    void SetValue(float v) { m_value = v; }

    // Into a project event at the record's time on the record's channel: S_OK for kinds 0-7,
    // S_FALSE (only the time set) for the others.
    HRESULT ToCEvent(CEvent* out) const;

    // Version 0 only; kinds 8-16 cannot be persisted (E_FAIL).
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    MfxEvent m_event;
    float m_value = 0.0f;
};
