// Conversions between the project's event records and MIDI messages: patch changes with their
// bank selects, registered and non-registered parameter runs folded into parameter events, and
// the level laws that map MIDI volume values to gains.
#pragma once

#include "model/EventPatch.h"
#include "platform/win/Types.h"

class CEvent;
class CMidiOutDev;

inline constexpr LONG kBankMergeWindowTicks = 3840;   // bank-select controllers before a patch
inline constexpr LONG kPatchBankMergeWindowTicks = 120;  // a program change of 100 and above
inline constexpr LONG kDataEntryLsbWindowTicks = 960;

// The messages a patch event stands for, packed (status | d1 << 8 | d2 << 16), in sending order;
// the channel is 0..15. Nothing for a bank outside 0..16383 with method 0 or an unknown method.
int PatchMessages(const CEvent& patch, int channel, DWORD out[3]);
// Sends them to the output (CMidiOutDev::SendShortMsg); channel -1 keeps the event's own.
void SendPatchToOutput(const CEvent& patch, int channel, CMidiOutDev* dev);
// The same messages as events at the patch event's time and channel; the count (0..3).
int ExpandPatchEvent(const CEvent& patch, CEvent out[3]);

// The events of a stream as the readers and the recorder fill it: indexed, in time order, times
// in whole ticks. The stream owner adapts its clip store to it.
struct IMidiEventList {
    virtual ~IMidiEventList() = default;
    virtual int GetCount() = 0;
    virtual CEvent* GetAt(int index) = 0;
    virtual LONG GetTicks(int index) = 0;
    // The event is placed with the time it carries (CEvent::SetTicks). FALSE when it cannot be.
    virtual BOOL InsertAt(int index, const CEvent& event) = 0;
    virtual void RemoveAt(int index) = 0;
};

// The patch's messages as events from index on: method 0 puts its two controllers at
// t0 = max(0, time - 2 * spacing) and t0 + spacing and the program at t0 + 2 * spacing; methods
// 1-3 the bank event at t0 = max(0, time - 1) and the program at t0 + spacing; without a bank the
// program at the time. Patch -1: no program. FALSE when an insertion fails.
BOOL InsertPatchWithBank(int method, int bank, int patch, int channel, IMidiEventList* list, LONG time, int index,
                         LONG spacing);
// The same for a patch event (its fields, channel and time), spacing 1.
BOOL InsertPatchWithBank(const CEvent& patch, IMidiEventList* list, int index);
// Places the patch event at insertIndex with the bank that the events before index select: a
// program change of 100 or more up to 120 ticks before it (method 3), else controllers 32 and 0
// up to 3840 ticks before it (methods 0, 1 or 2). The bank events found are removed unless a
// note-on lies between them and the patch. FALSE when the insertion fails.
BOOL MergeBankIntoPatch(CEvent patch, IMidiEventList* list, int index, int insertIndex);

// Parameter translator state of one channel.
struct RpnState {
    BYTE kind = 2;  // 0 registered, 1 non-registered, 2 none
    BYTE paramMsb = 0;
    BYTE paramLsb = 0;
    BYTE valueMsb = 0;
    BYTE valueLsb = 0;
    void Reset() { *this = RpnState(); }
};

enum : int { kTranslateNothing = 0, kTranslateAdd = 1, kTranslateMerged = 2 };

// Turns one controller into what the input or a reader adds: nothing (part of a parameter run),
// an event in out (a parameter event or a plain controller), or a change of 'previous' (a data
// entry LSB that completes the previous parameter event). 'translate' is the "TranslateRPN"
// switch; with it off every controller is a plain controller.
int TranslateController(RpnState& state, LONG tick, int port, int channel, int controller, int value,
                        CEvent* previous, CEvent* out, BOOL translate);
// The same with the switch from the settings.
int TranslateController(RpnState& state, LONG tick, int port, int channel, int controller, int value,
                        CEvent* previous, CEvent* out);
// TranslateController against the last event of the list: the event is appended, the last event
// completed, or nothing happens. FALSE when an append fails.
BOOL TranslateAndInsert(RpnState& state, IMidiEventList* list, LONG tick, int port, int channel, int controller,
                        int value);
// "TranslateRPN", read once (default 1).
BOOL GetTranslateRPN();

// Level laws: v 0..127, any other value gives 1.0.
double SquareLaw(int v);
double VolumeLawSteps(int v);
double VolumeLawPower(int v);
// The audio engine's volume method (IAudConfig::GetVolumeMethod) chooses: non-zero the power
// law, 0 the stepped law. A caller that cannot read the method passes kVolumeMethodUnread.
inline constexpr int kVolumeMethodUnread = 1;
double VolumeLaw(int v, int volumeMethod);
// The value as a fader position (v / 127) through the program's fader taper.
double SquareLawFader(int v);
// Two channel values as one fader and a balance: the fader position of the larger VolumeLaw gain,
// and a balance of 0.5 * law(b) / law(a) when law(a) is the larger, 1 - 0.5 * law(a) / law(b)
// otherwise, 0.5 for equal values.
void VolumeLawPair(int a, int b, int volumeMethod, double* position, double* balance);
