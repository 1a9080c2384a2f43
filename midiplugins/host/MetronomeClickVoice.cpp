/*
 * Keeps the metronome click's settings and drives the loop player that sounds them. Setters store
 * a value, clamped where it has a range, and push it at once if a player is there. Connect makes
 * the nodes and gets the player from the graph; Init then enables it and pushes everything;
 * SetActive and SetPlaying switch the click; Disconnect removes the nodes and drops the player.
 * Nothing here takes a lock, so callers must keep calls from overlapping.
 */
#include "midiplugins/host/MetronomeClickVoice.h"

#include <cmath>
#include <cstring>

#include "model/engine/MfxInterfaces.h"
#include "model/Metronome.h"
#include "platform/win/Path.h"
#include "platform/win/Text.h"

namespace {

LONG ClampInt(LONG value, LONG low, LONG high) { return value < low ? low : value >= high ? high : value; }

double ClampReal(double value, double high) {
    if (!(value >= 0.0)) return 0.0;  // negative or not a number
    return value >= high ? high : value;
}

// The path in the system code page, at most 259 bytes and terminated; empty when it does not fit.
void ToAnsiPath(const std::u16string& path, char (&buffer)[260]) {
    std::memset(buffer, 0, sizeof buffer);
    // A conversion that fails can leave part of the path behind, so the first byte is cleared: the
    // player gets an empty path, never a cut one.
    if (WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(path.c_str()), -1, buffer, sizeof buffer, nullptr,
                            nullptr) == 0)
        buffer[0] = 0;
    buffer[sizeof buffer - 1] = 0;
}

bool NamesFile(const std::u16string& path) {
    return !path.empty() && PathFileExistsW(reinterpret_cast<LPCWSTR>(path.c_str()));
}

// Null stands both for no player and for a player without this face, which is why the callers
// answer S_FALSE in either case.
ComPtr<IMfxSoftSynth> SoftSynthOf(ILoopDeck* player) {
    ComPtr<IMfxSoftSynth> synth;
    if (player) player->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth));
    return synth;
}

}  // namespace

MetronomeClickVoice::MetronomeClickVoice(std::u16string defaultFolder) : m_defaultFolder(std::move(defaultFolder)) {}

MetronomeClickVoice::~MetronomeClickVoice() = default;

void MetronomeClickVoice::SetOption1(LONG value) {
    m_option1 = value;
    if (m_player) m_player->put_AccentUsesTone(value);
}

void MetronomeClickVoice::SetOption2(LONG value) {
    m_option2 = value;
    if (m_player) m_player->put_BeatUsesTone(value);
}

// Sends one sample path to the player. The load results and the detail value are not looked at, so
// a file that cannot be loaded goes unreported here.
void MetronomeClickVoice::PushFile(bool first) {
    if (!m_player) return;
    char path[260];
    LONG zero = 0;
    if (first) {
        ToAnsiPath(m_firstFile, path);
        m_player->LoadAccentSample("First", path, &zero);
    } else {
        ToAnsiPath(m_otherFile, path);
        m_player->LoadBeatSample("Other", path, &zero);
    }
}

void MetronomeClickVoice::SetFirstBeatFile(const std::u16string& path) {
    m_firstFile = path;
    PushFile(true);
}

void MetronomeClickVoice::SetOtherBeatFile(const std::u16string& path) {
    m_otherFile = path;
    PushFile(false);
}

void MetronomeClickVoice::SetSetting1(LONG value) {
    m_setting1 = ClampInt(value, 0, 127);
    if (m_player) m_player->put_AccentNote(m_setting1);
}

void MetronomeClickVoice::SetSetting2(double value) {
    m_setting2 = ClampReal(value, 127.0);
    // The player takes whole velocities, so the fraction is cut, not rounded: 101.7 is stored as
    // it is and pushed as 101.
    if (m_player) m_player->put_AccentVelocity(static_cast<LONG>(m_setting2));
}

void MetronomeClickVoice::SetSetting3(LONG value) {
    m_setting3 = ClampInt(value, 0, 127);
    if (m_player) m_player->put_BeatNote(m_setting3);
}

void MetronomeClickVoice::SetSetting4(double value) {
    m_setting4 = ClampReal(value, 127.0);
    if (m_player) m_player->put_BeatVelocity(static_cast<LONG>(m_setting4));
}

void MetronomeClickVoice::SetLength(LONG value) {
    // Zero or less becomes 1, and 960 or more becomes 959.
    m_length = ClampInt(value, 1, 959);
    if (m_player) m_player->put_ClickLength(m_length);
}

