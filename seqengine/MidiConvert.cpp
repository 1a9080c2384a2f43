/*
 * Converts between patch events that carry a bank and the separate MIDI messages that express one,
 * folds parameter-number controllers into single events, and maps 0..127 volumes to gains.
 * PatchMessages is the one place that lays out bank and program messages; sending, expanding and
 * inserting a patch go through it, and MergeBankIntoPatch does the reverse on an event list.
 * TranslateController works from an RpnState that the caller keeps between calls, so controllers
 * must be fed to it in the order they were played.
 */
#include "seqengine/MidiConvert.h"

#include <cmath>

#include "foundation/props/FaderTaper.h"
#include "model/Event.h"
#include "model/SeqEngineSettings.h"
#include "seqengine/MidiOutDev.h"

namespace {

// The status goes in the low byte and the data above it: Pack(0xB0, 32, 5) is 0x0520B0.
DWORD Pack(int status, int d1, int d2) {
    return static_cast<DWORD>(status & 0xFF) | static_cast<DWORD>(d1 & 0xFF) << 8 | static_cast<DWORD>(d2 & 0xFF) << 16;
}


}  // namespace

// Returns how many messages were written, at most three: two for the bank and one for the program.
// A bank of -1 means no bank, and a patch number of 255 means no program change.
int PatchMessages(const CEvent& patch, int channel, DWORD out[3]) {
    const int control = 0xB0 | (channel & 0x0F);
    const int program = 0xC0 | (channel & 0x0F);
    const int bank = GetPatchBank(patch);
    int n = 0;
    if (bank != -1) {
        switch (GetPatchBankMethod(patch)) {
            case kBankMethodMsbLsb:
                // A bank beyond 14 bits drops the whole patch, program change included.
                if (bank < 0 || bank > 16383) return 0;
                // Bank 1000 goes out as MSB 7 and LSB 104, since 7 * 128 + 104 = 1000.
                out[n++] = Pack(control, 0, bank >> 7);
                out[n++] = Pack(control, 32, bank & 127);
                break;
            case kBankMethodMsbOnly: out[n++] = Pack(control, 0, bank & 127); break;
            // A bank above 127 is taken as a 14-bit number and its upper seven bits are used: 640
            // sends 5, and so does 5.
            case kBankMethodLsbOnly: out[n++] = Pack(control, 32, bank > 127 ? (bank >> 7) & 127 : bank & 127); break;
            // The bank is itself a program change from 100 up: bank 3 sends program 103, and banks
            // from 27 up all send 127.
            case kBankMethodPatch: out[n++] = Pack(program, bank + 100 < 127 ? bank + 100 : 127, 0); break;
            default: return 0;
        }
    }
    if (GetPatchNumber(patch) != 255) out[n++] = Pack(program, GetPatchNumber(patch) & 127, 0);
    return n;
}

void SendPatchToOutput(const CEvent& patch, int channel, CMidiOutDev* dev) {
    // A negative channel means the patch's own.
    if (!dev) return;
    DWORD messages[3];
    const int n = PatchMessages(patch, channel < 0 ? patch.GetChannel() : channel, messages);
    for (int i = 0; i < n; ++i) dev->SendShortMsg(messages[i]);
}

int ExpandPatchEvent(const CEvent& patch, CEvent out[3]) {
    DWORD messages[3];
    const int n = PatchMessages(patch, patch.GetChannel(), messages);
    for (int i = 0; i < n; ++i) {
        const int status = messages[i] & 0xFF;
        const int d1 = (messages[i] >> 8) & 0xFF;
        const int d2 = (messages[i] >> 16) & 0xFF;
        if ((status & 0xF0) == 0xB0) {
            out[i] = CEvent(static_cast<BYTE>(status), d1, d2);
        } else {
            // A plain program change: no bank of its own.
            out[i] = CEvent(static_cast<BYTE>(status), -1, d1);
        }
        // The expanded events share one time, so their order in the array is what keeps the bank
        // ahead of the program change.
        out[i].SetRawTime(patch.GetRawTime());
        out[i].port = patch.port;
    }
    return n;
}

