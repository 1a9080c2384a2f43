#include "seqengine/MmcMessage.h"

#include "seqengine/MachineControl.h"

#include <algorithm>
#include <initializer_list>

#include "model/SeqEngineSettings.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/SeqEngineState.h"
#include "seqengine/SeqProjectLink.h"

namespace {

// The frame's last byte is kept for F7, so a long message is cut but always terminated.
constexpr DWORD kBodyBytes = 63;

MmcSettings g_settings = {100, 20, -1, TRUE};
BOOL g_settingsRead = FALSE;
BOOL g_haveLastSend = FALSE;
DWORD g_lastSend = 0;
BOOL g_resetSent = FALSE;
BOOL g_strobed = FALSE;  // a RECORD STROBE sent, no RECORD EXIT since

void ReadSettings() {
    if (g_settingsRead) return;
    ReloadMmcSettings();
}

void Put(MmcBuffer* b, BYTE v) {
    if (b->length < kBodyBytes) b->data[b->length++] = v;
}

}  // namespace

void ReloadMmcSettings() {
    g_settingsRead = TRUE;
    // Each send may wait this long: a damaged value must not hold the caller for days.
    g_settings.delayMsecs = std::clamp(GetSeqOptionInt(u"MMCDelayMsecs", 100), 0, kMaxMmcDelayMsecs);
    const int chase = GetSeqOptionInt(u"ChaseDelay", 20);
    g_settings.preRoll = GetSeqOptionInt(u"MMCPreRoll", chase);
    const int port = GetSeqOptionInt(u"MMCPort", -1);
    g_settings.port = port < -1 ? -1 : port;
    g_settings.useEvent = GetSeqOptionInt(u"MMCUseEvent", 1) ? TRUE : FALSE;
}

const MmcSettings& GetMmcSettings() {
    ReadSettings();
    return g_settings;
}

void BeginMmcRun() {
    g_settingsRead = FALSE;
    g_haveLastSend = FALSE;
    g_resetSent = FALSE;
    g_strobed = FALSE;
}

void MmcInit(MmcBuffer* buffer, CSeq* project, BOOL command, BOOL allCall) {
    ReadSettings();
    buffer->project = project;
    buffer->length = 0;
    int device = 127;
    if (!allCall && project) {
        const int id = EngineProjectLink().GetMmcDeviceId(project);
        if (id >= 0 && id <= 126) device = id;
    }
    Put(buffer, 0xF0);
    Put(buffer, 0x7F);
    Put(buffer, static_cast<BYTE>(device));
    Put(buffer, command ? 0x06 : 0x07);
}

DWORD MmcAppendByte(MmcBuffer* buffer, BYTE value) {
    Put(buffer, value);
    return buffer->length;
}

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

