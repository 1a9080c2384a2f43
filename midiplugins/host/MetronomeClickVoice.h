// The audio metronome click: two sample files (first beat, other beats) played by the loop
// player soft synth in a node of the project's audio graph. The voice keeps the click's settings,
// the node ids and the player, pushes every setting to the player and follows the transport.
// Settings made while there is no player are kept and pushed when one comes.
#pragma once

#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

struct AudioClickSettings;

// {F718845E-BC87-4248-83C4-A9C99294EA63}
inline constexpr CLSID CLSID_LoopDeck = {0xF718845E, 0xBC87, 0x4248, {0x83, 0xC4, 0xA9, 0xC9, 0x92, 0x94, 0xEA, 0x63}};
// {316CC764-F559-4070-B56C-CE315857E979}
inline constexpr IID IID_ILoopDeck = {0x316CC764, 0xF559, 0x4070, {0xB5, 0x6C, 0xCE, 0x31, 0x58, 0x57, 0xE9, 0x79}};

class CBeatcell;
class CBeatcellPool;

// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The loop player's face: the four dispatch operations (which it does not serve), then its own,
// in slot order from 7. Clips are the loop clips of the host's pool, keys their pool keys.
struct ILoopDeck : IUnknown {
    STDMETHOD(GetTypeInfoCount)(UINT* count) PURE;
    STDMETHOD(GetTypeInfo)(UINT index, DWORD locale, void** info) PURE;
    STDMETHOD(GetIDsOfNames)(REFIID riid, void* names, UINT count, DWORD locale, LONG* ids) PURE;
    STDMETHOD(Invoke)(LONG id, REFIID riid, DWORD locale, WORD flags, void* params, void* result, void* exception,
                      UINT* argument) PURE;
    STDMETHOD(CreateClipCopy)(const char* name, LONG kind, CBeatcell** clip, CBeatcell* source, DWORD* key) PURE;
    STDMETHOD(CreateClipCopyFromPool)(const char* name, LONG kind, CBeatcell** clip, DWORD sourceKey, DWORD* key) PURE;
    STDMETHOD(CreateClipReference)(const char* name, LONG kind, CBeatcell** clip, CBeatcell* source, DWORD* key) PURE;
    STDMETHOD(AddToPlayList)(DWORD key) PURE;
    STDMETHOD(RemoveFromPlayList)(DWORD key) PURE;
    STDMETHOD(get_ClipPool)(CBeatcellPool** pool) PURE;
    STDMETHOD(put_ClipPool)(CBeatcellPool* pool) PURE;
    // "First" and "Other": the sample file of a beat kind (an ANSI path); detail 1 or 2 tells why
    // a file could not be used.
    STDMETHOD(LoadAccentSample)(const char* name, const char* path, LONG* detail) PURE;
    STDMETHOD(LoadBeatSample)(const char* name, const char* path, LONG* detail) PURE;
    STDMETHOD(get_ClickLength)(LONG* ticks) PURE;
    STDMETHOD(put_ClickLength)(LONG ticks) PURE;
    STDMETHOD(get_AccentNote)(LONG* note) PURE;
    STDMETHOD(put_AccentNote)(LONG note) PURE;
    STDMETHOD(get_AccentVelocity)(LONG* velocity) PURE;
    STDMETHOD(put_AccentVelocity)(LONG velocity) PURE;
    STDMETHOD(get_BeatNote)(LONG* note) PURE;
    STDMETHOD(put_BeatNote)(LONG note) PURE;
    STDMETHOD(get_BeatVelocity)(LONG* velocity) PURE;
    STDMETHOD(put_BeatVelocity)(LONG velocity) PURE;
    STDMETHOD(get_MetronomeSounding)(BOOL* sounding) PURE;
    STDMETHOD(get_MetronomeGain)(float* gain) PURE;
    STDMETHOD(put_MetronomeGain)(float gain) PURE;
    STDMETHOD(get_MetronomeEnabled)(BOOL* enabled) PURE;
    STDMETHOD(put_MetronomeEnabled)(BOOL enabled) PURE;
    STDMETHOD(get_AccentUsesTone)(BOOL* tone) PURE;
    STDMETHOD(put_AccentUsesTone)(BOOL tone) PURE;
    STDMETHOD(get_BeatUsesTone)(BOOL* tone) PURE;
    STDMETHOD(put_BeatUsesTone)(BOOL tone) PURE;
    STDMETHOD(get_Kind1On)(BOOL* on) PURE;
    STDMETHOD(put_Kind1On)(BOOL on) PURE;
    STDMETHOD(get_Kind2On)(BOOL* on) PURE;
    STDMETHOD(put_Kind2On)(BOOL on) PURE;
    STDMETHOD(get_MetronomeOn)(BOOL* on) PURE;
    STDMETHOD(put_MetronomeOn)(BOOL on) PURE;
    STDMETHOD(AddPrivateClip)(DWORD key) PURE;
    STDMETHOD(RemovePrivateClip)(DWORD key) PURE;
    STDMETHOD(ClearPrivateClips)() PURE;
};

