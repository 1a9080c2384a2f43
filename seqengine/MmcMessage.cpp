/*
 * Builds MIDI Machine Control messages in a fixed buffer and sends them to one output or to all,
 * keeping a least time between two. A message goes through Init, which starts the frame, then the
 * append calls, then Send, which closes and transmits it; a buffer can be used again only after
 * another Init. The transport calls send nothing unless the project's output is on, and m_strobed
 * remembers whether the last record command sent was a start or an exit.
 */
#include "seqengine/MmcMessage.h"

#include "seqengine/MachineControl.h"

#include <algorithm>
#include <initializer_list>

#include "model/SeqEngineSettings.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/SeqProjectLink.h"

namespace {

// The frame's last byte is kept for F7, so a long message is cut but always terminated.
constexpr DWORD kBodyBytes = 63;

// A byte past the limit is dropped silently, so the length stays within 63 and Send has room for
// its F7.
void Put(MmcBuffer* b, BYTE v) {
    if (b->length < kBodyBytes) b->data[b->length++] = v;
}

}  // namespace

MmcSettings CMmcSettingsFile::ReadMmcSettings() {
    MmcSettings settings;
    // Each send may wait this long: a damaged value must not hold the caller for days.
    settings.delayMsecs = std::clamp(GetSeqOptionInt(u"MMCDelayMsecs", 100), 0, kMaxMmcDelayMsecs);
    // The stored ChaseDelay is only the default: an MMCPreRoll in the file, even 0, wins over it.
    const int chase = GetSeqOptionInt(u"ChaseDelay", 20);
    settings.preRoll = GetSeqOptionInt(u"MMCPreRoll", chase);
    const int port = GetSeqOptionInt(u"MMCPort", -1);
    settings.port = port < -1 ? -1 : port;
    settings.useEvent = GetSeqOptionInt(u"MMCUseEvent", 1) ? TRUE : FALSE;
    return settings;
}

DWORD MmcAppendByte(MmcBuffer* buffer, BYTE value) {
    Put(buffer, value);
    return buffer->length;
}

// The count byte needs room too: at length 60, two bytes fit (60 + 2 + 1 = 63) and three add
// nothing at all. A negative n, or null bytes with n above 0, also leaves the buffer as it was.
DWORD MmcAppendCounted(MmcBuffer* buffer, const BYTE* bytes, int n) {
    if (n < 0 || (!bytes && n > 0)) return buffer->length;
    if (buffer->length + static_cast<DWORD>(n) + 1 > kBodyBytes) return buffer->length;
    Put(buffer, static_cast<BYTE>(n));
    for (int i = 0; i < n; ++i) Put(buffer, bytes[i]);
    return buffer->length;
}

DWORD MmcAppendField(MmcBuffer* buffer, BYTE command, const BYTE* bytes, int n) {
    Put(buffer, command);
    if (command >= 0x40 && command <= 0x77) MmcAppendCounted(buffer, bytes, n);
    return buffer->length;
}

// ---- One engine's machine control ----------------------------------------------------------------

CMachineControl::CMachineControl(ISeqProjectLink* link, IMmcSettingsSource* settings)
    : m_link(link ? link : AbsentSeqProjectLink()), m_source(settings ? settings : &m_file) {}

// Forgets what the last run left: settings are read anew at the next use, the first message does
// not wait, and Reset may send once more.
void CMachineControl::BeginRun(ISeqProjectLink* link) {
    m_link = link ? link : AbsentSeqProjectLink();
    m_settingsRead = FALSE;
    m_haveLastSend = FALSE;
    m_resetSent = FALSE;
    m_strobed = FALSE;
}

void CMachineControl::ReloadSettings() {
    m_settings = m_source->ReadMmcSettings();
    m_settingsRead = TRUE;
}

const MmcSettings& CMachineControl::Settings() {
    if (!m_settingsRead) ReloadSettings();
    return m_settings;
}

void CMachineControl::Init(MmcBuffer* buffer, CSeq* project, BOOL command, BOOL allCall) {
    Settings();
    buffer->project = project;
    buffer->length = 0;
    // 127 addresses every device. It stays in force for an all-call, without a project, and for an
    // id outside 0..126.
    int device = 127;
    if (!allCall && project) {
        const int id = m_link->GetMmcDeviceId(project);
        if (id >= 0 && id <= 126) device = id;
    }
    Put(buffer, 0xF0);
    Put(buffer, 0x7F);
    Put(buffer, static_cast<BYTE>(device));
    Put(buffer, command ? 0x06 : 0x07);
}

