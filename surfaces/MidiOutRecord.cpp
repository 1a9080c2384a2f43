#include "surfaces/MidiOutRecord.h"

#include <algorithm>
#include <cstring>

#include "foundation/persist/StreamIO.h"
#include "platform/mfc/File.h"

namespace {

struct Out {
    std::vector<BYTE> bytes;
    void Put(const void* p, size_t n) {
        const BYTE* b = static_cast<const BYTE*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    void U16(WORD v) { BYTE b[2] = {BYTE(v), BYTE(v >> 8)}; Put(b, 2); }
    void U32(DWORD v) { BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; Put(b, 4); }
    void F32(float v) {
        DWORD u = 0;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void F64(double v) {
        unsigned long long u = 0;
        std::memcpy(&u, &v, 8);
        U32(DWORD(u));
        U32(DWORD(u >> 32));
    }
    void Guid(const GUID& g) {
        U32(g.Data1);
        U16(g.Data2);
        U16(g.Data3);
        Put(g.Data4, 8);
    }
    void Bytes(const std::vector<BYTE>& v) {
        U32(DWORD(v.size()));
        Put(v.data(), v.size());
    }
};

struct In {
    CFile* file;
    bool ok = true;
    bool Get(void* p, UINT n) {
        if (ok && n && file->Read(p, n) != n) ok = false;
        return ok;
    }
    WORD U16() {
        BYTE b[2] = {};
        Get(b, 2);
        return WORD(b[0] | b[1] << 8);
    }
    DWORD U32() {
        BYTE b[4] = {};
        Get(b, 4);
        return DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    }
    double F64() {
        const unsigned long long lo = U32(), hi = U32();
        const unsigned long long u = lo | hi << 32;
        double v = 0.0;
        std::memcpy(&v, &u, 8);
        return v;
    }
    float F32() {
        const DWORD u = U32();
        float v = 0.0f;
        std::memcpy(&v, &u, 4);
        return v;
    }
    GUID Guid() {
        GUID g{};
        g.Data1 = U32();
        g.Data2 = U16();
        g.Data3 = U16();
        Get(g.Data4, 8);
        return g;
    }
    // n bytes read in pieces, so that a count that reaches past the file's end ends the record
    // at the end rather than asking for all it says first (some streams cannot tell their length).
    void Counted(std::vector<BYTE>* v, ULONGLONG n) {
        v->clear();
        constexpr ULONGLONG kPiece = 64 * 1024;
        while (ok && v->size() < n) {
            const size_t at = v->size();
            const size_t piece = size_t(std::min<ULONGLONG>(kPiece, n - at));
            v->resize(at + piece);
            Get(v->data() + at, UINT(piece));
        }
    }
    void Bytes(std::vector<BYTE>* v) {
        const DWORD n = U32();
        Counted(v, n);
    }
    void Text(std::u16string* s) {
        const DWORD n = U32();
        std::vector<BYTE> raw;
        Counted(&raw, ULONGLONG(n) * 2);
        if (!ok || !s) return;
        s->resize(n);
        for (DWORD i = 0; i < n; ++i) (*s)[i] = char16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    }
};

}  // namespace

namespace {

void PutConnection(Out& o, const MidiOutRecord& r) {
    o.U32(r.msgType);
    o.U16(r.controller);
    o.U16(r.nrpn);
    o.U16(r.rpn);
    o.Bytes(r.prefix);
    o.Bytes(r.suffix);
    o.U16(r.channel);
    o.U16(r.port);
    o.U16(r.note);
    o.U32(r.inactive);
    o.F64(r.lastValue);
    o.U32(r.curve);
    o.U32(DWORD(r.dbMin));
    o.U32(DWORD(r.dbMax));
    o.U32(DWORD(r.toggleValue));
    o.F64(r.edgeMargin);
    o.U32(DWORD(r.name.size()));
    for (char16_t c : r.name) o.U16(WORD(c));
    o.Guid(r.connectionType);
    o.Guid(r.container);
    o.U32(DWORD(r.containerNumber));
    o.Guid(r.object);
    o.Guid(r.category);
    o.Guid(r.categoryClass);
    o.Guid(r.parameterType);
    o.U32(r.parameterNumber);
    o.U32(0);  // the second name, never written
    o.F64(r.neutral);
}

void GetConnection(In& in, MidiOutRecord* r) {
    r->msgType = in.U32();
    r->controller = in.U16();
    r->nrpn = in.U16();
    r->rpn = in.U16();
    in.Bytes(&r->prefix);
    in.Bytes(&r->suffix);
    r->channel = in.U16();
    r->port = in.U16();
    r->note = in.U16();
    r->inactive = in.U32();
    r->lastValue = in.F64();
    r->curve = in.U32();
    r->dbMin = LONG(in.U32());
    r->dbMax = LONG(in.U32());
    r->toggleValue = LONG(in.U32());
    r->edgeMargin = in.F64();
    in.Text(&r->name);
    r->connectionType = in.Guid();
    r->container = in.Guid();
    r->containerNumber = LONG(in.U32());
    r->object = in.Guid();
    r->category = in.Guid();
    r->categoryClass = in.Guid();
    r->parameterType = in.Guid();
    r->parameterNumber = in.U32();
    in.Text(nullptr);
    r->neutral = in.F64();
}

}  // namespace

std::vector<BYTE> MidiConnectionRecordBytes(const MidiOutRecord& r) {
    Out o;
    PutConnection(o, r);
    return std::move(o.bytes);
}

BOOL ReadMidiConnectionRecord(CFile* file, MidiOutRecord* r) {
    if (!file || !r) return FALSE;
    In in{file};
    GetConnection(in, r);
    return in.ok ? TRUE : FALSE;
}

std::vector<BYTE> MidiOutRecordBytes(const MidiOutRecord& r) {
    Out o;
    PutConnection(o, r);
    o.F64(r.reserved);
    o.U32(r.punched);
    o.U32(DWORD(r.tickOffset));
    o.U32(r.builtIn);
    return std::move(o.bytes);
}

BOOL ReadMidiOutRecord(CFile* file, MidiOutRecord* r) {
    if (!file || !r) return FALSE;
    In in{file};
    GetConnection(in, r);
    r->reserved = in.F64();
    r->punched = in.U32();
    r->tickOffset = LONG(in.U32());
    r->builtIn = in.U32();
    return in.ok ? TRUE : FALSE;
}

namespace {

constexpr ULONGLONG kMapEntryBytes = 6;

void PutMap(Out& o, const std::vector<std::pair<WORD, float>>& map) {
    o.U32(DWORD(map.size()));
    for (const auto& [key, value] : map) {
        o.U16(key);
        o.F32(value);
    }
}

void GetMap(In& in, CFile* file, std::vector<std::pair<WORD, float>>* map) {
    map->clear();
    const DWORD n = in.U32();
    if (!in.ok) return;
    if (ULONGLONG(n) * kMapEntryBytes > persistio::FileBytesLeft(file)) {
        in.ok = false;
        return;
    }
    map->reserve(n);
    for (DWORD i = 0; i < n && in.ok; ++i) {
        const WORD key = in.U16();
        const float value = in.F32();
        if (in.ok) map->emplace_back(key, value);
    }
}

}  // namespace

std::vector<BYTE> MidiInRecordBytes(const MidiInRecord& r) {
    Out o;
    PutConnection(o, r.connection);
    o.U32(r.registered);
    o.U32(r.mode);
    o.U32(r.omni);
    o.U32(r.transient);
    o.F64(r.reserved);
    PutMap(o, r.steps);
    PutMap(o, r.scales);
    return std::move(o.bytes);
}

BOOL ReadMidiInRecord(CFile* file, MidiInRecord* r) {
    if (!file || !r) return FALSE;
    In in{file};
    GetConnection(in, &r->connection);
    r->registered = in.U32();
    r->mode = in.U32();
    r->omni = in.U32();
    r->transient = in.U32();
    r->reserved = in.F64();
    GetMap(in, file, &r->steps);
    GetMap(in, file, &r->scales);
    return in.ok ? TRUE : FALSE;
}
