/*
 * Implements the event record of a sequence, in which the kind byte decides whether the data area
 * holds plain values or a pointer to an owned payload such as text, audio or a curve segment.
 * Payloads are copied deeply and must be released while the old kind is still in place, because
 * the kind selects how they are deleted. A segment has a start of its own, which the time setters
 * keep in step with the time in the record. Stored records take one of two paths: kinds made of
 * plain fields are packed into fixed byte layouts, singly or in runs, while the others write time
 * and kind and then their payload. Loading a payload kind fills a temporary record, which is
 * handed over once it has been read whole.
 */
#include "model/Event.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/StreamIO.h"
#include "model/AudEvent.h"
#include "model/ChordDiagram.h"
#include "model/EngineError.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/TimeInterfaces.h"
#include "model/TimeServer.h"
#include "model/engine/AudEventServices.h"
#include "platform/mfc/String.h"

using namespace EventKind;

namespace {

// These four kinds share one payload type, a heap CString, so copying, deleting and reading text
// can treat them alike.
bool IsTextKind(BYTE k) { return k == TEXT || k == LYRIC || k == MCI || k == EXPRESSION; }

// Null means that either the object or its characters could not be allocated, so callers have one
// pointer to test. The caller owns the string.
CString* NewString(LPCWSTR text) {
    CString* s = new (std::nothrow) CString;
    if (!s) return nullptr;
    try {
        *s = text;
    } catch (const std::bad_alloc&) {
        delete s;
        return nullptr;
    }
    return s;
}

// The result belongs to the caller and goes with delete[]; null when memory runs out.
BYTE* CopyBlock(const BYTE* bytes, size_t n) {
    BYTE* block = new (std::nothrow) BYTE[n];
    if (block) std::memcpy(block, bytes, n);
    return block;
}

// A time in seconds is a floating-point number and may be infinite or not a number, which would
// break every later comparison. A musical time passes whatever its bits are.
bool IsDamagedTime(ULONGLONG raw) { return xtime::IsSeconds(raw) && !std::isfinite(xtime::Seconds(raw)); }

}  // namespace

// ---- construction and copying ----

CEvent::CEvent() { Init(); }

CEvent::CEvent(BYTE k) {
    Init();
    InitWithKind(k);
}

// The branch is chosen by KindOf, but kind keeps the byte as passed. Kinds without a case drop the
// value and take their defaults: a NOTE made this way has key 60 and duration 960 whatever the
// value was.
CEvent::CEvent(BYTE k, int value) {
    Init();
    kind = k;
    switch (KindOf(k)) {
    case SYSX:
    case SYSX_BANK2:
        value16 = static_cast<WORD>(value);
        break;
    case CHANAFT:
        data1 = static_cast<BYTE>(value);
        break;
    case WHEEL:
        SetValue14(value);
        break;
    default:
        InitKind(k);
        break;
    }
}

// The kind gives the two numbers their meaning: controller number and value, key and pressure, or
// for PATCH the attr word and then data1. Kinds without a case ignore both and take their
// defaults.
CEvent::CEvent(BYTE k, int a, int b) {
    Init();
    kind = k;
    switch (KindOf(k)) {
    case RPN:
    case NRPN:
        SetCtrlNum(a);
        SetCtrlVal(b, FALSE);
        break;
    case KEYAFT:
        SetData1ClearFlag(a);
        SetAftVal(b);
        break;
    case CONTROL:
        data1 = static_cast<BYTE>(a);
        data2 = static_cast<BYTE>(b);
        break;
    case PATCH:
        attr = static_cast<WORD>(a);
        data2 = 0;
        data1 = static_cast<BYTE>(b);
        break;
    case NOTE:
        // The defaults come first because they fill the whole data area, including the duration of
        // 960. In the other order they would overwrite the key and data2 given here.
        InitKind(k);
        SetKey(a);
        // Seven bits are kept, so 200 is stored as 72.
        data2 = static_cast<BYTE>(b & 0x7F);
        break;
    default:
        InitKind(k);
        break;
    }
}

CEvent::CEvent(BYTE k, LPCWSTR text) {
    Init();
    kind = k;
    if (IsTextKind(k)) {
        SetText(text);
    } else if (k == CHORD) {
        payload = CChordDiagram::Create();
        SetText(text);
    } else {
        InitKind(k);
    }
}

// SetSysxData refuses a count outside 0 to 255, and a constructor cannot report that: the event
// then has no message and GetSysxLength gives 0.
CEvent::CEvent(BYTE k, const BYTE* bytes, int count) {
    Init();
    kind = k;
    if (k == SYSXDATA)
        SetSysxData(bytes, count);
    else
        InitKind(k);
}

CEvent::CEvent(const CEvent& other) { CopyFrom(other); }

// Self-assignment has to leave early, since the payload would be released before it could be
// cloned. The release comes first because CopyFrom overwrites the pointer without freeing it.
CEvent& CEvent::operator=(const CEvent& other) {
    if (this == &other) return *this;
    ReleasePayload();
    CopyFrom(other);
    return *this;
}

// Meant for a record that owns nothing yet: the fields are set without releasing anything, so a
// payload held here would be lost.
void CEvent::Init() {
    kind = 0;
    flags = 0;
    port = 0;
    StoreOwnTime(xtime::kMusicalZero);
    ClearData();
}

void CEvent::InitWithKind(BYTE k) {
    StoreOwnTime(xtime::kMusicalZero);
    ClearData();
    InitKind(k);
}

void CEvent::InitKind(BYTE k) { SetKindDefaults(k, xtime::kMusicalZero); }

// The old payload is released before kind changes, because the kind tells how to delete it. With a
// null argument or a failed clone the result is FALSE, and the event is left as a WAVE without
// audio.
BOOL CEvent::InitAsAudio(const CAudEvent* audioEvent) {
    ReleasePayload();
    kind = WAVE;
    ClearData();
    payload = audioEvent ? audioEvent->Clone() : nullptr;
    return payload ? TRUE : FALSE;
}

BOOL CEvent::InitAsShape(const CShapeEvent* shape) {
    ReleasePayload();
    kind = SHAPE;
    ClearData();
    CShapeEvent* clone = shape ? shape->Clone() : nullptr;
    payload = clone;
    // The event takes over the start of the segment; without a clone the time in the record stays
    // as it was.
    if (clone) StoreOwnTime(clone->GetStart().GetRaw());
    return clone ? TRUE : FALSE;
}