// Adds five bytes (hours with rate bits, minutes, seconds, frames, zero). withoutHours leaves out
// minutes and seconds as well, so two remain. Returns 0 and adds nothing without a project or when
// the tick cannot be converted.
DWORD CMachineControl::AppendTime(MmcBuffer* buffer, LONG tick, BOOL withoutHours, BOOL preRoll) {
    if (!buffer->project) return 0;
    int h = 0, m = 0, s = 0, f = 0;
    if (!m_link->TickToSmpte(buffer->project, tick, &h, &m, &s, &f)) return 0;
    const int p = Settings().preRoll;
    if (preRoll && p > 0) {
        // Tenths are rounded up to whole seconds and the frames dropped: with pre-roll 25,
        // 1:00:01:12 becomes 3601 - 3 = 3598 seconds, or 0:59:58:00. A time near the start stops
        // at zero.
        long long total = (static_cast<long long>(h) * 60 + m) * 60 + s - (p + 9) / 10;
        if (total < 0) total = 0;
        h = static_cast<int>(total / 3600);
        m = static_cast<int>(total / 60 % 60);
        s = static_cast<int>(total % 60);
        f = 0;
    }
    static constexpr BYTE kRateBits[6] = {0x00, 0x20, 0x40, 0x60, 0x40, 0x60};
    const int format = m_link->GetTimeCodeFormat(buffer->project);
    const BYTE rate = format >= 0 && format < 6 ? kRateBits[format] : 0x00;
    if (!withoutHours) {
        Put(buffer, static_cast<BYTE>((h & 0x1F) | rate));
        Put(buffer, static_cast<BYTE>(m));
        Put(buffer, static_cast<BYTE>(s));
    }
    Put(buffer, static_cast<BYTE>(f));
    Put(buffer, 0);
    return buffer->length;
}

BOOL CMachineControl::Send(MmcBuffer* buffer) {
    buffer->data[buffer->length++] = 0xF7;
    const MmcSettings& settings = Settings();
    if (settings.delayMsecs != 0) {
        // The pacing the receiving machine asks for ("MMCDelayMsecs" is there for slow
        // machines), not an ordering: the editing thread waits out the rest of it.
        if (m_haveLastSend) {
            // The unsigned difference stays right when the tick count wraps. With a delay of 100
            // and 30 ms gone, about 70 ms are waited.
            const DWORD delay = static_cast<DWORD>(settings.delayMsecs);
            // Bounded by real time too: a clock that stands still must not hang the caller.
            for (DWORD waited = 0; GetTickCount() - m_lastSend < delay && waited < delay; ++waited) Sleep(1);
        }
        m_lastSend = GetTickCount();
        m_haveLastSend = TRUE;
    }
    BOOL result = FALSE;
    if (settings.port != -1) {
        if (CMidiOutDev* dev = GetMidiOutDev(settings.port)) result = dev->SendLongMsg(buffer->data, buffer->length);
    } else {
        for (int port = 0; port < GetMidiOutDevCount(); ++port)
            if (CMidiOutDev* dev = GetMidiOutDev(port)) result = dev->SendLongMsg(buffer->data, buffer->length);
    }
    return result;
}

BOOL CMachineControl::IsOutputOn(CSeq* project) {
    if (!project) return FALSE;
    return m_link->GetClockSource(project) == 2 && m_link->GetMmcOutputSwitch(project) ? TRUE : FALSE;
}

// The flag is set only once the output is on, so a call made while it is off does not use up the
// run's one reset.
void CMachineControl::Reset(CSeq* project) {
    if (m_resetSent || !IsOutputOn(project)) return;
    m_resetSent = TRUE;
    MmcBuffer buffer;
    Init(&buffer, project, TRUE, TRUE);
    MmcAppendByte(&buffer, 0x0D);
    Send(&buffer);
}

// The first message tells all devices the id: F0 7F 7F 06 49 01 id F7. The second is addressed to
// that id alone and is left out for 127, which would address everyone.
void CMachineControl::AssignMaster(CSeq* project) {
    if (!IsOutputOn(project)) return;
    const BYTE id = static_cast<BYTE>(m_link->GetMmcDeviceId(project));
    MmcBuffer buffer;
    Init(&buffer, project, TRUE, TRUE);
    MmcAppendField(&buffer, 0x49, &id, 1);
    Send(&buffer);
    if (id == 127) return;
    static constexpr BYTE kWrite[4] = {0x5F, 0x02, 0x00, 0x01};
    static constexpr BYTE kMtc[1] = {0x02};
    Init(&buffer, project, TRUE, FALSE);
    MmcAppendField(&buffer, 0x40, kWrite, 4);
    MmcAppendField(&buffer, 0x4B, kMtc, 1);
    Send(&buffer);
}

