/*
 * Holds a track's mixer strip settings, passes changes on to the engine and saves or loads the
 * lot. Most setters store the value first and then tell the engine through m_link, often only when
 * the project has an audio bridge; phase and channel mode go straight to the engine track. Edits
 * that touch the patch also mark the project's published tables as behind, because the play thread
 * sends from those. Serialize takes one versioned block at a time and uses the same code for
 * reading and writing. Load takes a snapshot of the strip beforehand and puts it back if reading
 * fails.
 */
#include "model/Strip.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/AudTrack.h"
#include "model/engine/ProjectServices.h"
#include "platform/win/Errors.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
constexpr LONG kFileResultNone = 22;

LONG Clamp(LONG v, LONG lo, LONG hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The double travels as the 64-bit integer with the same bits, so nothing is rounded and even a
// NaN comes back as written. When reading fails, the caller's value stays untouched.
HRESULT SerializeDouble(CPersistArchive* ar, double* value) {
    ULONGLONG bits = 0;
    std::memcpy(&bits, value, sizeof bits);
    HRESULT hr = ar->SerializeInt64(&bits);
    if (SUCCEEDED(hr) && !ar->IsStoring()) std::memcpy(value, &bits, sizeof bits);
    return hr;
}

}  // namespace

CStrip::CStrip(CTrack* track, LONG initialOutput, IStripLink* link)
    : COVKPersistObject(PERSIST_CStrip.Tag()),
      m_output(initialOutput),
      m_track(track),
      m_link(link ? link : AbsentProjectServices().stripLink) {
    for (int i = 0; i < 16; ++i) {
        m_channelTableA[i] = 0;
        m_channelTableB[i] = 64;
    }
    // The strip owns both objects and deletes them in its destructor. Other methods test the
    // pointers before use, so a link that creates none is allowed for.
    m_freeze = m_link->CreateFreezeState();
    m_inputFilter = m_link->CreateInputFilter();
}

CStrip::CStrip(const CStrip& source) : CStrip(source.m_track, 0, source.m_link) { source.CopyTo(*this); }

CStrip::~CStrip() {
    delete m_inputFilter;
    delete m_freeze;
}

// Copies the settings but not the routing or live state: output, solo, arm, mute, echo and phase
// stay as the target has them. Fields are written directly, so neither engine nor project hears of
// it. The filter's contents are copied, and each strip keeps its own filter object.
void CStrip::CopyTo(CStrip& t) const {
    if (&t == this) return;
    t.m_channel = m_channel;
    t.m_timeOffset = m_timeOffset;
    t.m_archived = m_archived;
    t.m_keyOffset = m_keyOffset;
    t.m_velocityOffset = m_velocityOffset;
    t.m_trim = m_trim;
    t.m_bankSelectMethod = m_bankSelectMethod;
    t.m_bank = m_bank;
    t.m_patch = m_patch;
    t.m_input = m_input;
    t.m_audioRouteValue = m_audioRouteValue;
    if (t.m_inputFilter && m_inputFilter) t.m_inputFilter->CopyFrom(m_inputFilter);
    t.m_freezeMode = m_freezeMode;
}

void CStrip::CopyAllFrom(const CStrip& o) {
    // The project counts the solo, arm and explicit mute of its tracks' own strips: a state put
    // back takes its counts along.
    if (CSeq* project = GetProject()) {
        // The counts must move before the fields below are overwritten, since the old and new
        // values are compared here. Going from soloed back to not soloed gives -1, and equal
        // values leave the count alone.
        if (m_solo != o.m_solo) project->AdjustCounter3(o.m_solo ? 1 : -1);
        if (m_recordArm != o.m_recordArm) project->AdjustCounter1(o.m_recordArm ? 1 : -1);
        // The XOR leaves only the bits that differ: 5 against 4 gives 1, so the explicit mute
        // changed and the count drops by one. A change in the other mute bits does not count.
        if (((m_muteBits ^ o.m_muteBits) & kMuteExplicit) && !m_track->IsSystemTrack())
            project->AdjustCounter2((o.m_muteBits & kMuteExplicit) ? 1 : -1);
    }
    o.CopyTo(*this);
    NotePatchEdit();
    m_bDirty = o.m_bDirty;
    m_output = o.m_output;
    m_solo = o.m_solo;
    m_recordArm = o.m_recordArm;
    m_muteBits = o.m_muteBits;
    m_flagV3 = o.m_flagV3;
    m_synthClassId = o.m_synthClassId;
    m_inputEcho = o.m_inputEcho;
    m_phase = o.m_phase;
    if (m_freeze && o.m_freeze) m_freeze->CopyFrom(o.m_freeze);
}

