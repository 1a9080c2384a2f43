// The automation renderer and recorder of a document: the engine begins a pass, sends one time
// window per processing period and ends the pass; around a recording pass the recorder starts and
// ends recording on every record-enabled group.
//
// The document creates it over its own settings, group collection, connection registry and render
// lock and answers IAutomationRenderer and IAutomationRenderer2 with it; its IUnknown is the
// document's.
//
// Real time: SendEx takes the render lock and each group only by try-lock. When another thread
// holds one of them the window is kept and sent with the next window, so nothing is lost and the
// render thread never waits. The render set and the lists of a pass start keep their storage
// between passes: after the first pass a pass allocates nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "automation/RendererInterfaces.h"
#include "automation/ServerSupport.h"

namespace fwauto {

class CConnectionGroup;
class CConnectionGroups;
class CConnections;

// What a renderer is made over. None is counted: all belong to the object in outer.
struct AutomationRendererParts {
    IUnknown* outer = nullptr;       // the document: identity and reference count
    IAutomationDoc* doc = nullptr;   // modes, loop properties and the time server
    CConnectionGroups* groups = nullptr;
    CConnections* connections = nullptr;
    Lock* renderLock = nullptr;      // the document's: render mode and loop change under it too
};

class CAutomationRenderer final : public IAutomationRenderer2 {
public:
    // The renderer with its segment buffer; E_POINTER for missing parts, E_OUTOFMEMORY.
    static HRESULT Create(const AutomationRendererParts& parts, CAutomationRenderer** renderer);
    // Ends the renderer for good (the document's close or destruction): the pass is ended, the
    // render set let go and the buffer freed.
    void Close();
    ~CAutomationRenderer();

    // The envelope segments the render buffer holds room for.
    DWORD Capacity() const { return capacity_; }
    // True while another thread holds the render lock (a pass renders).
    bool RenderLockBusy() {
        std::unique_lock<Lock> g(renderLock_, std::try_to_lock);
        return !g.owns_lock();
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return parts_.outer->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return parts_.outer->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return parts_.outer->Release(); }

    STDMETHODIMP Begin(LONGLONG rtBegin) override { return BeginEx(rtBegin, TRUE); }
    STDMETHODIMP End() override;
    STDMETHODIMP Send(LONGLONG rtBegin, LONGLONG rtEnd, SEND_TYPE eSendType) override {
        return SendEx(rtBegin, rtEnd, rtBegin, eSendType);
    }
    STDMETHODIMP IsRendering() override;
    STDMETHODIMP IsRenderingGroup(IParamConnectionGroup* pGroup) override;
    STDMETHODIMP AddRenderGroup(IParamConnectionGroup* pGroup) override;
    STDMETHODIMP BeginEx(LONGLONG rtBegin, int32_t bFlush) override;
    STDMETHODIMP SendEx(LONGLONG rtBegin, LONGLONG rtEnd, LONGLONG rtClock, SEND_TYPE eSendType) override;
    // The recorder (AutomationRecorder.cpp).
    STDMETHODIMP BeginRecord(LONGLONG rtNow) override;
    STDMETHODIMP GetRecordedCount(int* pnRecordedCount) override;
    STDMETHODIMP EndRecord() override;

private:
    struct Window {
        LONGLONG begin = 0, end = 0, clock = 0;
        SEND_TYPE type = SEND;
    };
    // A group of the render set; a window it could not take yet waits in missed.
    struct Entry {
        IParamConnectionGroup* group;  // one reference
        CConnectionGroup* own;         // the same group when it is of this server's class
        bool hasMissed;
        Window missed;
    };

    explicit CAutomationRenderer(const AutomationRendererParts& parts);
    HRESULT SendOne(Entry& entry, const Window& w);
    // Sends w after any window the group missed; a busy group keeps it for the next send.
    void Deliver(Entry& entry, const Window& w);
    void GrowCapacity(DWORD count);
    void FlushAll();
    // The render set of a new pass from the envelopes' groups, each begun; on a failure every
    // group begun is ended again and the set is empty.
    HRESULT BeginRenderSet();
    // Ends every group of the set and lets the set go.
    void EndRenderSet();
    void ClearSet();
    static bool Continues(const Window& kept, const Window& w);
    static void Keep(Window& kept, bool& has, const Window& w);

    AutomationRendererParts parts_;
    Lock& renderLock_;
    std::atomic<int> state_{0};  // 0 idle, 1 rendering, 2 ending
    bool closed_ = false;
    std::vector<Entry> set_;  // ordered by group pointer
    _MP_ENVELOPE_SEGMENT* buffer_ = nullptr;
    DWORD capacity_ = 0;
    Window last_;
    // A window that arrived while another thread held the render lock; only the render thread
    // writes it.
    std::atomic<bool> hasPending_{false};
    std::atomic<LONGLONG> pendingBegin_{0}, pendingEnd_{0}, pendingClock_{0};
    std::atomic<int> pendingType_{SEND};
    // Storage of the pass start, kept between passes.
    std::vector<ComPtr<IParamConnectionEnvelope>> envelopes_;
    std::vector<ComPtr<CConnectionGroup>> groups_;
    std::atomic<int> recorded_{0};
};

}  // namespace fwauto
