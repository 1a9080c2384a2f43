// The event record: every event of a project (MIDI messages, system-exclusive data and bank
// references, texts, notation marks, chords, audio clips and envelope segments). It has no
// virtual functions and is kept by value in the stream's sorted arrays; kinds with an out-of-line
// payload own it, so copying duplicates it and destruction frees it.
//
// In memory: kind, flags, port, the eight time bytes, then the data area. The persisted form is
// the field-by-field one of Serialize, independent of this layout. The data area is 12 bytes so
// that the payload pointer is a full 64-bit one: the first word holds data1, data2 and attr
// (data3, data4), or value16, metaLength or the WAVE velocity; the second holds duration or the
// payload pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "model/EventKinds.h"
#include "model/XTime.h"
#include "platform/win/Types.h"

class CAudEvent;
class CChordDiagram;
class CPersistArchive;
struct IAudEventServices;
class CShapeEvent;
struct ITimeConvert;
template <class CharT>
class CStringT;
typedef CStringT<WCHAR> CString;

class CEvent {
public:
    CEvent();                    // kind 0, musical time 0
    explicit CEvent(BYTE kind);  // InitWithKind
    // SYSX and kind 9: the bank number; CHANAFT: pressure; WHEEL: the 14-bit raw value.
    CEvent(BYTE kind, int value);
    // RPN/NRPN: number, value; KEYAFT: key, pressure; CONTROL: controller, value; PATCH: bank, patch;
    // NOTE: key, velocity (of a note of the default duration).
    CEvent(BYTE kind, int a, int b);
    // TEXT, LYRIC, MCI, EXPRESSION: the text; CHORD: a default diagram with that name.
    CEvent(BYTE kind, LPCWSTR text);
    // SYSXDATA: the message bytes.
    CEvent(BYTE kind, const BYTE* bytes, int count);
    // A copy never carries the source's flags.
    CEvent(const CEvent& other);
    CEvent& operator=(const CEvent& other);
    ~CEvent() { ReleasePayload(); }

    // Construction steps, also used on records in place.
    void Init();                    // all zero, musical time 0 (the record is taken as raw storage)
    void InitWithKind(BYTE kind);   // musical time 0, data cleared, then InitKind
    void InitKind(BYTE kind);       // SetKindDefaults (kind, musical 0)
    // Free what the record holds, then become a WAVE or SHAPE event holding a clone.
    BOOL InitAsAudio(const CAudEvent* audioEvent);
    BOOL InitAsShape(const CShapeEvent* shape);
    // This record is raw storage: its old payload is not freed.
    void CopyFrom(const CEvent& source);

    // Kind.
    static constexpr BOOL IsChannelKind(BYTE kind) { return (kind >= 0x90 && kind <= 0xEF) || (kind >= 0x60 && kind <= 0x7F); }
    static constexpr BYTE KindOf(BYTE kind) { return IsChannelKind(kind) ? static_cast<BYTE>(kind & 0xF0) : kind; }
    // Inline: every record's destructor and copy asks it.
    static BOOL KindHasPayload(BYTE kind) {
        switch (KindOf(kind)) {
        case EventKind::EMPTY:
        case EventKind::SYSX_BANK2:
        case EventKind::RPN:
        case EventKind::NRPN:
        case EventKind::NOTE:
        case EventKind::KEYAFT:
        case EventKind::CONTROL:
        case EventKind::PATCH:
        case EventKind::CHANAFT:
        case EventKind::WHEEL:
        case EventKind::SYSX: return FALSE;
        default: return TRUE;
        }
    }
    // RPN, NRPN, controller, patch and wheel of any channel: the kinds the store counts.
    static constexpr BOOL IsControllerKind(BYTE kind) {
        return (kind >= EventKind::RPN && kind <= EventKind::NRPN + 0x0F) ||
               (kind >= EventKind::CONTROL && kind <= EventKind::PATCH + 0x0F) ||
               (kind >= EventKind::WHEEL && kind <= EventKind::WHEEL + 0x0F);
    }
    // The payload kinds that really own memory.
    static BOOL KindOwnsMemory(BYTE kind);
    BYTE GetKind() const { return KindOf(kind); }
    BOOL IsChannelEvent() const { return IsChannelKind(kind); }
    BYTE GetChannel() const { return IsChannelEvent() ? static_cast<BYTE>(kind & 0x0F) : 0; }
    void SetChannel(BYTE channel) {
        if (IsChannelEvent()) kind = static_cast<BYTE>((kind & 0xF0) | (channel & 0x0F));
    }
    BOOL HasPayload() const { return KindHasPayload(kind); }
    void SetKind(BYTE kind, ITimeConvert* converter = nullptr);
    // Sets the kind with its defaults at the given time. A payload still held is not freed: the
    // caller frees it first.
    void SetKindDefaults(BYTE kind, ULONGLONG rawTime);
    void ReleasePayload() {
        if (HasPayload()) DeletePayload();
    }
    void DeletePayload();

