/*
 * Keeps one process-wide copy of the options behind a mutex, filled by the first load and refilled
 * by a reload. Callers get a reference to that shared copy, so a reload shows through references
 * already held. The remaining functions keep no state: they recognise reset messages, build bag
 * names and encode lengths.
 */
#include "projectfiles/MidiFileOptions.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "model/SeqEngineSettings.h"
#include "platform/win/Text.h"
#include "projectfiles/SmfWriteStream.h"
#include "seqengine/SysxBank.h"

namespace {

std::mutex g_lock;
BOOL g_loaded = FALSE;
MidiFileOptions g_options;

struct ResetMessage {
    LPCWSTR name;
    std::vector<BYTE> bytes;
};

const ResetMessage kResets[] = {
    {u"Turn General MIDI System On", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
    {u"GS Reset", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
    {u"XG Reset", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},
    {u"System Mode Set", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x00, 0x01, 0xF7}},
};

}  // namespace

namespace {

// Called with g_lock held.
const MidiFileOptions& ReadOptions() {
    MidiFileOptions o;
    o.rolandStyleLyrics = GetSeqOptionInt(u"RolandStyleLyrics", 1) != 0;
    o.generalMidiSmfs = GetSeqOptionInt(u"GeneralMidiSMFs", 1) != 0;
    o.useSysxBanksInSetup = GetSeqOptionInt(u"UseSysxBanksInSetup", 1) != 0;
    o.bankSysxInSameBeat = GetSeqOptionInt(u"BankSysxInSameBeat", 0) != 0;
    // The Japanese interface defaults this to 1; the language setting is not read here yet.
    o.forceGmSystem = GetSeqOptionInt(u"ForceGMSystem", 0) != 0;
    o.useCableMetaEvents = GetSeqOptionInt(u"UseCableMetaEvents", 0) != 0;
    // The stored number is one-based: 4 gives 3, while 0 and 300 are held to 0 and 255.
    o.lyricTrack = std::clamp(GetSeqOptionInt(u"LyricTrack", 4) - 1, 0, 255);
    g_options = o;
    g_loaded = TRUE;
    return g_options;
}

}  // namespace

const MidiFileOptions& LoadMidiFileOptions() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_loaded ? g_options : ReadOptions();
}

const MidiFileOptions& ReloadMidiFileOptions() {
    std::lock_guard<std::mutex> hold(g_lock);
    return ReadOptions();
}

BOOL GetUseCableMetaEvents() {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_loaded) return g_options.useCableMetaEvents;
    }
    // Before the first load only this one setting is read, and the shared copy stays unfilled.
    return GetSeqOptionInt(u"UseCableMetaEvents", 0) != 0;
}

void SetUseCableMetaEvents(BOOL on) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // This does not mark the options as loaded, so a later first load still reads them all,
        // including the value stored below.
        g_options.useCableMetaEvents = on ? TRUE : FALSE;
    }
    SetSeqOptionInt(u"UseCableMetaEvents", on ? 1 : 0);
}

BOOL IdentifyResetSysx(const BYTE* bytes, size_t n, LPCWSTR* name) {
    for (const ResetMessage& r : kResets) {
        // Length and content must both match, so a bank holding a reset followed by more data is
        // not recognised. *name is left alone when nothing matches.
        if (n == r.bytes.size() && bytes && std::memcmp(bytes, r.bytes.data(), n) == 0) {
            if (name) *name = r.name;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL IdentifyResetSysx(CSysxBank* bank, BOOL rename) {
    if (!bank) return FALSE;
    LPCWSTR name = nullptr;
    if (!IdentifyResetSysx(bank->GetData(), bank->GetLength(), &name)) return FALSE;
    if (rename) bank->SetName(name);
    return TRUE;
}

void FormatUnhandledEventsBagName(WCHAR* out, size_t capacity, LONG index) {
    swprintf_s(out, capacity, u"%s_%d", u"UnhandledMIDIEvents", index);
}

void AppendVarLen(std::vector<BYTE>* out, LONG value) {
    // Seven bits go into each byte, so a 31-bit value needs up to five; 200 becomes 0x81 0x48.
    BYTE b[5];
    out->insert(out->end(), b, b + EncodeVarLen(value, b));
}
