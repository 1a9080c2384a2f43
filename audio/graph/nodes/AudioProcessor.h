// The base of the graph's nodes: name, run state, sample rate, buffer size range and two ordered
// lists of stream records (inputs, outputs) addressed by position and by an id that stays stable
// while other streams come and go. It persists that common state (chunks 0x2003 to 0x2005).
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "audio/graph/TopologyManager.h"
#include "foundation/persist/PersistStream.h"
#include "platform/com/Guid.h"

// The state of the parameter group behind one automation connection of a stream.
struct StreamParamSnapshot {
    double value = 0.0;
    double offset = 0.0;
    BOOL recordEnabled = FALSE;
};

struct StreamParamKeyLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

class CAudioProcessor : public virtual IAudioProcessor {
public:
    // One stream record; held by value in the lists.
    struct CStreamInfo {
        LONG streamId = 0;
        DWORD channels = 2;
        BOOL enabled = TRUE;
        BOOL preFader = FALSE;
        BOOL sendPanLinked = FALSE;
        DWORD optionWord3 = 0;  // connection-set kind
        DWORD optionWord4 = 0;  // gain bypass of the stream's mixer pin
        std::map<GUID, StreamParamSnapshot, StreamParamKeyLess> params;
        IAudioProcessor* targetNode = nullptr;  // outputs: the node fed; not owned
        LONG targetInput = 0;
        BOOL busOutputMuted = FALSE;
    };
    using CStreamVector = std::vector<CStreamInfo>;

    // The persisted face of the node (0x2003); points back at its owner.
    class CAudProcPersist : public COVKPersistObject {
    public:
        explicit CAudProcPersist(CAudioProcessor* owner);
        BOOL IsInlineOnly() override { return FALSE; }
        STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
        // A load that fails leaves the node as it was.
        STDMETHOD(Load)(IStream* stream) override;
        STDMETHOD(LoadInstance)(IStream* stream, DWORD instance, BOOL restorePosition) override;

    private:
        CAudioProcessor* m_owner;
    };

    CAudioProcessor();
    CAudioProcessor(const CAudioProcessor&) = delete;
    CAudioProcessor& operator=(const CAudioProcessor&) = delete;
    ~CAudioProcessor() override;

    virtual IPersistStreamInit* GetPersistObject();
    HRESULT AddInputStreamWithId(LONG id) override;
    // An output given back at its place (0 or later) under its id, switched off; a bus keeps
    // the first place for its main output.
    HRESULT InsertOutputStreamWithId(LONG id, LONG position);
    // An input given back at its place (0..count) under its id; a node made of parts gives its
    // first part's input innerId, the id that part's input had.
    virtual HRESULT InsertInputStreamWithId(LONG id, LONG position, LONG innerId);

    // ---- IAudioProcessor -------------------------------------------------------------------
    HRESULT SetName(LPCWSTR name) override;
    HRESULT GetName(CString* out) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT GetState(DWORD* state) override;
    HRESULT GetSampleRate(DWORD* rate) override;
    HRESULT SetSampleRate(DWORD rate) override;
    HRESULT GetBufferSizeRange(DWORD* minimum, DWORD* maximum) override;
    HRESULT SetBufferSizeRange(DWORD minimum, DWORD maximum) override;
    HRESULT GetInputStreamCount(DWORD* count) override;
    HRESULT GetOutputStreamCount(DWORD* count) override;
    HRESULT GetInputStreamId(LONG position, LONG* id) override;
    HRESULT GetInputStreamIndex(LONG id, LONG* position) override;
    HRESULT GetOutputStreamId(LONG position, LONG* id) override;
    HRESULT GetOutputStreamIndex(LONG id, LONG* position) override;
    HRESULT AddInputStream(LONG* id) override;
    HRESULT RemoveInputStream(LONG id) override;
    HRESULT AddOutputStream(LONG* id) override;
    HRESULT RemoveOutputStream(LONG id) override;
    HRESULT GetInputStreamChannels(LONG position, DWORD* channels) override;
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override;
    HRESULT GetOutputStreamChannels(LONG position, DWORD* channels) override;
    HRESULT SetOutputStreamChannels(LONG position, DWORD channels) override;
    HRESULT IsInputStreamEnabled(LONG position) override;
    HRESULT IsOutputStreamEnabled(LONG position) override;
    HRESULT SetModeFlag(BOOL fileRendering) override;
    HRESULT GetStreamProperty(LONG position, DWORD* bits) override;
    HRESULT EnableInputStream(LONG position, BOOL enable) override;
    HRESULT EnableOutputStream(LONG position, BOOL enable) override;
    // The base node has no soft-synth contexts and no effects bin.
    HRESULT SetNodeSuspended(LONG nodeId, LONG flag) override;
    HRESULT GetEffectsBin(LONG which, IFxChain** bin) override;