    // Time. For SHAPE the getters read the segment's start and the setters keep both in step.
    ULONGLONG GetRawTime() const { return kind == EventKind::SHAPE && payload ? ShapeRawTime() : OwnTime(); }
    BOOL IsMusicalTime() const { return xtime::IsMusical(GetRawTime()); }
    CXTime GetTime(ITimeConvert* converter) const;
    // Musical records: the bytes sign-extended from bit 47. SHAPE: the start through its converter.
    LONGLONG GetFixedTicks() const;
    LONGLONG GetFixedTicksFrom(const CXTime& base) const;
    void SetFixedTicks(LONGLONG fixed) { SetRawTime(xtime::FromFixed(fixed)); }
    void SetTicks(LONG ticks) { SetFixedTicks(static_cast<LONGLONG>(ticks) * xtime::kFixedPerTick); }
    void SetTime(const CXTime& time);
    void SetRawTime(ULONGLONG raw);
    // Seconds = samples / the converter's sample rate; nothing without a rate.
    void SetSampleTime(ITimeConvert* converter, LONGLONG samples);
    void SetTimeConverter(ITimeConvert* converter);
    // Into the form of reference, relative to base. E_FAIL for a stored record (flags set) without
    // a base.
    HRESULT ConvertTimeLike(const CXTime& reference, const CXTime* base);

    // Duration.
    void GetDuration(CXTime* out, BOOL musicalAudio) const;
    void GetDurationTime(CXTime* out, ITimeConvert* converter, BOOL musicalAudio) const;
    // The duration in fixed ticks where it is counted in ticks (none: 0); FALSE for audio and
    // shapes, whose lengths need a time value.
    BOOL GetTickDuration(LONGLONG* fixed) const;
    void SetDurationTime(const CXTime& time);
    BOOL HasZeroDuration() const;
    BOOL HasExtent() const;
    DWORD GetDurationTicks() const { return IsNoteOrHairpin() ? duration : 0; }
    void SetDuration(DWORD ticks) {
        if (IsNoteOrHairpin()) duration = ticks;
    }

    // Payload. The setters act on their own kind only.
    // Null for the kinds whose data area holds no owned pointer (HAIRPIN, unknown kinds too).
    void* GetPayload() const { return KindOwnsMemory(kind) ? payload : nullptr; }
    CShapeEvent* GetShapeEvent() const { return kind == EventKind::SHAPE ? static_cast<CShapeEvent*>(payload) : nullptr; }
    CAudEvent* GetAudEvent() const { return kind == EventKind::WAVE ? static_cast<CAudEvent*>(payload) : nullptr; }
    CChordDiagram* GetChordDiagram() const { return kind == EventKind::CHORD ? static_cast<CChordDiagram*>(payload) : nullptr; }
    CString GetText() const;
    // The text without a copy, valid while the event is unchanged; empty when it has none.
    LPCWSTR PeekText() const;
    BOOL SetText(LPCWSTR text);  // an empty text leaves no payload
    // n up to 255 (the length byte): a longer message is refused and nothing changes.
    BOOL SetSysxData(const BYTE* bytes, int n);
    int GetSysxLength() const;
    const BYTE* GetSysxData() const;
    BOOL SetMetaData(const BYTE* bytes, LONG n);
    LONG GetMetaLength() const { return kind == EventKind::SMF_META ? static_cast<LONG>(metaLength) : 0; }
    const BYTE* GetMetaData() const { return GetMetaLength() > 0 ? metaBytes : nullptr; }
    BOOL SetAudEvent(const CAudEvent* audioEvent);
    BOOL SetShapePayload(const CShapeEvent* shape);

    // Chord; strings outside the diagram read as -1 and are not written.
    DWORD GetChordStringCount() const;
    BOOL SetChordStringCount(DWORD n);
    int GetChordFinger(DWORD i) const;
    void SetChordFinger(DWORD i, int v);
    int GetChordFret(DWORD i) const;
    void SetChordFret(DWORD i, int v);

    // Hairpin.
    BYTE GetHairpinDirection() const { return data1; }
    void SetHairpinDirection(int v) { data1 = v ? 1 : 0; }

    // Note attributes and spelling.
    int GetTabString() const { return attr & 0x0F; }
    void SetTabString(int s) { attr = static_cast<WORD>((attr & ~0x000F) | (s & 0x0F)); }
    BOOL GetTabFlag() const { return (attr & 0x10) ? FALSE : TRUE; }  // stored inverted
    void SetTabFlag(BOOL on) { attr = static_cast<WORD>(on ? (attr & ~0x0010) : (attr | 0x0010)); }
    int GetTabBits() const { return (attr >> 5) & 0x3F; }
    void SetTabBits(int v) { attr = static_cast<WORD>((attr & ~0x07E0) | ((v & 0x3F) << 5)); }
    int GetHighBits() const { return ((data1 >> 7) << 1) | (data2 >> 7); }
    void SetHighBits(int v) {
        data1 = static_cast<BYTE>((data1 & 0x7F) | ((v >> 1) & 1) << 7);
        data2 = static_cast<BYTE>((data2 & 0x7F) | (v & 1) << 7);
    }