STDMETHODIMP CStrip::Load(IStream* stream) {
    // Reading changes fields as it goes, so a failure halfway would leave a mix of old and new
    // values. The snapshot is not the track's own strip, so GetProject gives it null and filling
    // it moves none of the project's counts.
    CStrip saved(m_track, m_output);
    saved.CopyAllFrom(*this);
    HRESULT hr = COVKPersistObject::Load(stream);
    if (FAILED(hr)) CopyAllFrom(saved);
    return hr;
}

// ---- Setters ------------------------------------------------------------------------------------

void CStrip::SetChannel(LONG channel) {
    if (channel != m_channel) m_link->RefreshTrackPlayState(m_track);  // with the old channel
    m_channel = channel;
    // The bank select method belongs to the pair of output and channel, so a new channel needs a
    // new lookup.
    m_bankSelectMethod = m_link->GetBankSelectMethod(m_track, m_output, channel);
    NotePatchEdit();
}

void CStrip::SetArchived(BOOL archived) {
    m_archived = archived != 0;
    if (m_link->HasAudioBridge(m_track)) m_link->UpdateTrackArchived(m_track, m_archived);
}

void CStrip::SetPhase(LONG phase) {
    m_phase = phase;
    if (CAudTrack* engineTrack = m_track ? m_track->GetTrackStream() : nullptr) engineTrack->SetBusValue(DWORD(phase));
}

HRESULT CStrip::SetChannelMode(LONG mode) {
    if (mode != 1 && mode != 2) return E_INVALIDARG;
    CAudTrack* engineTrack = m_track ? m_track->GetTrackStream() : nullptr;
    if (!engineTrack) return E_FAIL;
    // A failure returns before anything is stored. A success other than S_OK stores 3 - mode, so
    // asking for 2 and getting S_FALSE stores 1.
    const HRESULT hr = engineTrack->Rebuild(mode);
    if (FAILED(hr)) return hr;
    // 1: the record took the other mode.
    m_audioRouteValue = hr == S_OK ? mode : 3 - mode;
    return hr;
}

void CStrip::SetKeyOffset(LONG offset) {
    if (offset < -127 || offset > 127) return;
    m_keyOffset = offset;
    m_link->RefreshTrackPlayState(m_track);
}

void CStrip::SetVelocityOffset(LONG offset) {
    if (offset < -127 || offset > 127) return;
    m_velocityOffset = offset;
    m_link->RefreshTrackPlayState(m_track);
}

BOOL CStrip::SetTrim(double trim) {
    // The engine gets (trim - 0.5) x 36 dB: beyond 0..1 that is more than +-18 dB, and NaN is no
    // level at all.
    if (std::isnan(trim)) return FALSE;
    // A trim of 0.75 reaches the engine as +9 dB, and 1.2 is held at 1.0, which is +18 dB. The
    // value is kept even when there is no bridge to tell.
    m_trim = trim < 0.0 ? 0.0 : (trim > 1.0 ? 1.0 : trim);
    if (m_link->HasAudioBridge(m_track))
        m_link->UpdateTrackTrim(m_track, static_cast<float>((m_trim - 0.5) * 36.0f));
    return TRUE;
}

void CStrip::SetBank(LONG bank) {
    m_bank = bank;
    NotePatchEdit();
    SendPatch();
}

void CStrip::SetPatch(LONG patch) {
    m_patch = patch;
    NotePatchEdit();
    SendPatch();
}

void CStrip::SetBankSelectMethod(LONG method) {
    m_bankSelectMethod = method;
    NotePatchEdit();
    // Kept under the current output and channel, the pair by which SetChannel and SetOutputPort
    // look the method up again.
    m_link->StoreBankSelectMethod(m_track, m_output, m_channel, method);
    SendPatch();
}

void CStrip::SetTimeOffset(const LONG* ticks) {
    if (!ticks) return;
    m_timeOffset = *ticks;
    if (m_link->HasAudioBridge(m_track)) m_link->UpdateTrackTimeOffset(m_track, m_timeOffset);
}