// Precondition: this record owns no payload, as nothing is freed here. The data area is first
// copied bit by bit, which is enough for plain values; the owning kinds then replace the shared
// pointer with a clone, or two events would delete the same memory. A clone that fails shows up as
// a null payload, with no other sign. The flags are not copied but reset to 0.
void CEvent::CopyFrom(const CEvent& source) {
    flags = 0;
    port = source.port;
    std::memcpy(rawTime, source.rawTime, sizeof rawTime);
    dataWord = source.dataWord;
    payload = source.payload;
    kind = source.kind;
    switch (source.GetKind()) {
    case SYSXDATA: {
        const BYTE* block = static_cast<const BYTE*>(source.payload);
        // The first byte is the message length and does not count itself, so a block that starts
        // with 5 is six bytes long.
        payload = block ? CopyBlock(block, static_cast<size_t>(block[0]) + 1) : nullptr;
        break;
    }
    case SHAPE:
        payload = source.payload ? source.GetShapeEvent()->Clone() : nullptr;
        break;
    case SMF_META:
        // Read as a signed number, a length above 0x7FFFFFFF counts as no data.
        if (static_cast<LONG>(source.metaLength) > 0 && source.metaBytes)
            metaBytes = CopyBlock(source.metaBytes, source.metaLength);
        else
            metaBytes = nullptr;
        // Covers both an empty source and a failed copy: a length must not remain without its
        // bytes.
        if (!metaBytes) metaLength = 0;
        break;
    case WAVE:
        payload = source.payload ? source.GetAudEvent()->Clone() : nullptr;
        break;
    case TEXT:
    case LYRIC:
    case MCI:
    case EXPRESSION: {
        const CString* text = static_cast<const CString*>(source.payload);
        // An empty text becomes a null payload, so that having no text takes one form.
        payload = (text && !text->IsEmpty()) ? NewString(text->GetString()) : nullptr;
        break;
    }
    case CHORD:
        payload = source.payload ? source.GetChordDiagram()->Clone() : nullptr;
        break;
    default:
        break;  // the data area is the whole event
    }
}

// Overwrites the records without releasing them. Payloads must already be freed or handed to other
// records, or they are lost.
void ZeroEventArray(CEvent* records, size_t n) {
    if (records && n) std::memset(static_cast<void*>(records), 0, n * sizeof(CEvent));
}

// ---- kind ----

BOOL CEvent::KindOwnsMemory(BYTE k) {
    // The same kinds have a case in CopyFrom and DeletePayload, and their own branches in Save and
    // Load. A new kind with a payload has to be added in all of these places.
    switch (k) {
    case SYSXDATA:
    case TEXT:
    case LYRIC:
    case MCI:
    case EXPRESSION:
    case WAVE:
    case CHORD:
    case SHAPE:
    case SMF_META:
        return TRUE;
    default:
        return FALSE;
    }
}

// Releases nothing, so callers deal with the old payload first. Port and flags go back to 0; the
// time is the one passed in.
void CEvent::SetKindDefaults(BYTE k, ULONGLONG time) {
    port = 0;
    kind = k;
    flags = 0;
    // The time goes into the record itself: whatever the data area held is no payload of the
    // new kind (a new segment takes the time below).
    StoreOwnTime(time);
    // Has to be read before ClearData wipes the data area; a note alone gets these bits back. For
    // example, an attr of 0x1234 leaves 0x1010.
    const WORD noteAttr = attr & 0xF810;
    ClearData();
    switch (KindOf(k)) {
    case NOTE:
        data1 = 60;
        data2 = 64;
        duration = 960;
        attr = noteAttr;
        break;
    case KEYAFT:
        data1 = 60;
        break;
    case CONTROL:
        // Both setters branch on the kind, which already is k at this point.
        SetCtrlNum(1);
        SetCtrlVal(0, FALSE);
        break;
    case PATCH:
        attr = 0xFFFF;
        break;
    case WAVE:
        // No project's audio-event services in reach here: the audio event comes with
        // InitAsAudio, made by the services of the project it is for.
        break;
    case HAIRPIN:
        data1 = 1;
        duration = 960;
        break;
    case CHORD:
        payload = CChordDiagram::Create();
        break;
    case SHAPE:
        // No project's time base in reach here: the segment comes with SetKind's converter.
        break;
    default:
        break;  // all zero: no value, no payload, a meta event of length 0
    }
}

// There are three ways to change the kind. A new SHAPE gets a segment at the old time, a change
// between channel kinds keeps the stored values, and any other change keeps the time and starts
// from the defaults. Asking for the present kind does nothing.
void CEvent::SetKind(BYTE k, ITimeConvert* converter) {
    if (GetKind() == k) return;
    if (k == SHAPE) {
        const ULONGLONG time = GetRawTime();
        if (HasPayload()) DeletePayload();
        kind = SHAPE;
        // If no segment can be made, the event is a SHAPE without payload and the time in the
        // record still holds its position.
        CShapeEvent* shape = CShapeEvent::Create(converter);
        // The segment starts where the event is.
        if (shape) shape->SetStartRaw(time);
        payload = shape;
        return;
    }
    if (IsChannelEvent() && IsChannelKind(k)) {
        // The new kind supplies the high nibble and the old one the low nibble: 0x93 changed to
        // 0xB0 becomes 0xB3.
        kind = static_cast<BYTE>((k & 0xF0) | (kind & 0x0F));
        // data2 is left over from the previous kind, and a patch accepts 0 to 3 there. A value of
        // 64 becomes 0, while 2 stays.
        if (KindOf(k) == PATCH && data2 > 3) data2 = 0;
        return;
    }
    // The time must be read before the payload goes, because a segment holds its own start.
    const ULONGLONG time = GetRawTime();
    if (!IsChannelEvent()) DeletePayload();
    SetKindDefaults(k, time);
}