// Inserts the messages at consecutive positions from index; the caller picks an index that suits
// the times. A patch that yields no messages still returns TRUE, and after a failed insert the
// events already inserted stay in the list.
BOOL InsertPatchWithBank(int method, int bank, int patch, int channel, IMidiEventList* list, LONG time, int index,
                         LONG spacing) {
    if (!list) return FALSE;
    CEvent source(static_cast<BYTE>(0xC0 | (channel & 0x0F)));
    SetPatchFields(source, patch < 0 ? 255 : patch, method, bank);
    DWORD messages[3];
    const int n = PatchMessages(source, channel, messages);
    LONG t = time;
    if (bank != -1) {
        // Starts early so that the bank precedes the program: with MSB and LSB, time 100 and
        // spacing 10, the events fall at 80, 90 and 100. The other methods start one tick early
        // whatever the spacing. A start before 0 is moved to 0.
        const LONG back = method == kBankMethodMsbLsb ? 2 * spacing : 1;
        t = time - back > 0 ? time - back : 0;
    }
    for (int i = 0; i < n; ++i) {
        const int status = messages[i] & 0xFF;
        const int d1 = (messages[i] >> 8) & 0xFF;
        CEvent e = (status & 0xF0) == 0xB0 ? CEvent(static_cast<BYTE>(status), d1, (messages[i] >> 16) & 0xFF)
                                            : CEvent(static_cast<BYTE>(status), -1, d1);
        e.SetTicks(t);
        if (!list->InsertAt(index + i, e)) return FALSE;
        t += spacing;
    }
    return TRUE;
}

BOOL InsertPatchWithBank(const CEvent& patch, IMidiEventList* list, int index) {
    const int number = GetPatchNumber(patch);
    const LONG tick = static_cast<LONG>(patch.GetFixedTicks() / xtime::kFixedPerTick);
    return InsertPatchWithBank(GetPatchBankMethod(patch), GetPatchBank(patch), number == 255 ? -1 : number,
                               patch.GetChannel(), list, tick, index, 1);
}

namespace {

BOOL IsNoteOn(CEvent* e) { return e->GetKind() == EventKind::NOTE && e->GetVelocity() > 0; }

// Searches back from index for an event that 'match' accepts on the channel, no more than
// window ticks before tick. -1 when none; crossed tells whether a note-on lay on the way.
template <class Match>
int SearchBack(IMidiEventList* list, int index, LONG tick, LONG window, Match match, BOOL* crossed) {
    *crossed = FALSE;
    for (int i = index - 1; i >= 0; --i) {
        // Relies on the list being in time order, as the first event outside the window ends the
        // search. An event exactly window ticks back still counts.
        if (tick - list->GetTicks(i) > window) return -1;
        CEvent* e = list->GetAt(i);
        if (!e) continue;
        if (match(e)) return i;
        // Tested after the match and without regard to channel, so a note-on of another channel
        // counts as crossed too.
        if (IsNoteOn(e)) *crossed = TRUE;
    }
    return -1;
}

}  // namespace

// The patch is a copy that is not yet in the list; events before index are searched and the result
// goes in at insertIndex.
BOOL MergeBankIntoPatch(CEvent patch, IMidiEventList* list, int index, int insertIndex) {
    if (!list) return FALSE;
    const int channel = patch.GetChannel();
    const LONG tick = static_cast<LONG>(patch.GetFixedTicks() / xtime::kFixedPerTick);
    // A removal shifts later events down by one, so both positions follow it: with both at 10,
    // removing event 8 makes them 9.
    auto remove = [&](int at) {
        list->RemoveAt(at);
        if (at < insertIndex) --insertIndex;
        if (at < index) --index;
    };
    auto onChannel = [channel](CEvent* e, BYTE kind) { return e->GetKind() == kind && e->GetChannel() == channel; };

    BOOL crossed = FALSE;
    // Reverses kBankMethodPatch: an earlier program change of 103 means bank 3. When one is found,
    // the bank controllers are not looked at.
    const int program = SearchBack(list, index, tick, kPatchBankMergeWindowTicks, [&](CEvent* e) {
        return onChannel(e, EventKind::PATCH) && GetPatchNumber(*e) >= 100 && GetPatchNumber(*e) != 255;
    }, &crossed);
    if (program >= 0) {
        const int bank = GetPatchNumber(*list->GetAt(program)) - 100;
        // With a note-on in between, the earlier program change stays, since removing it could
        // change how that note sounds. Its bank is copied into the patch all the same.
        if (!crossed) remove(program);
        SetPatchFields(patch, GetPatchNumber(patch), kBankMethodPatch, bank);
    } else {
        auto controller = [&](int number) {
            return [&, number](CEvent* e) { return onChannel(e, EventKind::CONTROL) && e->GetCtrlNum() == number; };
        };
        int lsb = -1, msb = -1;
        const int lsbAt = SearchBack(list, index, tick, kBankMergeWindowTicks, controller(32), &crossed);
        if (lsbAt >= 0) {
            lsb = list->GetAt(lsbAt)->GetCtrlVal();
            if (!crossed) remove(lsbAt);
        }
        const int msbAt = SearchBack(list, index, tick, kBankMergeWindowTicks, controller(0), &crossed);
        if (msbAt >= 0) {
            msb = list->GetAt(msbAt)->GetCtrlVal();
            if (!crossed) remove(msbAt);
        }
        // MSB 7 with LSB 104 gives bank 1000, the number PatchMessages splits the same way. With
        // neither found, the patch keeps the bank fields it came with.
        if (msb >= 0 && lsb >= 0) SetPatchFields(patch, GetPatchNumber(patch), kBankMethodMsbLsb, msb * 128 + lsb);
        else if (msb >= 0) SetPatchFields(patch, GetPatchNumber(patch), kBankMethodMsbOnly, msb);
        else if (lsb >= 0) SetPatchFields(patch, GetPatchNumber(patch), kBankMethodLsbOnly, lsb);
    }
    return list->InsertAt(insertIndex, patch);
}

