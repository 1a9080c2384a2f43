/*
 * Turns the inspector's settings into a length-prefixed byte block and parses such a block back.
 * The writer appends the newest form in a fixed field order and patches the length in last. The
 * reader walks the same order, letting the version decide how far to go, and checks fields as it
 * meets them. It fills a local state and hands that over at the end, so a refusal midway changes
 * nothing for the caller.
 */
#include "app/views/console/MixerInspectorState.h"

#include <cstring>

#include "app/views/console/MixerStateBytes.h"

namespace {

using namespace mixerstate;

// A record the meters take: the sanitised form changes nothing and the class is the expected one.
bool Valid(const MixerMeterRecord& r, int32_t stripClass) {
    // The comparison is bytewise over the whole record, so a single field the sanitiser would
    // alter refuses it.
    const MixerMeterRecord s = CMixerManager::SanitisedMeterRecord(r);
    return r.stripClass == stripClass && std::memcmp(&s, &r, sizeof r) == 0;
}

// The console state's tag, its length (counting itself) and its section, taken whole.
bool ConsoleState(SectionReader& r, const BYTE* base, std::vector<BYTE>* out) {
    // The position is used as an offset into base, so base must be the start of the bytes r walks.
    const size_t at = r.Position();
    GUID tag{};
    uint32_t length = 0;
    // The length is tested against 4 before 4 is taken off, as the unsigned subtraction would
    // otherwise wrap round to a huge size.
    if (!r.Guid(&tag) || tag != CMixerManager::kStateTag || !r.U32(&length) || length < 4 || length - 4 > r.Remaining())
        return false;
    // Sixteen bytes of tag plus the length: a length of 4 means an empty section and copies 20
    // bytes.
    out->assign(base + at, base + at + 16 + length);
    return r.Skip(length - 4);
}

bool Defaults(SectionReader& r, const BYTE* base, MixerManagerDefaults* d) {
    if (!ConsoleState(r, base, &d->console)) return false;
    for (int32_t& w : d->widths)
        if (!r.I32(&w) || w < 0 || w > 2) return false;
    const int32_t classes[4] = {1, 1, 2, 3};
    for (size_t i = 0; i < 4; ++i)
        if (!r.Record(&d->meters[i]) || !Valid(d->meters[i], classes[i])) return false;
    return true;
}

}  // namespace

void WriteInspectorState(const MixerInspectorState& state, std::vector<BYTE>* out) {
    if (!out) return;
    std::vector<BYTE>& b = *out;
    const size_t start = b.size();
    // Holds the length's place until the size is known; start is kept because *out may already
    // hold other bytes.
    AppendU32(b, 0);
    AppendU32(b, uint32_t(MixerInspectorState::kVersion));
    AppendU32(b, uint32_t(state.locked));
    AppendU32(b, uint32_t(state.target));
    AppendU32(b, uint32_t(state.widthMode));
    const MixerManagerDefaults& d = state.defaults;
    if (d.console.empty()) {
        // No console state to hand: an empty section of the console's tag.
        AppendGuid(b, CMixerManager::kStateTag);
        AppendU32(b, 4);
    } else {
        b.insert(b.end(), d.console.begin(), d.console.end());
    }
    for (int32_t w : d.widths) AppendU32(b, uint32_t(w));
    for (const MixerMeterRecord& r : d.meters) PutRecord(b, r);
    PutRecord(b, state.busMeter);
    PutRecord(b, state.outMeter);
    AppendU32(b, uint32_t(state.pane.size()));
    b.insert(b.end(), state.pane.begin(), state.pane.end());
    AppendU32(b, uint32_t(state.manager.size()));
    b.insert(b.end(), state.manager.begin(), state.manager.end());
    AppendU32(b, uint32_t(state.outputIndex));
    // The length leaves out its own four bytes, hence the 4 taken off.
    PatchU32(b, start, uint32_t(b.size() - start - 4));
}

HRESULT ReadInspectorState(const BYTE* data, size_t size, MixerInspectorState* state, size_t* used) {
    if (!state || (!data && size)) return E_POINTER;
    SectionReader outer(data, size);
    int32_t length = 0;
    // Read as signed, so a length with the top bit set is negative and fails the test against 8.
    if (!outer.I32(&length) || length < 8 || size_t(length) > outer.Remaining()) return E_FAIL;
    // This reader ends where the block ends, so bytes following it in data are never taken for
    // fields.
    SectionReader r(data + 4, size_t(length));
    MixerInspectorState s;
    s.version = 0;
    // A length of exactly 8 skips this read and leaves version 0, so the version tests below fail
    // and later fields keep their defaults.
    if (length > 8 && (!r.I32(&s.version) || s.version < 1 || s.version > MixerInspectorState::kVersion)) return E_FAIL;
    if (!r.I32(&s.locked) || !r.I32(&s.target) || (s.locked != 0 && s.locked != 1)) return E_FAIL;
    if (s.version >= 2 && (!r.I32(&s.widthMode) || s.widthMode < 0 || s.widthMode > 2 ||
                           !Defaults(r, data + 4, &s.defaults)))
        return E_FAIL;
    if (s.version >= 3) {
        if (!r.Record(&s.busMeter) || !r.Record(&s.outMeter) || !Valid(s.busMeter, 2) || !Valid(s.outMeter, 3))
            return E_FAIL;
        if (!r.Bytes(&s.pane) || s.pane.size() != MixerInspectorState::kPaneBytes) return E_FAIL;
    }
    if (s.version >= 4) {
        if (!r.Bytes(&s.manager)) return E_FAIL;
        // Inside its length: a console state and nothing else, or nothing (no console to save).
        SectionReader console(s.manager.data(), s.manager.size());
        std::vector<BYTE> whole;
        if (!s.manager.empty() && (!ConsoleState(console, s.manager.data(), &whole) || console.Remaining() != 0)) return E_FAIL;
    }
    if (s.version >= 5 && (!r.I32(&s.outputIndex) || s.outputIndex < 0 || s.outputIndex > MixerInspectorState::kMaxOutputIndex))
        return E_FAIL;
    // Words the block holds past its fields belong to no version this reads.
    if (r.Remaining() != 0) return E_FAIL;
    *state = std::move(s);
    if (used) *used = 4 + size_t(length);
    return S_OK;
}