// Branches on the present kind to find the payload's type, so it must run before kind is changed.
// A null payload is fine, and calling it twice does no harm.
void CEvent::DeletePayload() {
    switch (GetKind()) {
    case CHORD:
        delete static_cast<CChordDiagram*>(payload);
        break;
    case TEXT:
    case LYRIC:
    case MCI:
    case EXPRESSION:
        delete static_cast<CString*>(payload);
        break;
    case WAVE:
        DeleteAudEvent(static_cast<CAudEvent*>(payload));
        break;
    case SHAPE:
        CShapeEvent::SafeDelete(static_cast<CShapeEvent*>(payload));
        break;
    case SMF_META:
        delete[] metaBytes;
        metaLength = 0;  // no length without bytes
        break;
    case SYSXDATA:
        delete[] static_cast<BYTE*>(payload);
        break;
    default:
        // The data area of the remaining kinds holds values, which the null assignment below would
        // damage.
        return;
    }
    payload = nullptr;
}

// ---- time ----

ULONGLONG CEvent::ShapeRawTime() const { return GetShapeEvent()->GetStart().GetRaw(); }

CXTime CEvent::GetTime(ITimeConvert* converter) const {
    const ULONGLONG raw = GetRawTime();
    return CXTime(converter, static_cast<DWORD>(raw), static_cast<DWORD>(raw >> 32));
}

LONGLONG CEvent::GetFixedTicks() const {
    if (const CShapeEvent* shape = GetShapeEvent()) return shape->GetStart().GetFixedTicks();
    return xtime::Fixed(OwnTime());
}

// The event time borrows the converter of base, so that both are measured by the same one.
LONGLONG CEvent::GetFixedTicksFrom(const CXTime& base) const {
    return GetTime(base.PeekConverter()).GetFixedTicks(&base);
}

// Writes the time twice for a segment, in the record and in the segment's start, so that the
// record still has the right time when the payload goes.
void CEvent::SetTime(const CXTime& time) {
    StoreOwnTime(time.GetRaw());
    if (CShapeEvent* shape = GetShapeEvent()) shape->SetStart(time);
}

void CEvent::SetRawTime(ULONGLONG raw) {
    StoreOwnTime(raw);
    if (CShapeEvent* shape = GetShapeEvent()) shape->SetStartRaw(raw);
}

void CEvent::SetSampleTime(ITimeConvert* converter, LONGLONG samples) {
    // Samples mean nothing without a sample rate, so the call leaves the event as it is.
    if (!converter || converter->GetSampleRate() <= 0) return;
    CXTime t;
    // The converter has to be in place before the samples are set, as it supplies the rate.
    t.SetConverter(converter);
    t.SetSamples(samples);
    SetTime(t);
}

void CEvent::SetTimeConverter(ITimeConvert* converter) {
    if (CShapeEvent* shape = GetShapeEvent()) shape->SetTimeConverter(converter);
}

// The reference gives just the form, seconds or musical, and for events without a segment the
// converter; its position is not used. An event with flags set is refused when there is no base to
// measure from.
HRESULT CEvent::ConvertTimeLike(const CXTime& reference, const CXTime* base) {
    if (flags && !base) return E_FAIL;
    const bool seconds = reference.IsSeconds() != FALSE;
    if (CShapeEvent* shape = GetShapeEvent()) {
        if (seconds)
            shape->MakeSeconds(base);
        else
            shape->MakeMusical(base);
        // The segment did the conversion, so the time in the record is brought up to date from its
        // new start.
        StoreOwnTime(shape->GetStart().GetRaw());
        return S_OK;
    }
    CXTime t = GetTime(reference.PeekConverter());
    if (seconds)
        t.MakeSeconds(base);
    else
        t.MakeMusical(base);
    StoreOwnTime(t.GetRaw());
    return S_OK;
}

// ---- duration ----

void CEvent::GetDuration(CXTime* out, BOOL musicalAudio) const {
    if (!out) return;
    switch (GetKind()) {
    case WAVE: {
        const CAudEvent* audio = GetAudEvent();
        if (!audio) {
            out->SetRaw(xtime::kMusicalZero);
        } else if (musicalAudio && audio->IsTempoLocked()) {
            out->SetFixedTicks(AudEventLengthToFixedTicks(audio));
        } else {
            out->SetSeconds(0.0);  // stays zero when out has no sample rate
            out->SetSamples(audio->GetLength());
        }
        break;
    }
    case NOTE:
    case HAIRPIN:
        // Widened before multiplying, since the product may not fit the 32 bits of duration.
        out->SetFixedTicks(static_cast<LONGLONG>(duration) * xtime::kFixedPerTick);
        break;
    case SHAPE:
        if (const CShapeEvent* shape = GetShapeEvent())
            shape->GetLength(out);
        else
            out->SetRaw(xtime::kMusicalZero);
        break;
    default:
        out->SetRaw(xtime::kMusicalZero);
        break;
    }
}

// GetDuration writes into whatever converter out already has, so the converter is set first and
// the old value cleared.
void CEvent::GetDurationTime(CXTime* out, ITimeConvert* converter, BOOL musicalAudio) const {
    if (!out) return;
    out->SetConverter(converter);
    out->SetRaw(xtime::kMusicalZero);
    GetDuration(out, musicalAudio);
}

// FALSE means that the length is not a plain tick count in the record; *fixed is then left
// untouched and GetDuration has to be asked. Kinds without a duration succeed with 0. The pointer
// must not be null.
BOOL CEvent::GetTickDuration(LONGLONG* fixed) const {
    switch (GetKind()) {
    case WAVE:
    case SHAPE:
        return FALSE;
    case NOTE:
    case HAIRPIN:
        *fixed = xtime::Fixed(xtime::FromFixed(static_cast<LONGLONG>(duration) * xtime::kFixedPerTick));
        return TRUE;
    default:
        *fixed = 0;
        return TRUE;
    }
}

void CEvent::SetDurationTime(const CXTime& time) {
    if (IsNoteOrHairpin()) {
        const LONG ticks = time.GetRoundedTicks();
        // The field is unsigned: a length of -1 would become 4294967295 ticks, so negative lengths
        // become 0.
        duration = ticks < 0 ? 0 : static_cast<DWORD>(ticks);
    } else if (CShapeEvent* shape = GetShapeEvent()) {
        shape->SetLength(&time);
    }
}