LONG CStrip::SetOutputPort(LONG output) {
    // Called before m_output changes, so GetOutput still answers with the old port during this
    // call.
    m_link->NotifyOutputPort(m_track, output);
    m_output = output;
    if (m_link->HasAudioBridge(m_track)) m_link->UpdateTrackOutput(m_track, output);
    // A negative output marks an audio strip. Its time offset is cleared through the setter so
    // that the bridge gets the zero as well.
    if (output < 0) {
        const LONG zero = 0;
        SetTimeOffset(&zero);
    } else if (m_link->BindsConnections(m_track)) {
        // Cleared first, so a port without a known device does not keep the identifier of the
        // previous one.
        m_synthClassId = GUID{};
        GUID id = {};
        if (m_link->GetOutputDeviceId(m_track, output, FALSE, &id)) m_synthClassId = id;
    }
    m_link->RefreshTrackPlayState(m_track);
    m_bankSelectMethod = m_link->GetBankSelectMethod(m_track, m_output, m_channel);
    NotePatchEdit();
    return m_bankSelectMethod;
}

HRESULT CStrip::SetFreezeMode(LONG mode) {
    if (mode < 0 || mode >= 3) return E_INVALIDARG;
    m_freezeMode = mode;
    if (m_freeze) m_freeze->SetMode(mode);
    return S_OK;
}

void CStrip::SendPatch() {
    if (!m_link->IsPlayedProject(m_track)) return;
    // One reading of the shared fields serves both the port test and the send, so the two agree on
    // the output.
    const LONG output = m_output, channel = m_channel;
    if (m_link->IsRemoteControlPort(m_track, output)) {
        m_link->ResendRemoteState(m_track);
        return;
    }
    // A patch or channel of -1 means none is chosen and nothing is sent. A bank of -1 does not
    // stop the send and is passed on as it is.
    if (m_patch != -1 && channel != -1)
        m_link->PreviewPatch(m_track, output, channel, m_bank, m_patch, m_bankSelectMethod);
}

void CStrip::NotePatchEdit() {
    // The play thread sends the patch its last published table holds.
    if (CSeq* project = GetProject()) project->NoteClipEnvelopeEdit();
}

// ---- Persistence -----------------------------------------------------------------------------------

HRESULT CStrip::SerializeVersion0(CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    BOOL archived = m_archived, solo = m_solo, arm = m_recordArm;
    BYTE mute = m_muteBits;
    // The automated-mute bit is brought up to date only when someone reads it; the group may have
    // moved since (a connection, an envelope, the now time), and the saved bit sets it on open.
    if (storing && GetProject()) GetMuteStateBits(&mute);
    // A project saved during a pass, or a file that kept its mute, would open with a track
    // silenced and no mute shown.
    if (storing) mute = static_cast<BYTE>(mute & ~kMuteWhileRunning);
    LONG key = m_keyOffset, velocity = m_velocityOffset, input = m_input, legacyMask = 0;
    LONG output = m_output, channel = m_channel, timeOffset = m_timeOffset, route = m_audioRouteValue;
    LONG method = m_bankSelectMethod, bank = m_bank, patch = m_patch;
    double trim = m_trim;

    // The order of these calls is the file layout, so it must not change. Values pass through
    // locals, and the first failure skips the rest, so a block cut short here has not yet changed
    // the strip's fields.
    HRESULT hr = ar->SerializeDWord(&output);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&channel);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&timeOffset);
    if (SUCCEEDED(hr)) hr = ar->SerializeBool(&archived);
    if (SUCCEEDED(hr)) hr = ar->SerializeBool(&solo);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&route);
    if (SUCCEEDED(hr)) hr = ar->SerializeBool(&arm);
    if (SUCCEEDED(hr)) hr = ar->SerializeBytes(1, &mute);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&key);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&velocity);
    if (SUCCEEDED(hr)) hr = SerializeDouble(ar, &trim);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&method);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&bank);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&patch);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&input);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&legacyMask);
    if (FAILED(hr)) return hr;

    if (!storing) {
        // Values from the file are kept to what the strip can hold; the phase is normal unless
        // the last version says otherwise.
        m_phase = 1;
        m_output = output;
        // The channel is moved to the nearest limit, so 40 becomes 15, while a bank or patch out
        // of range becomes -1, none: a patch of 200 does not turn into 127.
        m_channel = Clamp(channel, -1, 15);
        m_timeOffset = timeOffset;
        m_audioRouteValue = route;
        m_bankSelectMethod = Clamp(method, 0, 3);
        m_bank = bank < -1 || bank > 16383 ? -1 : bank;
        m_patch = patch < -1 || patch > 127 ? -1 : patch;
        // The patch fields were set directly, without SetBank or SetPatch, so no patch is sent
        // during the load and the project has to be told here.
        NotePatchEdit();
        SetArchived(archived);
        SetSolo(solo);
        // An audio strip takes its input before the arm: arming without one would choose a
        // default input, or drop the saved arm.
        if (m_output < 0) SetInput(input);
        SetRecordArm(arm);
        if (m_link->IsSystemTrack(m_track)) mute = 0;
        // The running-only bits are masked on reading too, because a file may hold them: a byte of
        // 9 sets just the explicit mute, 1.
        SetMuteState(static_cast<BYTE>(mute & ~kMuteWhileRunning), 0);
        SetKeyOffset(key);
        SetVelocityOffset(velocity);
        if (m_output < 0) {
            SetTrim(trim);  // NaN is refused, the rest kept within 0..1
        } else if (m_inputFilter) {
            std::vector<LONG> devices;
            // The single mask in this block applies to every MIDI input device. The version 1
            // block resets the filter before reading its own masks per device.
            m_link->GetMidiInDeviceIds(&devices);
            for (LONG d : devices) m_inputFilter->SetChannelMask(d, static_cast<WORD>(legacyMask));
        }
    } else {
        // The identifier is looked up afresh for each save, and only a soft synth's device counts,
        // so other ports write an empty one.
        m_synthClassId = GUID{};
        GUID id = {};
        if (m_link->GetOutputDeviceId(m_track, m_output, TRUE, &id)) m_synthClassId = id;
    }
    hr = ar->SerializeGuid(&m_synthClassId);
    if (FAILED(hr)) return hr;
    return SerializeEffects(ar);
}