BOOL TranslateAndInsert(RpnState& state, IMidiEventList* list, LONG tick, int port, int channel, int controller,
                        int value) {
    if (!list) return FALSE;
    const int n = list->GetCount();
    // Just the last event can take a late LSB, so events must arrive in time order. A merge or a
    // swallowed controller also returns TRUE, without a new event.
    CEvent* previous = n > 0 ? list->GetAt(n - 1) : nullptr;
    CEvent out;
    const int r = TranslateController(state, tick, port, channel, controller, value, previous, &out);
    return r == kTranslateAdd ? list->InsertAt(n, out) : TRUE;
}

// Returns whether to add the event in out, that previous was changed instead, or that the
// controller was absorbed into the state. The state is not checked against the channel, so sharing
// one between channels would mix their parameter numbers.
int TranslateController(RpnState& s, LONG tick, int port, int channel, int controller, int value, CEvent* previous,
                        CEvent* out, BOOL translate) {
    const BYTE v = static_cast<BYTE>(value & 0x7F);
    auto plain = [&]() {
        if (out) {
            *out = CEvent(static_cast<BYTE>(0xB0 | (channel & 0x0F)), controller & 0x7F, v);
            out->SetTicks(tick);
            out->port = static_cast<WORD>(port);
        }
        return kTranslateAdd;
    };
    if (!translate) return plain();

    // Parameter number selection: 101/100 registered, 99/98 non-registered. An MSB starts a new
    // number; an LSB alone keeps the MSB of a number of the same kind, else takes 0.
    auto selectMsb = [&](BYTE kind) {
        s.kind = kind;
        s.paramMsb = v;
        s.paramLsb = 0;
        // A new number starts its value at zero, so a following increment counts from there.
        s.valueMsb = s.valueLsb = 0;
        return kTranslateNothing;
    };
    auto selectLsb = [&](BYTE kind) {
        if (s.kind != kind) {
            s.kind = kind;
            s.paramMsb = 0;
        }
        s.paramLsb = v;
        s.valueMsb = s.valueLsb = 0;
        return kTranslateNothing;
    };
    switch (controller) {
        case 99: return selectMsb(1);
        case 98: return selectLsb(1);
        case 101: return selectMsb(0);
        case 100: return selectLsb(0);
        case 6:
            // Kind 2 means that no parameter number is chosen, so data entry passes through as an
            // ordinary controller.
            if (s.kind == 2) return plain();
            s.valueMsb = v;
            s.valueLsb = 0;
            break;
        case 38:
            if (s.kind == 2) return plain();
            s.valueLsb = v;
            break;
        case 96:
        case 97: {
            if (s.kind == 2) return plain();
            // Steps the 14-bit value by one whatever the controller's own value, carrying between
            // the halves: MSB 1 with LSB 127 is 255 and becomes 256, MSB 2 with LSB 0.
            int full = s.valueMsb << 7 | s.valueLsb;
            if (controller == 96) {
                // The top of the 14-bit range is reachable; only a step past it is dropped.
                if (full >= 16383) return kTranslateNothing;
                ++full;
            } else {
                if (full < 1) return kTranslateNothing;
                --full;
            }
            s.valueMsb = static_cast<BYTE>(full >> 7);
            s.valueLsb = static_cast<BYTE>(full & 127);
            break;
        }
        default: return plain();
    }

    const BYTE kind = s.kind == 1 ? 0x70 : 0x60;
    const int param = s.paramMsb << 7 | s.paramLsb;
    const int full = s.valueMsb << 7 | s.valueLsb;
    // An LSB completes the event its MSB made rather than adding a second: data entry 64 gives
    // 8192, and an LSB of 5 soon after rewrites that event to 8197. The earlier event must still
    // hold the bare MSB value and lie within the window; otherwise a new event carries the full
    // value.
    if (controller == 38 && previous && previous->GetKind() == kind && previous->GetChannel() == (channel & 0x0F) &&
        previous->GetCtrlNum() == param && previous->GetCtrlVal() == (s.valueMsb << 7) && previous->IsMusicalTime()) {
        const LONGLONG prevTick = previous->GetFixedTicks() / xtime::kFixedPerTick;
        if (prevTick <= tick && tick - prevTick <= kDataEntryLsbWindowTicks) {
            previous->SetCtrlVal(full);
            return kTranslateMerged;
        }
    }
    if (out) {
        *out = CEvent(static_cast<BYTE>(kind | (channel & 0x0F)), param, full);
        out->SetTicks(tick);
        out->port = static_cast<WORD>(port);
    }
    return kTranslateAdd;
}