// Audio never counts as zero, even when its payload is absent, whereas a segment without payload
// does. Kinds that have no duration count as zero.
BOOL CEvent::HasZeroDuration() const {
    switch (GetKind()) {
    case WAVE:
        return FALSE;
    case NOTE:
    case HAIRPIN:
        return duration == 0 ? TRUE : FALSE;
    case SHAPE:
        if (const CShapeEvent* shape = GetShapeEvent()) {
            CXTime length;
            shape->GetLength(&length);
            return length.IsZero();
        }
        return TRUE;
    default:
        return TRUE;
    }
}

// Notes and hairpins answer FALSE here whatever their duration; audio answers TRUE without being
// measured, and a segment needs a length above zero.
BOOL CEvent::HasExtent() const {
    if (kind == WAVE) return TRUE;
    const CShapeEvent* shape = GetShapeEvent();
    if (!shape) return FALSE;
    CXTime length;
    shape->GetLength(&length);
    // Without a converter a length in seconds cannot be read as ticks: its sign decides.
    if (length.IsSeconds() && !length.PeekConverter()) return length.IsPositive();
    return length.GetFixedTicks() > 0 ? TRUE : FALSE;
}

// ---- payload ----

CString CEvent::GetText() const {
    if (const CChordDiagram* chord = GetChordDiagram()) return chord->GetName();
    if (IsTextKind(kind) && payload) return *static_cast<const CString*>(payload);
    return CString();
}

// For the text kinds the pointer leads into the payload and is good until the text is set again or
// the event is released. Kinds without text give an empty string, not null.
LPCWSTR CEvent::PeekText() const {
    if (const CChordDiagram* chord = GetChordDiagram()) return chord->GetName().GetString();
    if (IsTextKind(kind) && payload) return static_cast<const CString*>(payload)->GetString();
    return u"";
}

// On a chord this sets the name, making the diagram first if there is none. On the text kinds a
// null or empty text removes the payload and still succeeds. FALSE means a kind without text or a
// failed allocation or naming.
BOOL CEvent::SetText(LPCWSTR text) {
    if (kind == CHORD) {
        if (!payload) payload = CChordDiagram::Create();
        return payload ? GetChordDiagram()->SetName(text) : FALSE;
    }
    if (!IsTextKind(kind)) return FALSE;
    // The old text goes before the new one is copied, so text must not point into this event's own
    // string.
    DeletePayload();
    if (!text || !*text) return TRUE;
    payload = NewString(text);
    return payload ? TRUE : FALSE;
}

// The length is kept in one byte in front of the message, hence the limit of 255. The three bytes
// F0 01 F7 are stored as 03 F0 01 F7. Null or no bytes removes the message and succeeds.
BOOL CEvent::SetSysxData(const BYTE* bytes, int n) {
    if (kind != SYSXDATA || n < 0 || n > 255) return FALSE;
    DeletePayload();
    if (!bytes || n == 0) return TRUE;
    BYTE* block = new (std::nothrow) BYTE[static_cast<size_t>(n) + 1];
    if (!block) return FALSE;
    block[0] = static_cast<BYTE>(n);
    std::memcpy(block + 1, bytes, static_cast<size_t>(n));
    payload = block;
    return TRUE;
}

int CEvent::GetSysxLength() const {
    if (kind != SYSXDATA || !payload) return 0;
    return static_cast<const BYTE*>(payload)[0];
}

const BYTE* CEvent::GetSysxData() const {
    if (kind != SYSXDATA || !payload) return nullptr;
    return static_cast<const BYTE*>(payload) + 1;
}

BOOL CEvent::SetMetaData(const BYTE* bytes, LONG n) {
    if (kind != SMF_META) return FALSE;
    DeletePayload();
    if (!bytes || n <= 0) return TRUE;
    metaBytes = CopyBlock(bytes, static_cast<size_t>(n));
    if (!metaBytes) return FALSE;
    // Set after the bytes exist; if the copy fails, the length stays at the 0 that DeletePayload
    // left.
    metaLength = static_cast<DWORD>(n);
    return TRUE;
}

BOOL CEvent::SetAudEvent(const CAudEvent* audioEvent) {
    if (kind != WAVE) return FALSE;
    // The old audio goes before the new one is cloned, so audioEvent must not be this event's own
    // payload. A failed clone leaves the event without audio.
    DeletePayload();
    payload = audioEvent ? audioEvent->Clone() : nullptr;
    return (payload || !audioEvent) ? TRUE : FALSE;
}

BOOL CEvent::SetShapePayload(const CShapeEvent* shape) {
    if (kind != SHAPE) return FALSE;
    // Read while the old segment is still there, as it holds the start. The event moves to the
    // start of the new segment, or keeps this time when it gets none.
    const ULONGLONG time = GetRawTime();
    DeletePayload();
    CShapeEvent* clone = shape ? shape->Clone() : nullptr;
    payload = clone;
    StoreOwnTime(clone ? clone->GetStart().GetRaw() : time);
    return (clone || !shape) ? TRUE : FALSE;
}

DWORD CEvent::GetChordStringCount() const {
    const CChordDiagram* chord = GetChordDiagram();
    return chord ? chord->GetStringCount() : 0;
}

BOOL CEvent::SetChordStringCount(DWORD n) {
    CChordDiagram* chord = GetChordDiagram();
    return chord ? chord->SetStringCount(n) : FALSE;
}

int CEvent::GetChordFinger(DWORD i) const {
    const CChordDiagram* chord = GetChordDiagram();
    // An event without a diagram answers with the same value that marks an absent finger, not with
    // an error.
    return chord ? chord->GetFinger(i) : CChordDiagram::kNone;
}

void CEvent::SetChordFinger(DWORD i, int v) {
    if (CChordDiagram* chord = GetChordDiagram()) chord->SetFinger(i, v);
}

int CEvent::GetChordFret(DWORD i) const {
    const CChordDiagram* chord = GetChordDiagram();
    return chord ? chord->GetFret(i) : CChordDiagram::kNone;
}

void CEvent::SetChordFret(DWORD i, int v) {
    if (CChordDiagram* chord = GetChordDiagram()) chord->SetFret(i, v);
}

LONGLONG AudEventLengthToFixedTicks(const CAudEvent* audioEvent) {
    if (!audioEvent) return 0;
    const double x = static_cast<double>(audioEvent->GetLength()) * audioEvent->GetTicksPerSample();
    // Converting a double that is not a number or out of range to an integer is undefined, so
    // those cases are settled first. The upper bound is rounded to 2^63 as a double, the first
    // value that no longer fits, which is why the test includes equality. Within range the
    // fraction is cut off.
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<LONGLONG>(x);
}