void MetronomeClickVoice::SetGain(double value) {
    m_gain = ClampReal(value, 2.0);
    if (m_player) m_player->put_MetronomeGain(float(m_gain));
}

// Only fills the fields; nothing reaches the player until ApplyAll or Init. The gain is not part
// of the stored settings and keeps its present value.
void MetronomeClickVoice::LoadFrom(const AudioClickSettings& s) {
    m_option1 = s.settingA;
    m_option2 = s.settingB;
    m_firstFile = std::u16string(reinterpret_cast<const char16_t*>(s.firstBeatFile.GetString()));
    m_otherFile = std::u16string(reinterpret_cast<const char16_t*>(s.otherBeatFile.GetString()));
    // Stored values are held to the ranges a setter would give them.
    m_setting1 = ClampInt(s.firstBeatKey, 0, 127);
    m_setting2 = ClampReal(s.firstBeatLevel, 127.0);
    m_setting3 = ClampInt(s.otherBeatKey, 0, 127);
    m_setting4 = ClampReal(s.otherBeatLevel, 127.0);
    m_length = ClampInt(s.baseKey, 1, 959);
    // A stored source id other than -1 makes Connect skip allocating one. The synth node's id is
    // not stored, so a newly loaded voice has its synth node created by Connect.
    m_sourceId = s.engineObject1;
    m_outputId = s.engineObject2;
}

void MetronomeClickVoice::SaveTo(AudioClickSettings* s) const {
    s->settingA = m_option1;
    s->settingB = m_option2;
    s->firstBeatFile = CString(reinterpret_cast<LPCWSTR>(m_firstFile.c_str()));
    s->otherBeatFile = CString(reinterpret_cast<LPCWSTR>(m_otherFile.c_str()));
    s->firstBeatKey = m_setting1;
    // Levels are held as double but stored as float, so a fractional level can come back slightly
    // changed.
    s->firstBeatLevel = static_cast<float>(m_setting2);
    s->otherBeatKey = m_setting3;
    s->otherBeatLevel = static_cast<float>(m_setting4);
    s->baseKey = m_length;
    s->engineObject1 = m_sourceId;
    s->engineObject2 = m_outputId;
}

void MetronomeClickVoice::ApplyAll() {
    if (!m_player) return;
    m_player->put_MetronomeGain(float(m_gain));
    m_player->put_AccentUsesTone(m_option1);
    m_player->put_BeatUsesTone(m_option2);
    m_player->put_AccentNote(m_setting1);
    m_player->put_AccentVelocity(static_cast<LONG>(m_setting2));
    m_player->put_BeatNote(m_setting3);
    m_player->put_BeatVelocity(static_cast<LONG>(m_setting4));
    m_player->put_ClickLength(m_length);
    PushFile(true);
    PushFile(false);
}

// Needs the player that Connect obtains. If enabling the metronome fails, nothing else is changed.
HRESULT MetronomeClickVoice::Init() {
    if (!m_player) return E_INVALIDARG;
    const HRESULT hr = m_player->put_MetronomeEnabled(1);
    if (FAILED(hr)) return hr;
    // The click is held off while notes, levels and files change, and goes on again once all of
    // them are in place.
    SetPlaying(FALSE);
    // The fallback replaces the stored path, so a later SaveTo writes the default file's path in
    // place of the one that was not found.
    if (!NamesFile(m_firstFile)) m_firstFile = m_defaultFolder + u"/Ping Hi.wav";
    if (!NamesFile(m_otherFile)) m_otherFile = m_defaultFolder + u"/Ping Low.wav";
    ApplyAll();
    SetPlaying(TRUE);
    return S_OK;
}

void MetronomeClickVoice::SetPlaying(BOOL on) {
    if (m_player) m_player->put_MetronomeOn(on);
}

// Makes sure the source node plays into a bus. Only S_FALSE, meaning not connected, leads to a new
// connection; an existing one is left alone, and if it goes to another bus only m_outputId is
// updated.
HRESULT MetronomeClickVoice::Route(IClickVoiceGraph* graph) {
    LONG bus = -1;
    const HRESULT hr = graph->GetOutputBus(m_sourceId, &bus);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) {
        // Playing into another bus than the voice's: the default output is taken again.
        if (bus != m_outputId) return graph->GetDefaultOutputBus(&m_outputId);
        return S_OK;
    }
    return graph->ConnectOutput(m_sourceId, m_outputId);
}

