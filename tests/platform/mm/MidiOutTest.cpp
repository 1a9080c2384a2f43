/*
 * Drives the MIDI output calls, and the count and capability calls of the inputs, against virtual
 * ports, checking return codes, header flags, callbacks and the bytes a port received. A typical
 * test opens an output, sends through it and reads the traffic back with TalvoMidiOutCaptured,
 * which still answers after the handle is closed. Faults are set per port number and stay until a
 * default TalvoMidiOutFaults replaces them. TalvoMidiSetupTools is refused while an output is
 * open, so a test closes its handles before changing the ports. Long messages finish
 * asynchronously, so TalvoMmWaitIdle comes before any check that depends on their completion.
 */
#include "platform/mm/Midi.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/user/Message.h"
#include "platform/user/MmPosting.h"
#include "platform/win/Thread.h"
#include "tests/platform/mm/MmFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/RequireTool.h"
#include "tests/support/VirtualClock.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

using MidiOutTest = MmTest;

// Copies up to the first zero, so EXPECT_EQ compares text rather than pointers; the argument must
// be terminated.
std::u16string Name(const WCHAR* s) { return std::u16string(s); }

TEST_F(MidiOutTest, CapsLaidOutAsTheSystemDoes) {
    EXPECT_EQ(offsetof(MIDIOUTCAPSW, vDriverVersion), 4u);
    EXPECT_EQ(offsetof(MIDIOUTCAPSW, szPname), 8u);
    // The name takes 32 two-byte characters, 64 bytes from offset 8, which puts the next field at
    // 72. The input structure has no technology, voice, note or channel fields, so its dwSupport
    // sits at 72 instead of 80.
    EXPECT_EQ(offsetof(MIDIOUTCAPSW, wTechnology), 72u);
    EXPECT_EQ(offsetof(MIDIOUTCAPSW, wChannelMask), 78u);
    EXPECT_EQ(offsetof(MIDIOUTCAPSW, dwSupport), 80u);
    EXPECT_EQ(offsetof(MIDIINCAPSW, dwSupport), 72u);

    TalvoMidiSetup setup;
    TalvoMidiOutDesc fm;
    // Longer than szPname can hold, so the caps must cut it to 31 characters plus the terminator,
    // ending in "tha".
    fm.name = u"FM Synth with a name longer than thirty-one characters";
    fm.technology = MOD_FMSYNTH;
    fm.voices = 18;
    fm.notes = 9;
    fm.support = MIDICAPS_VOLUME;
    fm.mid = 7;
    fm.pid = 9;
    setup.outputs = {fm};
    TalvoMidiInDesc in;
    in.name = u"Keys";
    // The same description three times gives ids 0 to 2 with equal names; below, 2 is the last
    // valid id and 3 the first bad one.
    setup.inputs = {in, in, in};
    ASSERT_EQ(TalvoMidiSetupTools(setup), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutGetNumDevs(), 1u);
    EXPECT_EQ(midiInGetNumDevs(), 3u);

    MIDIOUTCAPSW caps{};
    ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(Name(caps.szPname), u"FM Synth with a name longer tha");
    EXPECT_EQ(caps.wTechnology, MOD_FMSYNTH);
    EXPECT_EQ(caps.wVoices + caps.wNotes, 27);
    EXPECT_EQ(caps.dwSupport, static_cast<DWORD>(MIDICAPS_VOLUME));
    EXPECT_EQ(caps.wMid, 7);
    // The description above sets no channel mask, so this is the value reported without one: all
    // 16 channels.
    EXPECT_EQ(caps.wChannelMask, 0xFFFF);
    ASSERT_EQ(midiOutGetDevCapsW(MIDI_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.wTechnology, MOD_MAPPER);
    // The only output offers volume alone, and the mapper must not claim patch caching either.
    EXPECT_EQ(caps.dwSupport & MIDICAPS_CACHE, 0u);
    EXPECT_EQ(midiOutGetDevCapsW(1, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(midiOutGetDevCapsW(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);
    MIDIINCAPSW inCaps{};
    ASSERT_EQ(midiInGetDevCapsW(2, &inCaps, sizeof inCaps), MMSYSERR_NOERROR);
    EXPECT_EQ(Name(inCaps.szPname), u"Keys");
    EXPECT_EQ(midiInGetDevCapsW(3, &inCaps, sizeof inCaps), MMSYSERR_BADDEVICEID);

    // Without a mapper, the MIDI_MAPPER query that succeeded above has to fail as an unknown
    // device.
    setup.mapper = false;
    ASSERT_EQ(TalvoMidiSetupTools(setup), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutGetDevCapsW(MIDI_MAPPER, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    TalvoMidiOutFaults faults;
    // Device 0 exists, so the error can only come from the fault, whose code must reach the caller
    // unchanged.
    faults.caps = MMSYSERR_NODRIVER;
    ASSERT_TRUE(TalvoMidiOutSetFaults(0, faults));
    EXPECT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NODRIVER);
}

TEST_F(MidiOutTest, OpenAndCloseResults) {
    HMIDIOUT a = nullptr;
    HMIDIOUT b = nullptr;
    // This handle stays open through the refusals that follow; several of them depend on output 0
    // being taken.
    ASSERT_EQ(midiOutOpen(&a, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutOpen(&b, 0, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiOutOpen(&b, MIDI_MAPPER, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);  // plays through 0
    EXPECT_EQ(TalvoMidiSetupTools(TalvoMidiDefaultSetup()), MMSYSERR_ALLOCATED);
    EXPECT_EQ(midiOutOpen(&b, 2, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
    // Output 1 is free, so this refusal and the next are about the callback arguments: first an
    // unknown callback type, then a function callback with a null address.
    EXPECT_EQ(midiOutOpen(&b, 1, 0, 0, 0x70000), MMSYSERR_INVALFLAG);
    EXPECT_EQ(midiOutOpen(&b, 1, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    // Starts at a value that is no valid id here, so the 0 checked below must have been written by
    // the call.
    UINT id = 99;
    ASSERT_EQ(midiOutGetID(a, &id), MMSYSERR_NOERROR);
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(midiOutClose(a), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(a), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(midiOutShortMsg(a, 0x403C90), MMSYSERR_INVALHANDLE);

    // The mapper, also under its 16-bit number.
    for (UINT mapper : {MIDI_MAPPER, 0xFFFFu}) {
        ASSERT_EQ(midiOutOpen(&a, mapper, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutGetID(a, &id), MMSYSERR_NOERROR);
        // Both spellings report MIDI_MAPPER, not 0xFFFF and not the id of the output that really
        // plays.
        EXPECT_EQ(id, MIDI_MAPPER);
        ASSERT_EQ(midiOutShortMsg(a, 0x7F3C91), MMSYSERR_NOERROR);
        ASSERT_EQ(midiOutClose(a), MMSYSERR_NOERROR);
    }
    // One message from each of the two mapper rounds. The send on the closed handle above was
    // refused and left nothing in the capture.
    EXPECT_EQ(TalvoMidiOutCaptured(0).size(), 2u);

    // Faults: a port in use by another program, a port that went away.
    for (MMRESULT fault : {MMSYSERR_ALLOCATED, MMSYSERR_BADDEVICEID}) {
        TalvoMidiOutFaults faults;
        faults.open = fault;
        ASSERT_TRUE(TalvoMidiOutSetFaults(1, faults));
        EXPECT_EQ(midiOutOpen(&b, 1, 0, 0, CALLBACK_NULL), fault);
        EXPECT_EQ(b, nullptr);
    }
    // Default faults clear the earlier ones. The open that follows also shows that the two failed
    // opens did not leave the port allocated.
    ASSERT_TRUE(TalvoMidiOutSetFaults(1, TalvoMidiOutFaults{}));
    ASSERT_EQ(midiOutOpen(&b, 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(b), MMSYSERR_NOERROR);

    WCHAR text[MAXERRORLENGTH];
    ASSERT_EQ(midiOutGetErrorTextW(MMSYSERR_ALLOCATED, text, MAXERRORLENGTH), MMSYSERR_NOERROR);
    EXPECT_FALSE(Name(text).empty());
    // Room for four characters and the terminator: a text that is too long is cut, not refused.
    WCHAR small[5];
    ASSERT_EQ(midiOutGetErrorTextW(MIDIERR_STILLPLAYING, small, 5), MMSYSERR_NOERROR);
    EXPECT_EQ(Name(small).size(), 4u);
    EXPECT_EQ(midiOutGetErrorTextW(500, text, MAXERRORLENGTH), MMSYSERR_BADERRNUM);
}

// A short message is packed with its first byte lowest: 0x643C90 goes out as 90 3C 64. The clock
// moves only by TalvoClockAdvance, so the stamps can be compared exactly.
TEST_F(MidiOutTest, ShortMessagesCapturedWithStampsAndRunningStatus) {
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 1, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    const DWORD t0 = timeGetTime();
    EXPECT_EQ(midiOutShortMsg(out, 0x40), MMSYSERR_INVALPARAM);  // data without a status yet
    ASSERT_EQ(midiOutShortMsg(out, 0x643C90), MMSYSERR_NOERROR);
    TalvoClockAdvance(7);
    ASSERT_EQ(midiOutShortMsg(out, 0x003C), MMSYSERR_NOERROR);  // running status: note-on 3C 00
    ASSERT_EQ(midiOutShortMsg(out, 0x05C1), MMSYSERR_NOERROR);  // program change, 2 bytes
    ASSERT_EQ(midiOutShortMsg(out, 0xF8), MMSYSERR_NOERROR);    // clock keeps running status
    // A system exclusive start cannot go out as a short message; such data goes through
    // midiOutLongMsg.
    EXPECT_EQ(midiOutShortMsg(out, 0xF0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutShortMsg(out, 0x80C090), MMSYSERR_INVALPARAM);  // data byte with bit 7
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);

    const auto sent = TalvoMidiOutCaptured(1);
    // Seven sends were made and three refused; a refused send must leave no trace in the capture.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].time, t0);
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x64}));
    EXPECT_EQ(sent[1].time, t0 + 7);
    EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x00}));
    EXPECT_EQ(sent[2].bytes, (std::vector<BYTE>{0xC1, 0x05}));
    EXPECT_EQ(sent[3].bytes, (std::vector<BYTE>{0xF8}));
    EXPECT_FALSE(sent[0].isLong);
}

// Record of the callbacks in order of arrival: the message and its first parameter. Hold lock
// while appending to calls.
struct OutEvents {
    std::mutex lock;
    std::vector<std::pair<UINT, DWORD_PTR>> calls;
};

// The instance value given to midiOutOpen is the address of an OutEvents, which therefore has to
// outlive the open handle. For MOM_DONE, p1 is the address of the finished header.
void CALLBACK OutProc(HMIDIOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* events = reinterpret_cast<OutEvents*>(instance);
    std::lock_guard<std::mutex> lock(events->lock);
    events->calls.push_back({message, p1});
}

TEST_F(MidiOutTest, LongMessagesHeadersAndReset) {
    OutEvents events;
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, reinterpret_cast<DWORD_PTR>(OutProc), reinterpret_cast<DWORD_PTR>(&events),
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // An array of single characters rather than a string literal, so sizeof gives exactly the 6
    // message bytes with no terminator.
    char sysex[] = {'\xF0', '\x7E', '\x7F', '\x09', '\x01', '\xF7'};
    MIDIHDR header{};
    header.lpData = sysex;
    header.dwBufferLength = sizeof sysex;
    EXPECT_EQ(midiOutLongMsg(out, &header, sizeof header), MIDIERR_UNPREPARED);
    EXPECT_EQ(midiOutPrepareHeader(out, &header, sizeof header - 1), MMSYSERR_INVALPARAM);
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags, static_cast<DWORD>(MHDR_PREPARED));
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmWaitIdle());
    // Finishing sets MHDR_DONE and keeps MHDR_PREPARED, so the same header may be sent again
    // without preparing it anew.
    EXPECT_EQ(header.dwFlags, static_cast<DWORD>(MHDR_PREPARED | MHDR_DONE));
    ASSERT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags, static_cast<DWORD>(MHDR_DONE));

    // A driver that has not finished: the header stays queued until reset hands it back.
    TalvoMidiOutFaults faults;
    faults.holdLongBuffers = true;
    ASSERT_TRUE(TalvoMidiOutSetFaults(0, faults));
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    // Leaves key 3C sounding on status 92 for the reset to end, while key 40 on status 93 is
    // already off again when the reset comes.
    ASSERT_EQ(midiOutShortMsg(out, 0x403C92), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0x404093), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0x004093), MMSYSERR_NOERROR);  // off by velocity 0
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(header.dwFlags & (MHDR_INQUEUE | MHDR_DONE), static_cast<DWORD>(MHDR_INQUEUE));
    // While the header is queued it can be neither sent again nor unprepared, and the output
    // cannot be closed. The refused close leaves the handle usable, as the reset below needs it.
    EXPECT_EQ(midiOutLongMsg(out, &header, sizeof header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MIDIERR_STILLPLAYING);
    EXPECT_EQ(midiOutClose(out), MIDIERR_STILLPLAYING);
    // Emptied here so that the count of 17 covers only what the reset itself sends.
    TalvoMidiOutClearCapture(0);
    ASSERT_EQ(midiOutReset(out), MMSYSERR_NOERROR);
    // No wait for idle in between: the header has to be back by the time midiOutReset returns.
    EXPECT_EQ(header.dwFlags & (MHDR_INQUEUE | MHDR_DONE), static_cast<DWORD>(MHDR_DONE));
    const auto sent = TalvoMidiOutCaptured(0);
    ASSERT_EQ(sent.size(), 17u);  // the sounding note, then sustain off on 16 channels
    // Status 82 is the note-off for the channel of status 92. Key 40 gets none, as its velocity 0
    // had ended it already.
    EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x82, 0x3C, 0x00}));
    EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0xB0, 0x40, 0x00}));
    // Index 0 is the note-off, so index n holds channel n - 1 counted from 0: index 16 is channel
    // 15, B0 + 0F = BF.
    EXPECT_EQ(sent[16].bytes, (std::vector<BYTE>{0xBF, 0x40, 0x00}));

    // Finished later, a held buffer comes back by itself, once; the one the reset took back
    // before finishes nothing.
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(header.dwFlags & (MHDR_INQUEUE | MHDR_DONE), static_cast<DWORD>(MHDR_INQUEUE));
    // Lifting the hold is what finishes the queued buffer; no call on the handle is made.
    ASSERT_TRUE(TalvoMidiOutSetFaults(0, TalvoMidiOutFaults{}));
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(header.dwFlags & (MHDR_INQUEUE | MHDR_DONE), static_cast<DWORD>(MHDR_DONE));
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmWaitIdle());
    EXPECT_EQ(header.dwFlags & (MHDR_INQUEUE | MHDR_DONE), static_cast<DWORD>(MHDR_DONE));

    // A long message the driver refuses is not sent and stays the caller's.
    faults = TalvoMidiOutFaults{};
    faults.longMsg = MIDIERR_NOTREADY;
    ASSERT_TRUE(TalvoMidiOutSetFaults(0, faults));
    EXPECT_EQ(midiOutLongMsg(out, &header, sizeof header), MIDIERR_NOTREADY);
    EXPECT_EQ(header.dwFlags & MHDR_INQUEUE, 0u);
    // Succeeds because the refused send never queued the header; a queued one would answer
    // MIDIERR_STILLPLAYING.
    ASSERT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);

    // The four MOM_DONE entries are the plain send, the buffer returned by the reset, the held one
    // released later and the last plain send. The refused message adds none, and a buffer reported
    // twice would make the list too long.
    const std::vector<std::pair<UINT, DWORD_PTR>> expected = {
        {MOM_OPEN, 0},
        {MOM_DONE, reinterpret_cast<DWORD_PTR>(&header)},
        {MOM_DONE, reinterpret_cast<DWORD_PTR>(&header)},
        {MOM_DONE, reinterpret_cast<DWORD_PTR>(&header)},
        {MOM_DONE, reinterpret_cast<DWORD_PTR>(&header)},
        {MOM_CLOSE, 0}};
    EXPECT_EQ(events.calls, expected);
}