// ---- MIDI values ----

void CEvent::SetData2(int v) {
    // Audio has a velocity field of its own that takes the full byte. Elsewhere the top bit of
    // data2 is kept and seven bits are replaced: 0x80 set to 100 gives 0xE4.
    if (kind == WAVE)
        velocity = static_cast<BYTE>(v);
    else
        data2 = static_cast<BYTE>((data2 & 0x80) | (v & 0x7F));
}

int CEvent::GetCtrlNum() const {
    switch (GetKind()) {
    case CONTROL:
        return data1;
    case RPN:
    case NRPN:
        // Two halves of seven bits, the high one first: data1 2 and data2 5 give 261, which
        // SetCtrlNum splits back into 2 and 5.
        return data1 * 128 + data2;
    default:
        return 0;
    }
}

void CEvent::SetCtrlNum(int n) {
    switch (GetKind()) {
    case CONTROL:
        data1 = static_cast<BYTE>(n);
        break;
    case RPN:
    case NRPN:
        data1 = static_cast<BYTE>((n >> 7) & 0x7F);
        data2 = static_cast<BYTE>(n & 0x7F);
        break;
    default:
        break;
    }
}

// The flag is written for RPN and NRPN alone, so a caller asking about other kinds has to preset
// it.
int CEvent::GetCtrlVal(BOOL* flag) const {
    switch (GetKind()) {
    case CONTROL:
        return data2;
    case RPN:
    case NRPN:
        if (flag) *flag = (data3 & 0x80) ? TRUE : FALSE;
        return (data3 & 0x7F) * 128 + data4;
    default:
        return 0;
    }
}

void CEvent::SetCtrlVal(int value, BOOL flag) {
    switch (GetKind()) {
    case CONTROL:
        data2 = static_cast<BYTE>(value);
        break;
    case RPN:
    case NRPN:
        // The top bit of data3 holds the flag and does not belong to the value. The value 300 with
        // the flag set gives 0x82 here and 44 in data4.
        data3 = static_cast<BYTE>(((value >> 7) & 0x7F) | (flag ? 0x80 : 0));
        data4 = static_cast<BYTE>(value & 0x7F);
        break;
    default:
        break;
    }
}

void CEvent::SetAftVal(int v) {
    if (GetKind() == CHANAFT)
        data1 = static_cast<BYTE>(v);
    else
        data2 = static_cast<BYTE>((data2 & 0x80) | v);
}

// ---- splitting ----

HRESULT CEvent::SplitAt(CEvent* out, const CXTime& split) {
    if (!out) return E_POINTER;
    if (out == this) return E_INVALIDARG;
    // The copy becomes the part before the split and this event the part after it. A side with
    // nothing in it turns EMPTY. Kinds with neither a segment nor audio are not divided: out
    // receives a full copy and the result is S_OK.
    CEvent copy(*this);
    HRESULT hr = S_OK;
    if (CShapeEvent* shape = GetShapeEvent()) {
        const CXTime& start = shape->GetStart();
        CXTime end;
        shape->GetEnd(&end);
        CXTime at(split);
        // The comparison below needs a converter; a split time without one borrows that of the
        // segment.
        if (!at.PeekConverter()) at.SetConverter(start.PeekConverter());
        // Start, end and split may be in different forms, so they are compared on one common time
        // scale.
        const LONGLONG s = start.GetRefTime(), e = end.GetRefTime(), x = at.GetRefTime();
        double v = 0.0;
        // For a segment from 100 to 200, a split at 100 leaves everything here, one at 200 moves
        // everything to out, and one at 150 cuts it in two.
        if (s == e || x <= s) {
            copy.SetKind(EMPTY);
        } else if (x >= e) {
            SetKind(EMPTY);
        } else if (!copy.GetShapeEvent()) {
            hr = E_OUTOFMEMORY;  // the copy could not take the segment
        } else if ((hr = shape->ValueAt(&v, at)) == S_OK) {
            // Brought into the form of the start, so that both lengths come out in the form the
            // segment already uses.
            at.ConvertLike(start);
            CXTime left(at);
            left -= start;
            CXTime right(end);
            right -= at;
            CShapeEvent* before = copy.GetShapeEvent();
            // Both parts get the value at the split, one as its end and the other as its start, so
            // the curve has no step there.
            before->SetEndValue(v);
            before->SetLength(&left);
            shape->SetStartValue(v);
            shape->SetLength(&right);
            // The event moves last, because the length of the first part is measured from the old
            // start.
            SetTime(at);
        } else if (SUCCEEDED(hr)) {
            // The value counts with S_OK alone; any other success code ends as a failure, with the
            // segment unchanged.
            hr = E_FAIL;
        }
    } else if (CAudEvent* audio = GetAudEvent()) {
        // Both positions go through the converter of split, so they count the same samples. Audio
        // at sample 1000 with 500 samples, split at 1200, gives k = 200: the copy keeps samples 0
        // to 200 and this event 200 to 500.
        const LONGLONG s = split.GetSamples();
        const LONGLONG t = GetTime(split.PeekConverter()).GetSamples();
        const LONGLONG n = audio->GetLength();
        if (s <= t) {
            copy.SetKind(EMPTY);
        } else if (s >= t + n) {
            SetKind(EMPTY);
        } else {
            // Both halves are cut before either is kept, so a failure loses nothing.
            const LONG k = static_cast<LONG>(s - t);
            CAudEvent* after = audio->Clone();
            CAudEvent* before = copy.GetAudEvent();
            // The copy constructor cannot report a failed clone, so the audio of the copy is
            // tested here as well.
            if (!after || !before) {
                DeleteAudEvent(after);
                hr = E_OUTOFMEMORY;
            } else if (!before->RemoveRange(k, static_cast<LONG>(n)) || !after->RemoveRange(0, k)) {
                DeleteAudEvent(after);
                // The first cut may have succeeded before the second failed, so the copy is made
                // anew from the untouched original.
                copy = *this;
                hr = E_FAIL;
            } else {
                DeleteAudEvent(audio);
                payload = after;
                SetTime(split);
            }
        }
    }
    *out = copy;
    return hr;
}