HRESULT MetronomeClickVoice::Connect(IClickVoiceGraph* graph, IUnknown* hostContext) {
    if (!graph) return E_POINTER;
    // Nodes made by a call that found no player are used again, but that call made no connection.
    if (m_connected && m_sourceId != -1 && m_synthId != -1) return S_OK;
    HRESULT hr;
    // Each step runs only while its id is still -1. The order matters: the synth node is made for
    // the source id, and Route needs both the source and the output id.
    if (m_sourceId == -1 && FAILED(hr = graph->AllocateNodeId(&m_sourceId))) return hr;
    if (m_synthId == -1 && FAILED(hr = graph->CreateSynthNode(m_sourceId, &m_synthId))) return hr;
    if (m_outputId == -1 && FAILED(hr = graph->GetDefaultOutputBus(&m_outputId))) return hr;
    if (FAILED(hr = Route(graph))) return hr;
    if (FAILED(hr = graph->PrepareSynthNode(m_synthId))) return hr;

    ComPtr<IUnknown> plugIn;
    CLSID hosted{};
    // The node may already host a plug-in, which is then used; a new one is created only when
    // there is none.
    if (FAILED(hr = graph->GetHostedPlugIn(m_synthId, &plugIn, &hosted))) return hr;
    if (!plugIn) {
        if (FAILED(hr = graph->CreatePlugIn(m_synthId, CLSID_LoopDeck, "LoopDeck", &plugIn))) return hr;
        if (!plugIn) return S_FALSE;
        hosted = CLSID_LoopDeck;
    }
    // The player's own face is asked for only when the hosted class is the loop deck, so another
    // plug-in in the node ends in E_NOINTERFACE below.
    if (!m_player && hosted == CLSID_LoopDeck)
        plugIn->QueryInterface(IID_ILoopDeck, reinterpret_cast<void**>(&m_player));
    // The click cannot sound without a player: nothing is marked connected.
    if (!m_player) return E_NOINTERFACE;
    // The result of attaching is ignored: a player without the soft-synth face still counts as
    // connected. Settings are not pushed here; that is left to Init or ApplyAll.
    AttachSynth(hostContext);
    m_connected = TRUE;
    return S_OK;
}

HRESULT MetronomeClickVoice::Disconnect(IClickVoiceGraph* graph) {
    if (!graph) return E_POINTER;
    if (!m_connected) return S_OK;
    // The click is stopped and the player let go of the host context while its node still exists;
    // only then are the nodes removed.
    SetPlaying(FALSE);
    DetachSynth();
    if (m_sourceId != -1 && graph->NodeExists(m_sourceId)) {
        graph->StopNode(m_sourceId);
        const HRESULT hr = graph->RemoveNodes(m_sourceId, m_synthId);
        // On failure the player, the ids and the connected mark all stay, so Disconnect can be
        // called again. If the node is already gone, the removal is skipped and the state is
        // simply reset.
        if (FAILED(hr)) return hr;
    }
    m_player = nullptr;
    m_sourceId = m_synthId = -1;
    m_connected = FALSE;
    return S_OK;
}

HRESULT MetronomeClickVoice::SetActive(IClickVoiceGraph* graph, BOOL on) {
    if (!graph) return E_POINTER;
    HRESULT hr = Route(graph);
    if (SUCCEEDED(hr)) hr = graph->SilenceNode(m_synthId, on ? FALSE : TRUE);
    // The player is switched even when routing or silencing failed; the caller still gets that
    // failure.
    SetPlaying(on);
    return hr;
}

HRESULT MetronomeClickVoice::DetachSynth() {
    ComPtr<IMfxSoftSynth> synth = SoftSynthOf(m_player.Get());
    return synth ? synth->DetachContext() : S_FALSE;
}

HRESULT MetronomeClickVoice::AttachSynth(IUnknown* hostContext) {
    if (!m_player) return S_FALSE;
    if (!hostContext) return E_FAIL;
    ComPtr<IMfxSoftSynth> synth = SoftSynthOf(m_player.Get());
    if (!synth) return S_FALSE;
    // Any earlier context is dropped first, so attaching twice does not leave the player tied to
    // the old one.
    synth->DetachContext();
    // The host hands the player a reference of its own, which the player's connection consumes
    // whether it keeps the context or not.
    hostContext->AddRef();
    return synth->AttachContext(hostContext);
}

HRESULT MetronomeClickVoice::NotifyPlayStart(LONG time) {
    ComPtr<IMfxSoftSynth> synth = SoftSynthOf(m_player.Get());
    return synth ? synth->OnPlayStart(time) : S_FALSE;
}

HRESULT MetronomeClickVoice::NotifyPlayStop(LONG time) {
    ComPtr<IMfxSoftSynth> synth = SoftSynthOf(m_player.Get());
    return synth ? synth->OnPlayStop(time) : S_FALSE;
}