TEST_F(MidiOutTest, PatchCachingAndVolume) {
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    PATCHARRAY patches{};
    patches[0] = 0x0001;
    // The index is the patch and each bit a channel: 0x0202 asks for patch 25 on channels 1 and 9,
    // counted from 0.
    patches[25] = 0x0202;
    ASSERT_EQ(midiOutCachePatches(out, 0, patches, MIDI_CACHE_BESTFIT), MMSYSERR_NOERROR);
    PATCHARRAY query{};
    ASSERT_EQ(midiOutCachePatches(out, 0, query, MIDI_CACHE_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(std::vector<WORD>(query, query + 128), std::vector<WORD>(patches, patches + 128));
    // Reads what the virtual device recorded, so the check does not rest on the query call alone.
    PATCHARRAY recorded{};
    ASSERT_TRUE(TalvoMidiOutCachedPatches(0, 0, recorded));
    EXPECT_EQ(recorded[25], 0x0202);
    KEYARRAY keys{};
    // For drums the index is the key: key 36 on channel 9, counted from 0.
    keys[36] = 1 << 9;
    ASSERT_EQ(midiOutCacheDrumPatches(out, 0, keys, MIDI_CACHE_ALL), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMidiOutCachedDrumPatches(0, 0, recorded));
    EXPECT_EQ(recorded[36], 1 << 9);
    EXPECT_EQ(midiOutCachePatches(out, 128, patches, MIDI_CACHE_ALL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(midiOutCachePatches(out, 0, patches, 9), MMSYSERR_INVALFLAG);

    // The low word is the left volume and the high word the right. They differ, so swapped or
    // merged halves would show.
    ASSERT_EQ(midiOutSetVolume(out, 0x4000C000), MMSYSERR_NOERROR);
    DWORD volume = 0;
    ASSERT_EQ(midiOutGetVolume(out, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x4000C000u);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);

    TalvoMidiSetup setup = TalvoMidiDefaultSetup();
    // An output with no support bits still opens, but caching and volume are both refused as
    // unsupported.
    setup.outputs[0].support = 0;
    ASSERT_EQ(TalvoMidiSetupTools(setup), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutCachePatches(out, 0, patches, MIDI_CACHE_BESTFIT), MMSYSERR_NOTSUPPORTED);
    EXPECT_EQ(midiOutSetVolume(out, 0), MMSYSERR_NOTSUPPORTED);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(MidiOutTest, ThreadCallbackPostsMessages) {
    // Comes before the open, so that MM_MOM_OPEN can already be posted to this thread.
    TalvoUserInstallMmPosting();
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // gives this thread its queue
    HMIDIOUT out = nullptr;
    // With CALLBACK_THREAD the callback argument is a thread id instead of an address.
    ASSERT_EQ(midiOutOpen(&out, 0, GetCurrentThreadId(), 7, CALLBACK_THREAD), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(MM_MOM_OPEN));
    // The handle is closed by now; only its value is compared.
    EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(out));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(MM_MOM_CLOSE));
}

// The capture written as a Standard MIDI File, read back by an independent reader.
TEST_F(MidiOutTest, CaptureAsStandardMidiFile) {
    TALVO_REQUIRE_TOOL(std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") == 0, "python3-mido missing");
    HMIDIOUT out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Emptied before the clock moves. The listing puts the first note at tick 240, not 0, so the
    // file keeps the silence before it.
    TalvoMidiOutClearCapture(0);
    TalvoClockAdvance(250);  // 250 ms at 120 bpm and 480 ppq = 240 ticks
    ASSERT_EQ(midiOutShortMsg(out, 0x643C90), MMSYSERR_NOERROR);
    TalvoClockAdvance(500);
    ASSERT_EQ(midiOutShortMsg(out, 0x003C80), MMSYSERR_NOERROR);
    char sysex[] = {'\xF0', '\x43', '\x10', '\x4C', '\xF7'};
    MIDIHDR header{};
    header.lpData = sysex;
    header.dwBufferLength = sizeof sysex;
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    // 751 ms at 0.96 ticks per ms is 720.96, listed as 721: ticks are rounded to the nearest,
    // since cutting off would give 720.
    TalvoClockAdvance(1);
    ASSERT_EQ(midiOutShortMsg(out, 0x7F4095), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutShortMsg(out, 0xF8), MMSYSERR_NOERROR);  // not carried by the file
    // Unprepare refuses a header that is still queued, so the long message has to finish first.
    ASSERT_TRUE(TalvoMmWaitIdle());
    ASSERT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    // Several messages in one buffer: note-off 40, note-off 3C under the same status 85, a clock
    // byte, then program 7 on status C5. The file must hold them as three separate events, without
    // the clock.
    char stream[] = {'\x85', '\x40', '\x00', '\x3C', '\x00', '\xF8', '\xC5', '\x07'};  // running status
    header.lpData = stream;
    header.dwBufferLength = sizeof stream;
    ASSERT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_TRUE(TalvoMmWaitIdle());
    ASSERT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);

    talvotest::TempDir dir;
    const std::string path = dir.file("capture.mid");
    // Zero ticks per quarter note gives no time scale and is refused.
    EXPECT_EQ(TalvoMidiOutWriteSmf(0, path, 0, 500000), MMSYSERR_INVALPARAM);
    ASSERT_EQ(TalvoMidiOutWriteSmf(0, path, 480, 500000), MMSYSERR_NOERROR);
    EXPECT_EQ(TalvoMidiOutWriteSmf(0, dir.file("no/such/folder.mid"), 480, 500000), MMSYSERR_WRITEERROR);

    const std::string script = dir.file("read.py");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Prints one line per event with its absolute tick. The last branch lists any other non-meta
    // message, so a clock byte that got into the file would break the comparison.
    std::fputs(
        "import sys, mido\n"
        "m = mido.MidiFile(sys.argv[1])\n"
        "print(m.type, m.ticks_per_beat, len(m.tracks))\n"
        "t = 0\n"
        "for msg in m.tracks[0]:\n"
        "    t += msg.time\n"
        "    if msg.type == 'set_tempo': print(t, 'tempo', msg.tempo)\n"
        "    elif msg.type in ('note_on', 'note_off'): print(t, msg.type, msg.channel, msg.note, msg.velocity)\n"
        "    elif msg.type == 'sysex': print(t, 'sysex', ' '.join('%02X' % b for b in msg.data))\n"
        "    elif msg.type == 'program_change': print(t, 'program', msg.channel, msg.program)\n"
        "    elif not msg.is_meta: print(t, 'other', msg)\n",
        f);
    std::fclose(f);
    const std::string listing = dir.file("listing.txt");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + path + " > " + listing).c_str()), 0);
    f = std::fopen(listing.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char line[256];
    while (std::fgets(line, sizeof line, f)) text += line;
    std::fclose(f);
    // The first line is file type 0, 480 ticks per beat and one track. Mido leaves the F0 and F7
    // frame out of sysex data, hence three bytes. Keys and velocities are decimal: 3C is 60 and 64
    // is 100.
    EXPECT_EQ(text,
              "0 480 1\n"
              "0 tempo 500000\n"
              "240 note_on 0 60 100\n"
              "720 note_off 0 60 0\n"
              "720 sysex 43 10 4C\n"
              "721 note_on 5 64 127\n"
              "721 note_off 5 64 0\n"
              "721 note_off 5 60 0\n"
              "721 program 5 7\n");
}

}  // namespace
