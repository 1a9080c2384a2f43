/*
 * Packs plug-in descriptions and drag records into fixed byte layouts, and checks them on the way
 * back before the caller's structure is touched. A chain is registered to get a token, the token
 * travels inside the record, and Lookup turns it back into a pointer. The table holds plain
 * pointers and owns nothing, so a chain must be forgotten before it is destroyed. The remaining
 * functions convert and compare text and reset a surface entry.
 */
#include "app/views/strips/FxBinRecords.h"

#include <cstring>
#include <map>
#include <random>

#include "platform/win/Text.h"

namespace {

// Built from single bytes, so neither the buffer's alignment nor the machine's byte order matters:
// 04 00 00 00 reads as 4.
DWORD FxRecReadDword(const BYTE* at) {
    return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24;
}

void FxRecWriteDword(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}

void FxRecWriteGuid(BYTE* at, const GUID& g) {
    FxRecWriteDword(at, g.Data1);
    at[4] = BYTE(g.Data2);
    at[5] = BYTE(g.Data2 >> 8);
    at[6] = BYTE(g.Data3);
    at[7] = BYTE(g.Data3 >> 8);
    std::memcpy(at + 8, g.Data4, 8);
}

GUID FxRecReadGuid(const BYTE* at) {
    GUID g{};
    g.Data1 = FxRecReadDword(at);
    g.Data2 = WORD(at[4] | at[5] << 8);
    g.Data3 = WORD(at[6] | at[7] << 8);
    std::memcpy(g.Data4, at + 8, 8);
    return g;
}

std::map<DWORD, void*>& FxRecChains() {
    static std::map<DWORD, void*> chains;
    return chains;
}

}  // namespace

void PlugInInfo::Write(BYTE* out) const {
    std::memset(out, 0, kPlugInInfoBytes);
    FxRecWriteDword(out, version);
    FxRecWriteGuid(out + 4, clsid);
    // At most 127 bytes are copied from offset 20, which leaves offset 147 for the terminator even
    // when the name fills its array.
    std::memcpy(out + 20, name, kPlugInNameBytes - 1);
    out[147] = 0;
    FxRecWriteDword(out + 148, state1);
    FxRecWriteDword(out + 152, state2);
    FxRecWriteDword(out + 156, bypassed);
    FxRecWriteGuid(out + 160, instanceId);
    FxRecWriteDword(out + 176, isPlaceholder);
    FxRecWriteDword(out + 180, isSoftSynth);
    FxRecWriteDword(out + 184, wantsHost);
}

BOOL PlugInInfo::Read(const BYTE* in, DWORD size, PlugInInfo* out) {
    if (!in || !out || size != kPlugInInfoBytes) return FALSE;
    if (FxRecReadDword(in) != kPlugInInfoVersion) return FALSE;
    // A terminator must lie within the 128 name bytes, or string use of the copied name would run
    // past the array.
    if (!std::memchr(in + 20, 0, kPlugInNameBytes)) return FALSE;
    PlugInInfo r;
    r.version = kPlugInInfoVersion;
    r.clsid = FxRecReadGuid(in + 4);
    std::memcpy(r.name, in + 20, kPlugInNameBytes);
    r.state1 = FxRecReadDword(in + 148);
    r.state2 = FxRecReadDword(in + 152);
    r.bypassed = FxRecReadDword(in + 156);
    r.instanceId = FxRecReadGuid(in + 160);
    r.isPlaceholder = FxRecReadDword(in + 176);
    r.isSoftSynth = FxRecReadDword(in + 180);
    r.wantsHost = FxRecReadDword(in + 184);
    *out = r;
    return TRUE;
}

void PlugInDragData::Write(BYTE* out) const {
    std::memset(out, 0, kPlugInDragBytes);
    FxRecWriteDword(out, isMidi);
    FxRecWriteDword(out + 4, chainToken);
    FxRecWriteDword(out + 8, DWORD(sourceIndex));
    // The description fills offsets 12 to 199, which puts the last flag at 200 and the record's
    // end at 204.
    info.Write(out + 12);
    FxRecWriteDword(out + 200, sourceIsSurround);
}

BOOL PlugInDragData::Read(const BYTE* in, SIZE_T size, PlugInDragData* out) {
    if (!in || !out || size != kPlugInDragBytes) return FALSE;
    PlugInDragData r;
    r.isMidi = FxRecReadDword(in);
    r.chainToken = FxRecReadDword(in + 4);
    r.sourceIndex = LONG(FxRecReadDword(in + 8));
    r.sourceIsSurround = FxRecReadDword(in + 200);
    // An index stored as FFFFFFFF turns into -1 and is refused here; token 0 is refused because
    // Register never hands it out.
    if (r.isMidi > 1 || r.sourceIsSurround > 1 || r.sourceIndex < 0 || r.chainToken == 0) return FALSE;
    if (!PlugInInfo::Read(in + 12, kPlugInInfoBytes, &r.info)) return FALSE;
    *out = r;
    return TRUE;
}

namespace fxdrag {

DWORD Register(void* chain) {
    // A chain registered before gets its existing token back, so records already written for it
    // still find it.
    for (const auto& [token, c] : FxRecChains())
        if (c == chain) return token;
    static std::mt19937 draw{std::random_device{}()};
    DWORD token = 0;
    while (token == 0 || FxRecChains().count(token)) token = DWORD(draw());
    FxRecChains()[token] = chain;
    return token;
}

void Forget(void* chain) {
    // erase returns the following entry, which keeps the iterator valid after a removal.
    for (auto it = FxRecChains().begin(); it != FxRecChains().end();)
        it = it->second == chain ? FxRecChains().erase(it) : std::next(it);
}

void* Lookup(DWORD token) {
    const auto found = FxRecChains().find(token);
    return token == 0 || found == FxRecChains().end() ? nullptr : found->second;
}

void WriteProcess(BYTE* out, DWORD processId) { FxRecWriteDword(out, processId); }

BOOL IsProcess(const BYTE* in, SIZE_T size, DWORD processId) {
    return in && size == 4 && FxRecReadDword(in) == processId;
}

}  // namespace fxdrag

int AnsiToWideBounded(WCHAR* destination, const char* source, int n) {
    if (!destination || n <= 0) return 0;
    // The length -1 includes the terminator: "abc" answers 4 when n is 4 or more, and 0 when n is
    // 3.
    const int written = source ? MultiByteToWideChar(CP_ACP, 0, source, -1, destination, n) : 0;
    destination[n - 1] = 0;
    return written;
}

SurfaceEntry* InitSurfaceEntry(SurfaceEntry* entry) {
    if (!entry) return entry;
    entry->kind = 0;
    entry->id = GUID_NULL;
    entry->words[0] = entry->words[1] = entry->words[2] = 0;
    entry->name.Empty();
    return entry;
}

BOOL StringsDiffer(const CString& first, const CString& second) { return first.Compare(second.GetString()) != 0; }