// Does not look at IsOutputOn: the caller has to check it first.
void CMachineControl::SendCommand(CSeq* project, std::initializer_list<BYTE> bytes) {
    MmcBuffer buffer;
    Init(&buffer, project, TRUE, FALSE);
    for (BYTE b : bytes) MmcAppendByte(&buffer, b);
    Send(&buffer);
}

void CMachineControl::Locate(CSeq* project, LONG tick) {
    if (!IsOutputOn(project)) return;
    MmcBuffer buffer;
    Init(&buffer, project, TRUE, FALSE);
    // The count 0x06 covers the 0x01 and the five time bytes AppendTime adds, so the time must go
    // in with its hours.
    for (BYTE b : {0x44, 0x06, 0x01}) MmcAppendByte(&buffer, b);
    AppendTime(&buffer, tick, FALSE, TRUE);
    Send(&buffer);
}

void CMachineControl::SetPunchEvents(CSeq* project, LONG punchIn, LONG punchOut) {
    if (!IsOutputOn(project)) return;
    if (punchIn == 0 && punchOut == 0) {
        SendCommand(project, {0x51, 0x02, 0x01, 0x01, 0x51, 0x02, 0x01, 0x02});
        return;
    }
    // The two general-purpose registers, then an event that strobes recording at the first and
    // one that exits it at the second.
    MmcBuffer buffer;
    Init(&buffer, project, TRUE, FALSE);
    // 0x0C counts both registers: 0x09 with five time bytes and 0x0A with five more, 12 in all.
    // The punch points take no pre-roll.
    for (BYTE b : {0x40, 0x0C, 0x09}) MmcAppendByte(&buffer, b);
    AppendTime(&buffer, punchIn, FALSE, FALSE);
    MmcAppendByte(&buffer, 0x0A);
    AppendTime(&buffer, punchOut, FALSE, FALSE);
    for (BYTE b : {0x51, 0x06, 0x00, 0x01, 0x00, 0x01, 0x09, 0x06, 0x51, 0x06, 0x00, 0x02, 0x00, 0x01, 0x0A, 0x07})
        MmcAppendByte(&buffer, b);
    Send(&buffer);
}

void CMachineControl::Record(CSeq* project, BOOL on, BOOL force) {
    if (!IsOutputOn(project)) return;
    if (!force && Settings().useEvent) return;
    SendCommand(project, {static_cast<BYTE>(on ? 0x06 : 0x07)});
    m_strobed = on ? TRUE : FALSE;
}

void CMachineControl::Pause(CSeq* project) {
    if (IsOutputOn(project)) SendCommand(project, {0x09});
}

void CMachineControl::Stop(CSeq* project) {
    if (!IsOutputOn(project)) return;
    // Recording is ended before the stop goes out; force gets past the useEvent check in Record.
    if (m_strobed) Record(project, FALSE, TRUE);
    SendCommand(project, {0x01});
    if (Settings().useEvent) SetPunchEvents(project, 0, 0);
}

void CMachineControl::DeferredPlay(CSeq* project, const MmcTransportState& state) {
    if (!IsOutputOn(project)) return;
    // The events go out before the play command, so the machine has them before it starts to move.
    if (Settings().useEvent) {
        if (state.punch) SetPunchEvents(project, state.punchIn, state.punchOut);
        else SetPunchEvents(project, 0, 0);
    }
    SendCommand(project, {0x03});
}

// Sends only when the wanted state differs from m_strobed, so repeated calls during a pass stay
// quiet.
void CMachineControl::UpdatePunch(CSeq* project, const MmcTransportState& state) {
    if (!IsOutputOn(project)) return;
    if (!state.playing) {
        if (m_strobed) Record(project, FALSE, TRUE);
        return;
    }
    if (!state.punch) {
        if (!m_strobed) Record(project, TRUE, TRUE);  // the whole pass records
        return;
    }
    if (Settings().useEvent) return;
    // The out point is outside: with a punch from 960 to 1920, tick 960 starts recording and 1920
    // ends it.
    const bool inside = state.now >= state.punchIn && state.now < state.punchOut;
    if (m_strobed && !inside) Record(project, FALSE, TRUE);
    else if (!m_strobed && inside) Record(project, TRUE, TRUE);
}