// ---- persistence ----

HRESULT CEvent::Serialize(WORD version, CPersistArchive* archive, IAudEventServices& audio) {
    if (!archive) return E_POINTER;
    // Other versions are refused before a byte is read or written.
    if (version != 0) return E_EVENT_VERSION;
    return archive->IsStoring() ? Save(archive, audio) : Load(archive, audio);
}

namespace {

// The kinds whose fields are all in the record, in their stored order: the record (time, kind,
// fields) goes as one transfer. Each has one of these layouts of its fields.
enum InlineLayout : BYTE { kNotInline, kNoteFields, kTwoBytes, kPatchFields, kOneByte, kFourBytes, kValueWord, kHairpinFields };

// Usable at compile time, which lets the table below be built without any work at start-up. A kind
// left out here goes through the payload branches of Save and Load.
constexpr InlineLayout LayoutOfKind(BYTE kind) {
    switch (CEvent::KindOf(kind)) {
    case NOTE: return kNoteFields;
    case KEYAFT:
    case CONTROL:
    case WHEEL: return kTwoBytes;
    case PATCH: return kPatchFields;
    case CHANAFT: return kOneByte;
    case RPN:
    case NRPN: return kFourBytes;
    case SYSX:
    case SYSX_BANK2: return kValueWord;
    case HAIRPIN: return kHairpinFields;
    default: return kNotInline;
    }
}

// Field bytes of each layout; -1 for the kinds that are not inline.
constexpr signed char kLayoutBytes[] = {-1, 8, 2, 4, 1, 4, 2, 5};

// Layout by kind byte, so that a run of records asks one table per record.
struct InlineLayouts {
    BYTE layout[256];
    constexpr InlineLayouts() : layout() {
        for (int k = 0; k < 256; ++k) layout[k] = LayoutOfKind(static_cast<BYTE>(k));
    }
};
constexpr InlineLayouts kInlineLayouts;

InlineLayout LayoutOf(BYTE kind) { return static_cast<InlineLayout>(kInlineLayouts.layout[kind]); }

// Low byte first, whatever the byte order of the machine: 0x1234 is written as 34 12.
void PutWord(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void PutDWord(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
WORD GetWord(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
DWORD GetDWord(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// The fields of layout L written to p, and read back.
template <InlineLayout L>
void PackFields(const CEvent& e, BYTE* p) {
    // The bytes written must add up to the layout's entry in kLayoutBytes: a note takes 1 + 1 + 4
    // + 2 = 8, a hairpin 1 + 4 = 5. UnpackFields uses the same offsets, so the two change
    // together.
    if constexpr (L == kNoteFields) {
        p[0] = e.data1;
        p[1] = e.data2;
        PutDWord(p + 2, e.duration);
        PutWord(p + 6, e.attr);
    } else if constexpr (L == kTwoBytes) {
        p[0] = e.data1;
        p[1] = e.data2;
    } else if constexpr (L == kPatchFields) {
        PutWord(p, e.attr);
        p[2] = e.data1;
        p[3] = e.data2;
    } else if constexpr (L == kOneByte) {
        p[0] = e.data1;
    } else if constexpr (L == kFourBytes) {
        p[0] = e.data1;
        p[1] = e.data2;
        p[2] = e.data3;
        p[3] = e.data4;
    } else if constexpr (L == kValueWord) {
        PutWord(p, e.value16);
    } else if constexpr (L == kHairpinFields) {
        p[0] = e.data1;
        PutDWord(p + 1, e.duration);
    }
}

// Sets just the fields of its layout, so callers clear the data area beforehand to avoid
// leftovers.
template <InlineLayout L>
void UnpackFields(CEvent& e, const BYTE* p) {
    if constexpr (L == kNoteFields) {
        e.data1 = p[0];
        e.data2 = p[1];
        e.duration = GetDWord(p + 2);
        e.attr = GetWord(p + 6);
    } else if constexpr (L == kTwoBytes) {
        e.data1 = p[0];
        e.data2 = p[1];
    } else if constexpr (L == kPatchFields) {
        e.attr = GetWord(p);
        e.data1 = p[2];
        e.data2 = p[3];
    } else if constexpr (L == kOneByte) {
        e.data1 = p[0];
    } else if constexpr (L == kFourBytes) {
        e.data1 = p[0];
        e.data2 = p[1];
        e.data3 = p[2];
        e.data4 = p[3];
    } else if constexpr (L == kValueWord) {
        e.value16 = GetWord(p);
    } else if constexpr (L == kHairpinFields) {
        e.data1 = p[0];
        e.duration = GetDWord(p + 1);
    }
}

// f.template operator()<L>() for the layout given (not kNotInline): each layout's code is its own.
template <class F>
auto WithLayout(InlineLayout layout, F&& f) {
    // The default case stands for the hairpin layout, so a new layout without its own case would
    // be handled as a hairpin.
    switch (layout) {
    case kNoteFields: return f.template operator()<kNoteFields>();
    case kTwoBytes: return f.template operator()<kTwoBytes>();
    case kPatchFields: return f.template operator()<kPatchFields>();
    case kOneByte: return f.template operator()<kOneByte>();
    case kFourBytes: return f.template operator()<kFourBytes>();
    case kValueWord: return f.template operator()<kValueWord>();
    default: return f.template operator()<kHairpinFields>();
    }
}

void UnpackInline(CEvent& e, InlineLayout layout, const BYTE* p) {
    WithLayout(layout, [&]<InlineLayout L>() { UnpackFields<L>(e, p); });
}

HRESULT SerializeAudio(CPersistArchive* archive, CEvent* event, IAudEventServices& services) {
    // Cleared first, so that the error examined at the end comes from this transfer and not from
    // an earlier one.
    services.ClearLastError();
    HRESULT hr = S_OK;
    if (archive->IsStoring()) {
        CAudEvent* audio = event->GetAudEvent();
        if (!audio) hr = E_UNEXPECTED;  // nothing that a reader could read back
        else if (!audio->Save(archive->GetStream())) hr = STG_E_WRITEFAULT;
    } else {
        CAudEvent* audio = nullptr;
        BYTE velocity = 0;
        if (services.LoadAudEvent(archive->GetStream(), &audio, &velocity)) {
            event->payload = audio;
            event->velocity = velocity;
        } else {
            // Audio that cannot be loaded is not fatal unless the engine recorded an error: the
            // event stays a WAVE without payload, and S_FALSE tells the caller.
            hr = S_FALSE;
        }
    }
    HRESULT engine = EngineErrorToHResult(services, nullptr, archive->IsStoring());
    // A recorded engine error takes precedence over the general code chosen above.
    return FAILED(engine) ? engine : hr;
}

}  // namespace

// Packs from the front and returns how many records went in. It stops at the first kind that is
// not inline, or when less than kMaxInlineRecord of room is left, even if a shorter record would
// still fit. The caller goes on from the returned index, with *used as the bytes filled.
LONG CEvent::PackInlineRecords(const CEvent* records, LONG n, BYTE* out, ULONG room, ULONG* used) {
    ULONG at = 0;
    LONG i = 0;
    // Run by run of one kind byte, each through the loop of its layout.
    while (i < n && room - at >= kMaxInlineRecord) {
        const BYTE k = records[i].kind;
        const InlineLayout layout = LayoutOf(k);
        if (layout == kNotInline) break;
        // Eight bytes of time and one of kind precede the fields, so a note takes 17 bytes and a
        // CHANAFT 10.
        const ULONG size = 9 + static_cast<ULONG>(kLayoutBytes[layout]);
        const ULONG fit = (room - at) / size;  // at least one: size is at most kMaxInlineRecord
        const LONG most = fit < static_cast<ULONG>(n - i) ? static_cast<LONG>(fit) : n - i;
        const LONG got = WithLayout(layout, [&]<InlineLayout L>() {
            BYTE* p = out + at;
            LONG j = 0;
            // The whole kind byte is compared, so a note with another low nibble starts a new run
            // although its layout is the same.
            for (; j < most && records[i + j].kind == k; ++j, p += size) {
                const CEvent& e = records[i + j];
                persistio::PutU64(p, e.OwnTime());  // no shape among these kinds: the time is the record's own
                p[8] = k;
                PackFields<L>(e, p + 9);
            }
            return j;
        });
        at += static_cast<ULONG>(got) * size;
        i += got;
    }
    *used = at;
    return i;
}

// Reads whole records and returns their number; a record cut off at the end stays unread, and
// *used tells where to go on. The target records must own no payload, since their data areas are
// cleared without release. At a damaged time *hr fails, and the records before it are still
// counted.
LONG CEvent::UnpackInlineRecords(const BYTE* p, ULONG avail, CEvent* records, LONG max, ULONG* used,
                                 LONG* controllers, HRESULT* hr, MusicalOrder* order) {
    *hr = S_OK;
    *controllers = 0;
    ULONG at = 0;
    LONG i = 0;
    // Kept while the records pass by, so that a loaded clip needs no pass of its own to learn it.
    LONGLONG last = order->last;
    bool holds = order->holds;
    // Run by run of one kind byte: one bounds check for the run, then the loop of its layout.
    while (i < max && avail - at >= 9) {
        const BYTE k = p[at + 8];
        const InlineLayout layout = LayoutOf(k);
        if (layout == kNotInline) break;
        const ULONG size = 9 + static_cast<ULONG>(kLayoutBytes[layout]);
        const ULONG whole = (avail - at) / size;
        const LONG n = whole < static_cast<ULONG>(max - i) ? static_cast<LONG>(whole) : max - i;
        // The time and kind are there but the fields are cut off, as with 12 bytes left of a
        // 17-byte note.
        if (n == 0) break;
        const LONG got = WithLayout(layout, [&]<InlineLayout L>() {
            const BYTE* from = p + at;
            CEvent* to = records + i;
            LONG j = 0;
            for (; j < n && from[8] == k; ++j, from += size) {
                const ULONGLONG time = persistio::GetU64(from);
                if (IsDamagedTime(time)) {
                    *hr = STG_E_READFAULT;
                    break;
                }
                const LONGLONG key = xtime::Fixed(time);
                // Holds while all times are musical and none is earlier than the one before; equal
                // times are allowed. Keys of 100, 100 and 90 fail at the third, and once false it
                // stays false. The state travels in order, so the check continues across several
                // calls.
                holds = holds & xtime::IsMusical(time) & (key >= last);
                last = key;
                CEvent& e = to[j];
                e.kind = k;
                // With this flag set, ConvertTimeLike demands a base for the record.
                e.flags = 1;
                e.port = 0;
                e.StoreOwnTime(time);
                e.ClearData();
                UnpackFields<L>(e, from + 9);
            }
            return j;
        });
        // One test is enough for the run, because its records share the kind byte.
        if (IsControllerKind(k)) *controllers += got;
        at += static_cast<ULONG>(got) * size;
        i += got;
        if (FAILED(*hr)) break;
    }
    order->last = last;
    order->holds = holds;
    *used = at;
    return i;
}

HRESULT CEvent::Save(CPersistArchive* archive, IAudEventServices& audio) {
    BYTE record[kMaxInlineRecord];
    ULONG used = 0;
    // A result of 1 means that the whole event is in the buffer and goes out in one transfer; 0
    // means that the kind needs the payload path below.
    if (PackInlineRecords(this, 1, record, sizeof record, &used) == 1) {
        HRESULT hr = archive->SerializeBytes(used, record);
        return FAILED(hr) ? hr : S_OK;
    }
    ULONGLONG time = GetRawTime();
    HRESULT hr = archive->SerializeInt64(&time);
    if (SUCCEEDED(hr)) hr = archive->SerializeBytes(1, &kind);
    if (FAILED(hr)) return hr;
    switch (GetKind()) {
    case SYSXDATA: {
        BYTE* block = static_cast<BYTE*>(payload);
        // The count includes the length byte: a message of three bytes writes 4. No message writes
        // 1 and nothing after it, which Load takes as empty.
        DWORD m = block ? static_cast<DWORD>(block[0]) + 1 : 1;
        hr = archive->SerializeDWord(&m);
        if (SUCCEEDED(hr) && m > 1) hr = archive->SerializeBytes(m, block);
        break;
    }
    case TEXT:
    case LYRIC:
    case MCI:
    case EXPRESSION:
        hr = archive->SerializeString(static_cast<CString*>(payload));
        break;
    case CHORD:
        if (CChordDiagram* chord = GetChordDiagram()) {
            hr = chord->Serialize(0, archive);
        } else {
            // The diagram could not be made: write the default one, which a reader expects.
            CChordDiagram* fallback = CChordDiagram::Create();
            hr = fallback ? fallback->Serialize(0, archive) : E_OUTOFMEMORY;
            delete fallback;
        }
        break;
    case SHAPE:
        if (CShapeEvent* shape = GetShapeEvent()) {
            hr = shape->Serialize(0, archive);
        } else {
            // Load expects a segment after this kind, so a default one at the event's time is
            // written in place of the absent one.
            CShapeEvent* fallback = CShapeEvent::Create(nullptr);
            if (fallback) fallback->SetStartRaw(time);
            hr = fallback ? fallback->Serialize(0, archive) : E_OUTOFMEMORY;
            CShapeEvent::SafeDelete(fallback);
        }
        break;
    case SMF_META: {
        DWORD length = metaBytes ? metaLength : 0;
        hr = archive->SerializeDWord(&length);
        if (SUCCEEDED(hr) && length) hr = archive->SerializeBytes(length, metaBytes);
        break;
    }
    case WAVE:
        return SerializeAudio(archive, this, audio);
    default:
        break;
    }
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CEvent::Load(CPersistArchive* archive, IAudEventServices& audio) {
    // Both paths of Save begin with eight bytes of time and one of kind, so one read serves them
    // both.
    BYTE header[9];
    HRESULT hr = archive->SerializeBytes(9, header);
    if (FAILED(hr)) return hr;
    const ULONGLONG time = persistio::GetU64(header);
    const BYTE k = header[8];
    if (IsDamagedTime(time)) return STG_E_READFAULT;
    if (const InlineLayout layout = LayoutOf(k); layout != kNotInline) {
        // Eight bytes is the largest entry in kLayoutBytes.
        BYTE record[8];
        const int fields = kLayoutBytes[layout];
        hr = archive->SerializeBytes(static_cast<DWORD>(fields), record);
        if (FAILED(hr)) return hr;
        // Everything is in the record: this one is filled in place once it was read whole.
        ReleasePayload();
        kind = k;
        StoreOwnTime(time);
        ClearData();
        UnpackInline(*this, layout, record);
        return S_OK;
    }
    // Read into a fresh record; this one changes only when the whole record was read.
    CEvent loaded;
    loaded.kind = k;
    loaded.StoreOwnTime(time);
    switch (KindOf(k)) {
    case SYSXDATA: {
        DWORD m = 0;
        hr = archive->SerializeDWord(&m);
        if (FAILED(hr) || m <= 1) break;
        // The block is the length byte and that many message bytes: at most 256.
        if (m > 256) return STG_E_READFAULT;
        hr = archive->CheckRemaining(m, 1);
        if (FAILED(hr)) return hr;
        // One byte of room for the closing 0xF7 that a message without one gains.
        BYTE* block = new (std::nothrow) BYTE[m + 1];
        if (!block) return E_OUTOFMEMORY;
        // Attached before reading, so that the temporary record owns the block and releases it on
        // every early return.
        loaded.payload = block;
        hr = archive->SerializeBytes(m, block);
        if (FAILED(hr)) break;
        // The length is stored twice and both must agree, as later readers go by the first byte of
        // the block: a count of 4 needs a 3 there.
        if (static_cast<DWORD>(block[0]) + 1 != m) return STG_E_READFAULT;
        if (block[m - 1] != 0xF7) block[m] = 0xF7;
        break;
    }
    case TEXT:
    case LYRIC:
    case MCI:
    case EXPRESSION: {
        CString* text = new (std::nothrow) CString;
        if (!text) return E_OUTOFMEMORY;
        loaded.payload = text;
        hr = archive->SerializeString(text);
        // An empty text is kept as no text, as everywhere else.
        if (SUCCEEDED(hr) && text->IsEmpty()) loaded.DeletePayload();
        break;
    }
    case CHORD: {
        CChordDiagram* chord = CChordDiagram::Create();
        if (!chord) return E_OUTOFMEMORY;
        loaded.payload = chord;
        hr = chord->Serialize(0, archive);
        break;
    }
    case SHAPE: {
        // The segment has no converter until SetTimeConverter supplies one.
        CShapeEvent* shape = CShapeEvent::Create(nullptr);
        if (!shape) return E_OUTOFMEMORY;
        loaded.payload = shape;
        hr = shape->Serialize(0, archive);
        break;
    }
    case SMF_META: {
        DWORD length = 0;
        hr = archive->SerializeDWord(&length);
        if (FAILED(hr) || length == 0) break;
        // Other code treats this length as a signed number, which ends here.
        if (length > 0x7FFFFFFF) return STG_E_READFAULT;
        // Asked before allocating, so that a damaged length cannot demand up to 2 GB for data the
        // archive does not have.
        hr = archive->CheckRemaining(length, 1);
        if (FAILED(hr)) return hr;
        BYTE* bytes = new (std::nothrow) BYTE[length];
        if (!bytes) return E_OUTOFMEMORY;
        loaded.metaBytes = bytes;
        hr = archive->SerializeBytes(length, bytes);
        // The length is set after a complete read, so it never describes bytes that did not
        // arrive.
        if (SUCCEEDED(hr)) loaded.metaLength = length;
        break;
    }
    case WAVE:
        hr = SerializeAudio(archive, &loaded, audio);
        break;
    default:
        break;  // a kind this build does not know keeps its time and kind
    }
    if (FAILED(hr)) return hr;
    TakeFrom(loaded);
    // May be S_FALSE: the event was taken over, but its audio could not be loaded.
    return hr;
}

// Moves the payload instead of cloning it, so nothing can fail here. The flags and port of this
// event stay as they are.
void CEvent::TakeFrom(CEvent& loaded) {
    ReleasePayload();
    kind = loaded.kind;
    std::memcpy(rawTime, loaded.rawTime, sizeof rawTime);
    dataWord = loaded.dataWord;
    payload = loaded.payload;
    // The payload now has a new owner; emptied, the temporary record does not delete it when it
    // goes out of scope.
    loaded.kind = EMPTY;
    loaded.ClearData();
}