    // MIDI values.
    int GetKey() const { return data1 & 0x7F; }
    void SetKey(int key) { data1 = static_cast<BYTE>((data1 & 0x80) | (key & 0x7F)); }
    int GetVelocity() const { return kind == EventKind::WAVE ? velocity : data2 & 0x7F; }
    void SetData1(int v) { data1 = static_cast<BYTE>(v); }
    void SetData1ClearFlag(int v) {
        data1 = static_cast<BYTE>(v);
        data2 &= 0x7F;
    }
    void SetData2Plain(int v) { data2 = static_cast<BYTE>(v >= 128 ? v & 0x7F : v); }
    void SetData2(int v);  // keeps bit 7; WAVE: the velocity byte
    void SetValue14(int v) {
        data2 = static_cast<BYTE>((v >> 7) & 0x7F);
        data1 = static_cast<BYTE>(v & 0x7F);
    }
    int GetValue14() const { return (data1 & 0x7F) | (data2 & 0x7F) << 7; }
    int GetCtrlNum() const;
    void SetCtrlNum(int n);
    int GetCtrlVal(BOOL* flag = nullptr) const;
    void SetCtrlVal(int value, BOOL flag = FALSE);
    int GetAftVal() const { return GetKind() == EventKind::CHANAFT ? data1 : data2 & 0x7F; }
    void SetAftVal(int v);

    // The record keeps the part from split on; out receives the part before it. Only WAVE and
    // SHAPE split; other kinds give out a copy. A failure leaves the record whole, out a copy of
    // it, and returns the error.
    HRESULT SplitAt(CEvent* out, const CXTime& split);

    // The persisted form (version 0 only). A damaged record fails its load and leaves this one
    // as it was; S_FALSE when an audio event could not be read. Audio events are read and written
    // through the services of the project the record is for (the absent ones outside any).
    HRESULT Serialize(WORD version, CPersistArchive* archive, IAudEventServices& audio);
    // Stored records of the kinds whose fields all lie in the record (time, kind, fields: at most
    // kMaxInlineRecord bytes each), exactly as Serialize writes them: records[0 .. n) packed into
    // out (room bytes) up to the first record of another kind (written through Serialize) or until
    // the next one might not fit. The count packed; *used the bytes written.
    static constexpr ULONG kMaxInlineRecord = 17;
    static LONG PackInlineRecords(const CEvent* records, LONG n, BYTE* out, ULONG room, ULONG* used);
    // The same records read from p (avail bytes) into records[0 .. max), which are raw storage:
    // each is written whole, with flags 1. Stops at a record of another kind or one that runs past
    // avail (read those through Serialize), and at a damaged time, which gives STG_E_READFAULT in
    // *hr with that record left unread. The count read; *used the bytes, *controllers the records
    // of controller kinds among them. *order follows the records read, call after call.
    struct MusicalOrder {
        LONGLONG last = INT64_MIN;
        bool holds = true;  // every record so far musical and no earlier than the one before
    };
    static LONG UnpackInlineRecords(const BYTE* p, ULONG avail, CEvent* records, LONG max, ULONG* used,
                                    LONG* controllers, HRESULT* hr, MusicalOrder* order);

    // Fields.
    BYTE kind;
    BYTE flags;  // set by the store for the records in its array; never copied, never persisted
    WORD port;
    BYTE rawTime[8];  // the time bytes, little-endian
    union {
        struct {
            BYTE data1;
            BYTE data2;
            union {
                WORD attr;
                struct {
                    BYTE data3;
                    BYTE data4;
                };
            };
        };
        WORD value16;
        DWORD metaLength;
        BYTE velocity;
        DWORD dataWord;
    };
    union {
        DWORD duration;
        void* payload;
        BYTE* metaBytes;
    };

private:
    BOOL IsNoteOrHairpin() const { return GetKind() == EventKind::NOTE || kind == EventKind::HAIRPIN; }
    ULONGLONG OwnTime() const {
        ULONGLONG v;
        std::memcpy(&v, rawTime, sizeof v);
        return v;
    }
    void StoreOwnTime(ULONGLONG raw) { std::memcpy(rawTime, &raw, sizeof raw); }
    ULONGLONG ShapeRawTime() const;
    void ClearData() {
        dataWord = 0;
        payload = nullptr;
    }
    void TakeFrom(CEvent& loaded);
    HRESULT Save(CPersistArchive* archive, IAudEventServices& audio);
    HRESULT Load(CPersistArchive* archive, IAudEventServices& audio);
};

static_assert(sizeof(CEvent) == 24, "the record widens only for the 64-bit payload pointer");

// Fills n records with zero bytes (fresh array space of the store).
void ZeroEventArray(CEvent* records, size_t n);

// The audio event's sample length in fixed-point ticks (its ticks-per-sample factor), truncated.
LONGLONG AudEventLengthToFixedTicks(const CAudEvent* audioEvent);