HRESULT CStrip::SerializeEffects(CPersistArchive* ar) {
    // Uses m_output, which on loading SerializeVersion0 has just set, so this has to run after
    // those fields.
    const BOOL audio = m_output < 0 && !(m_link->IsSystemTrack(m_track));
    BOOL hasFx = ar->IsStoring() && !audio && m_link->HasMidiFxInsert(m_track);
    HRESULT hr = ar->SerializeBool(&hasFx);
    if (FAILED(hr) || !hasFx) return hr;
    // Takes up a place in the stream: written as FALSE, and read without being used so that the
    // effects data after it starts at the right position.
    BOOL reserved = FALSE;
    hr = ar->SerializeBool(&reserved);
    if (FAILED(hr)) return hr;
    if (ar->IsStoring()) return FAILED(m_link->SaveMidiFx(m_track, ar->GetStream())) ? E_FAIL : S_OK;
    // The project first decides how to treat the loader's status. Then 22 counts as success, and
    // any other value becomes a failing HRESULT: 5 gives 0x8CA20005.
    LONG status = m_link->AddFileResult(m_track, m_link->LoadMidiFx(m_track, ar->GetStream()));
    return status == kFileResultNone ? S_OK : static_cast<HRESULT>(static_cast<DWORD>(status) | 0x8CA20000u);
}

STDMETHODIMP CStrip::Serialize(DWORD tag, CPersistArchive* ar) {
    switch (PersistTagVersion(tag)) {
        case 0: return SerializeVersion0(ar);
        case 1: {
            if (!m_inputFilter) return E_UNEXPECTED;
            // Emptied first, so devices the file does not mention do not keep their old masks.
            if (!ar->IsStoring()) m_inputFilter->Reset();
            HRESULT hr = ar->SerializeChild(m_inputFilter->GetPersistFace());
            LONG echo = m_inputEcho;
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&echo);
            if (SUCCEEDED(hr) && !ar->IsStoring()) SetInputEcho(echo);
            return hr;
        }
        case 2: {
            LONG mode = m_freezeMode;
            HRESULT hr = ar->SerializeDWord(&mode);
            if (SUCCEEDED(hr) && !ar->IsStoring()) m_freezeMode = mode < 0 || mode >= 3 ? 0 : mode;
            return hr;
        }
        case 3: return ar->SerializeBool(&m_flagV3);
        case 4: {
            if (!m_freeze) return E_UNEXPECTED;
            HRESULT hr = ar->SerializeChild(m_freeze->GetPersistFace());
            if (FAILED(hr)) return hr;
            // An inverted phase follows the freeze state as one more word; a strip in normal
            // phase writes nothing there, so such files are as they were, and a file without the
            // word reads as normal phase.
            LONG phase = m_phase;
            if (ar->IsStoring()) return phase ? S_OK : ar->SerializeDWord(&phase);
            // Normal phase is assumed until a further 4-byte word is found. The result goes
            // through SetPhase so that an existing engine track gets it too.
            phase = 1;
            if (SUCCEEDED(ar->CheckRemaining(1, 4)) && FAILED(hr = ar->SerializeDWord(&phase))) return hr;
            SetPhase(phase);
            return S_OK;
        }
        default: return kUnknownVersion;
    }
}
