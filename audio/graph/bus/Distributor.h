// A node that is a chain of other nodes: every buffer passes the children in series, first to
// last. Input-side stream operations go to the first child, output-side ones to the last; run
// state and format changes reach every child. The children are not owned.
#pragma once

#include <vector>

#include "audio/graph/nodes/AudioProcessor.h"

class CMixWidth;

class CDistributor : public virtual CAudioProcessor {
public:
    // The persisted face (0x2006): the node's own state, then each child's.
    class CDistPersist : public COVKPersistObject {
    public:
        explicit CDistPersist(CDistributor* owner);
        BOOL IsInlineOnly() override { return FALSE; }
        STDMETHOD(Serialize)(DWORD version, CPersistArchive* archive) override;

    private:
        CDistributor* m_owner;
    };

    // mixWidth: the width the engine mixes at (null: 32).
    explicit CDistributor(const CMixWidth* mixWidth = nullptr);
    ~CDistributor() override;

    IPersistStreamInit* GetPersistObject() override;
    HRESULT AddInputStreamWithId(LONG id) override;
    HRESULT InsertInputStreamWithId(LONG id, LONG position, LONG innerId) override;

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run() override;
    HRESULT SetSampleRate(DWORD rate) override;
    HRESULT SetBufferSizeRange(DWORD minimum, DWORD maximum) override;
    HRESULT SetModeFlag(BOOL fileRendering) override;
    HRESULT AddInputStream(LONG* id) override;
    HRESULT RemoveInputStream(LONG id) override;
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override;
    HRESULT EnableInputStream(LONG position, BOOL enable) override;
    HRESULT SetOutputStreamChannels(LONG position, DWORD channels) override;
    HRESULT GetOutputStreamChannels(LONG position, DWORD* channels) override;
    HRESULT EnableOutputStream(LONG position, BOOL enable) override;
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override;
    HRESULT ProcessOutput(LONG position, IMediaSample** sample) override;

    // The chain, first to last; changed only while the graph is held.
    std::vector<IAudioProcessor*>& Children() { return m_children; }

protected:
    // The last child's output count at a position, 0 when it cannot tell.
    bool LastChildHasOutput(LONG position);
    // The rest of the chain after the first child answered hr and sample (one reference, taken).
    // width: what the output is converted to at the end (null: the distributor's output width,
    // asked of it; 0: the chain's own).
    HRESULT ContinueChain(LONG position, HRESULT hr, IMediaSample* sample, IMediaSample** out,
                          const DWORD* width = nullptr);

private:
    // The first child's input for the distributor's new input id, or that input taken back.
    HRESULT AddInnerInputOrUndo(LONG id, LONG nextBefore);

    std::vector<IAudioProcessor*> m_children;
    CDistPersist m_distPersist;
    const CMixWidth* m_mixWidth;
};

// Converts a chained engine sample of the mix width bits in place between channel counts (1 and 2
// per buffer pair).
HRESULT ConvertChainChannels(IMediaSample* sample, DWORD from, DWORD to, WORD bits);