DWORD MmcAppendTime(MmcBuffer* buffer, LONG tick, BOOL withoutHours, BOOL preRoll) {
    if (!buffer->project) return 0;
    int h = 0, m = 0, s = 0, f = 0;
    if (!EngineProjectLink().TickToSmpte(buffer->project, tick, &h, &m, &s, &f)) return 0;
    const int p = GetMmcSettings().preRoll;
    if (preRoll && p > 0) {
        long long total = (static_cast<long long>(h) * 60 + m) * 60 + s - (p + 9) / 10;
        if (total < 0) total = 0;
        h = static_cast<int>(total / 3600);
        m = static_cast<int>(total / 60 % 60);
        s = static_cast<int>(total % 60);
        f = 0;
    }
    static constexpr BYTE kRateBits[6] = {0x00, 0x20, 0x40, 0x60, 0x40, 0x60};
    const int format = EngineProjectLink().GetTimeCodeFormat(buffer->project);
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

BOOL MmcSend(MmcBuffer* buffer) {
    buffer->data[buffer->length++] = 0xF7;
    const MmcSettings& settings = GetMmcSettings();
    if (settings.delayMsecs != 0) {
        if (g_haveLastSend) {
            const DWORD delay = static_cast<DWORD>(settings.delayMsecs);
            // Bounded by real time too: a clock that stands still must not hang the caller.
            for (DWORD waited = 0; GetTickCount() - g_lastSend < delay && waited < delay; ++waited) Sleep(1);
        }
        g_lastSend = GetTickCount();
        g_haveLastSend = TRUE;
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

BOOL IsMmcOutputOn(CSeq* project) {
    if (!project) return FALSE;
    ISeqProjectLink& link = EngineProjectLink();
    return link.GetClockSource(project) == 2 && link.GetMmcOutputSwitch(project) ? TRUE : FALSE;
}

void MmcReset(CSeq* project) {
    if (g_resetSent || !IsMmcOutputOn(project)) return;
    g_resetSent = TRUE;
    MmcBuffer buffer;
    MmcInit(&buffer, project, TRUE, TRUE);
    MmcAppendByte(&buffer, 0x0D);
    MmcSend(&buffer);
}

void MmcAssignMaster(CSeq* project) {
    if (!IsMmcOutputOn(project)) return;
    const BYTE id = static_cast<BYTE>(EngineProjectLink().GetMmcDeviceId(project));
    MmcBuffer buffer;
    MmcInit(&buffer, project, TRUE, TRUE);
    MmcAppendField(&buffer, 0x49, &id, 1);
    MmcSend(&buffer);
    if (id == 127) return;
    static constexpr BYTE kWrite[4] = {0x5F, 0x02, 0x00, 0x01};
    static constexpr BYTE kMtc[1] = {0x02};
    MmcInit(&buffer, project, TRUE, FALSE);
    MmcAppendField(&buffer, 0x40, kWrite, 4);
    MmcAppendField(&buffer, 0x4B, kMtc, 1);
    MmcSend(&buffer);
}

namespace {

// One command message to the project's device: the bytes, then F7.
void SendCommand(CSeq* project, std::initializer_list<BYTE> bytes) {
    MmcBuffer buffer;
    MmcInit(&buffer, project, TRUE, FALSE);
    for (BYTE b : bytes) MmcAppendByte(&buffer, b);
    MmcSend(&buffer);
}

}  // namespace

void MmcLocate(CSeq* project, LONG tick) {
    if (!IsMmcOutputOn(project)) return;
    MmcBuffer buffer;
    MmcInit(&buffer, project, TRUE, FALSE);
    for (BYTE b : {0x44, 0x06, 0x01}) MmcAppendByte(&buffer, b);
    MmcAppendTime(&buffer, tick, FALSE, TRUE);
    MmcSend(&buffer);
}

void MmcSetPunchEvents(CSeq* project, LONG punchIn, LONG punchOut) {
    if (!IsMmcOutputOn(project)) return;
    if (punchIn == 0 && punchOut == 0) {
        SendCommand(project, {0x51, 0x02, 0x01, 0x01, 0x51, 0x02, 0x01, 0x02});
        return;
    }
    // The two general-purpose registers, then an event that strobes recording at the first and
    // one that exits it at the second.
    MmcBuffer buffer;
    MmcInit(&buffer, project, TRUE, FALSE);
    for (BYTE b : {0x40, 0x0C, 0x09}) MmcAppendByte(&buffer, b);
    MmcAppendTime(&buffer, punchIn, FALSE, FALSE);
    MmcAppendByte(&buffer, 0x0A);
    MmcAppendTime(&buffer, punchOut, FALSE, FALSE);
    for (BYTE b : {0x51, 0x06, 0x00, 0x01, 0x00, 0x01, 0x09, 0x06, 0x51, 0x06, 0x00, 0x02, 0x00, 0x01, 0x0A, 0x07})
        MmcAppendByte(&buffer, b);
    MmcSend(&buffer);
}

void MmcRecord(CSeq* project, BOOL on, BOOL force) {
    if (!IsMmcOutputOn(project)) return;
    if (!force && GetMmcSettings().useEvent) return;
    SendCommand(project, {static_cast<BYTE>(on ? 0x06 : 0x07)});
    g_strobed = on ? TRUE : FALSE;
}

void MmcPause(CSeq* project) {
    if (IsMmcOutputOn(project)) SendCommand(project, {0x09});
}

void MmcStop(CSeq* project) {
    if (!IsMmcOutputOn(project)) return;
    if (g_strobed) MmcRecord(project, FALSE, TRUE);
    SendCommand(project, {0x01});
    if (GetMmcSettings().useEvent) MmcSetPunchEvents(project, 0, 0);
}

void MmcDeferredPlay(CSeq* project, const MmcTransportState& state) {
    if (!IsMmcOutputOn(project)) return;
    if (GetMmcSettings().useEvent) {
        if (state.punch) MmcSetPunchEvents(project, state.punchIn, state.punchOut);
        else MmcSetPunchEvents(project, 0, 0);
    }
    SendCommand(project, {0x03});
}

void MmcUpdatePunch(CSeq* project, const MmcTransportState& state) {
    if (!IsMmcOutputOn(project)) return;
    if (!state.playing) {
        if (g_strobed) MmcRecord(project, FALSE, TRUE);
        return;
    }
    if (!state.punch) {
        if (!g_strobed) MmcRecord(project, TRUE, TRUE);  // the whole pass records
        return;
    }
    if (GetMmcSettings().useEvent) return;
    const bool inside = state.now >= state.punchIn && state.now < state.punchOut;
    if (g_strobed && !inside) MmcRecord(project, FALSE, TRUE);
    else if (!g_strobed && inside) MmcRecord(project, TRUE, TRUE);
}

BOOL IsMmcStrobed() { return g_strobed; }