// What the voice asks of the project's audio graph. Node ids are the topology's; -1 is none.
struct IClickVoiceGraph {
    // The next free node id, the counter moved on.
    virtual HRESULT AllocateNodeId(LONG* id) = 0;
    // A synth node (kind 1) for a source node.
    virtual HRESULT CreateSynthNode(LONG sourceId, LONG* synthId) = 0;
    // The bus the project's click plays into by default.
    virtual HRESULT GetDefaultOutputBus(LONG* busId) = 0;
    // The bus the source node's output plays into: S_OK, S_FALSE when it is not connected.
    virtual HRESULT GetOutputBus(LONG sourceId, LONG* busId) = 0;
    virtual HRESULT ConnectOutput(LONG sourceId, LONG busId) = 0;
    virtual HRESULT DisconnectOutput(LONG sourceId) = 0;
    // Readies the synth node to host a soft synth.
    virtual HRESULT PrepareSynthNode(LONG synthId) = 0;
    // The plug-in the node hosts with a reference (S_FALSE and null when none) and its class.
    virtual HRESULT GetHostedPlugIn(LONG synthId, IUnknown** plugIn, CLSID* classId) = 0;
    // Creates a plug-in of the class in the node under the name and gives it with a reference.
    virtual HRESULT CreatePlugIn(LONG synthId, const CLSID& classId, const char* name, IUnknown** plugIn) = 0;
    virtual BOOL NodeExists(LONG id) = 0;
    virtual HRESULT StopNode(LONG sourceId) = 0;
    // Removes the route of the source node and both nodes.
    virtual HRESULT RemoveNodes(LONG sourceId, LONG synthId) = 0;
    // TRUE silences the node, FALSE lets it sound.
    virtual HRESULT SilenceNode(LONG synthId, BOOL silent) = 0;

protected:
    ~IClickVoiceGraph() = default;
};

class MetronomeClickVoice {
public:
    // The folder the default files are taken from: "Metronome" beside the program.
    explicit MetronomeClickVoice(std::u16string defaultFolder);
    ~MetronomeClickVoice();
    MetronomeClickVoice(const MetronomeClickVoice&) = delete;
    MetronomeClickVoice& operator=(const MetronomeClickVoice&) = delete;

    // Integers are held to their range (below the minimum: the minimum; at or above the maximum:
    // the maximum), reals too (negative or not a number: 0). Stored always, pushed when a player
    // exists.
    void SetOption1(LONG value);
    void SetOption2(LONG value);
    void SetFirstBeatFile(const std::u16string& path);
    void SetOtherBeatFile(const std::u16string& path);
    void SetSetting1(LONG value);
    void SetSetting2(double value);
    void SetSetting3(LONG value);
    void SetSetting4(double value);
    void SetLength(LONG value);
    void SetGain(double value);

    LONG GetOption1() const { return m_option1; }
    LONG GetOption2() const { return m_option2; }
    const std::u16string& GetFirstBeatFile() const { return m_firstFile; }
    const std::u16string& GetOtherBeatFile() const { return m_otherFile; }
    LONG GetSetting1() const { return m_setting1; }
    double GetSetting2() const { return m_setting2; }
    LONG GetSetting3() const { return m_setting3; }
    double GetSetting4() const { return m_setting4; }
    LONG GetLength() const { return m_length; }
    double GetGain() const { return m_gain; }
    LONG GetSourceNodeId() const { return m_sourceId; }
    LONG GetSynthNodeId() const { return m_synthId; }
    LONG GetOutputId() const { return m_outputId; }
    BOOL IsConnected() const { return m_connected; }
    ILoopDeck* GetLoopPlayer() const { return m_player.Get(); }

    // The project's stored values: options, files, settings, length, source node and output.
    void LoadFrom(const AudioClickSettings& settings);
    void SaveTo(AudioClickSettings* settings) const;

    // Gain, options, settings 1-4, length, then the two files.
    void ApplyAll();
    // E_INVALIDARG without a player; missing files fall back to the default folder's.
    HRESULT Init();
    void SetPlaying(BOOL on);

    // Makes the nodes, routes them, finds or creates the loop player and attaches it to the
    // project's soft-synth host context. E_POINTER without a graph; fails, unconnected, when no
    // loop player can be had. Ids already given stay, so a later call goes on from there; a
    // connected voice answers S_OK at once.
    HRESULT Connect(IClickVoiceGraph* graph, IUnknown* hostContext);
    HRESULT Disconnect(IClickVoiceGraph* graph);
    HRESULT SetActive(IClickVoiceGraph* graph, BOOL on);

    // The player's soft-synth face (S_FALSE without a player or the face).
    HRESULT DetachSynth();
    HRESULT AttachSynth(IUnknown* hostContext);
    HRESULT NotifyPlayStart(LONG time);
    HRESULT NotifyPlayStop(LONG time);

private:
    HRESULT Route(IClickVoiceGraph* graph);
    void PushFile(bool first);

    ComPtr<ILoopDeck> m_player;
    std::u16string m_defaultFolder;
    LONG m_option1 = 0, m_option2 = 0;
    std::u16string m_firstFile, m_otherFile;
    LONG m_setting1 = 96;
    double m_setting2 = 101.0;
    LONG m_setting3 = 92;
    double m_setting4 = 99.0;
    LONG m_length = 60;
    double m_gain = 1.0;
    LONG m_sourceId = -1, m_synthId = -1, m_outputId = -1;
    BOOL m_connected = FALSE;
};