int TranslateController(RpnState& state, LONG tick, int port, int channel, int controller, int value,
                        CEvent* previous, CEvent* out) {
    return TranslateController(state, tick, port, channel, controller, value, previous, out, GetTranslateRPN());
}

BOOL GetTranslateRPN() {
    // Read at the first call and kept, so a later change of the option has no effect while the
    // program runs.
    static const BOOL value = ReadSeqOption(kOptTranslateRPN) ? TRUE : FALSE;
    return value;
}

double SquareLaw(int v) {
    // Out of range gives unity gain, not silence or a clamp; the other laws here do the same.
    if (v < 0 || v > 127) return 1.0;
    return v * v * 6.200012e-5;
}

double VolumeLawSteps(int v) {
    if (v < 0 || v > 127) return 1.0;
    if (v == 0) return 0.0;
    if (v == 127) return 8.0;
    if (v <= 6) return (v + 1) / 32768.0;
    // Eight steps to each halving of the gain, with mantissas 15 down to 8: 126 gives 15/2 = 7.5,
    // 119 gives 8/2 = 4 and 118 gives 15/4 = 3.75. Unity falls at 103.
    const int mantissa = 15 - ((-2 - v) & 7);
    const int exponent = ((126 - v) >> 3) + 1;
    return std::ldexp(static_cast<double>(mantissa), -exponent);
}

double VolumeLawPower(int v) {
    if (v < 0 || v > 127) return 1.0;
    // The factor is about 1/103, so x is 1 at 103 and the square below meets the sixth power above
    // without a jump; 127 gives about 3.51.
    const double x = v * 0.009708738;
    if (v <= 103) return x * x;
    const double c = x * x * x;
    return c * c;
}

double VolumeLaw(int v, int volumeMethod) { return volumeMethod != 0 ? VolumeLawPower(v) : VolumeLawSteps(v); }

double SquareLawFader(int v) {
    if (v < 0 || v > 127) return 1.0;
    return FaderPositionToGain(static_cast<float>(v) / 127.0f);
}

// Turns two volumes into one fader position, taken from the louder, and a balance from 0 (a alone)
// to 1 (b alone). Either result pointer may be null.
void VolumeLawPair(int a, int b, int volumeMethod, double* position, double* balance) {
    const double la = VolumeLaw(a, volumeMethod);
    const double lb = VolumeLaw(b, volumeMethod);
    if (position) *position = GainToFaderPosition(static_cast<float>(la > lb ? la : lb));
    if (!balance) return;
    // Equal gains end here, so the divisor below is the larger gain and cannot be zero. With
    // method 0, a = 103 and b = 95 have gains 1 and 0.5, which gives a balance of 0.25.
    if (a == b || la == lb) *balance = 0.5;
    else if (la > lb) *balance = 0.5 * lb / la;
    else *balance = 1.0 - 0.5 * la / lb;
}