    // ---- Used by the topology manager and the node kinds ------------------------------------
    // direction 0 input, 1 output.
    HRESULT GetStreamDirection(LONG id, LONG* direction);
    HRESULT SetInputStreamParam(LONG position, const GUID& key, const StreamParamSnapshot& value);
    HRESULT SetOutputStreamParam(LONG position, const GUID& key, const StreamParamSnapshot& value);
    HRESULT GetInputStreamParam(LONG position, const GUID& key, StreamParamSnapshot* value);
    HRESULT GetOutputStreamParam(LONG position, const GUID& key, StreamParamSnapshot* value);
    HRESULT SetOutputStreamTarget(LONG position, IAudioProcessor* node, LONG targetInput);
    HRESULT GetOutputStreamTarget(LONG position, IAudioProcessor** node, LONG* targetInput);
    HRESULT UpdateInputSummary();
    HRESULT UpdateOutputSummary();

    CStreamVector& Inputs() { return m_inputs; }
    CStreamVector& Outputs() { return m_outputs; }
    DWORD AnyInputEnabled() const { return m_anyInputEnabled; }
    DWORD EnabledOutputCount() const { return m_enabledOutputCount; }
    DWORD LastEnabledOutput() const { return m_lastEnabledOutput; }
    DWORD FirstEnabledOutput() const { return m_firstEnabledOutput; }
    LONG NextStreamId() const { return m_nextStreamId; }
    // The counter stream ids come from, put back by the undo of a step that took streams away
    // (the counter is saved with the node).
    void SetNextStreamId(LONG next) { m_nextStreamId = next; }
    DWORD SampleRate() const { return m_sampleRate; }
    DWORD MaxBufferSize() const { return m_maxBufferSize; }
    // What every node starts with and what a save records, whatever the engine runs with.
    static constexpr DWORD kSavedMaxBufferSize = 1024;
    DWORD RunState() const { return m_runState; }

protected:
    bool ValidInput(LONG position) const { return position >= 0 && size_t(position) < m_inputs.size(); }
    bool ValidOutput(LONG position) const { return position >= 0 && size_t(position) < m_outputs.size(); }

private:
    struct PersistedState;
    HRESULT AddStream(CStreamVector& list, bool output, LONG* id);
    HRESULT RemoveStream(LONG id, bool output);
    void RebuildIdMap();
    void TakeState(PersistedState& state);
    void SaveState(PersistedState* state) const;

    CStreamVector m_inputs;
    CStreamVector m_outputs;
    std::map<LONG, DWORD> m_idMap;
    DWORD m_sampleRate = 44100;
    DWORD m_minBufferSize = 64;
    DWORD m_maxBufferSize = kSavedMaxBufferSize;
    CString m_name;
    // Read by the reference clock from any thread while the transport runs and stops.
    std::atomic<DWORD> m_runState{0};
    LONG m_nextStreamId = 0;
    CAudProcPersist m_persist;
    DWORD m_anyInputEnabled = 0;
    DWORD m_enabledOutputCount = 0;
    DWORD m_lastEnabledOutput = 0;
    DWORD m_firstEnabledOutput = 0;
};

// Saves and loads stream lists in the node's format; also the parts a node kind persists.
HRESULT SerializeStreamVector(CPersistArchive* archive, CAudioProcessor::CStreamVector* list);
