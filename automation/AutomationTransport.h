// The automation transport: for a host without an engine of its own, a worker thread sends the
// following buffer windows of a document's envelopes to its renderer, wrapping at the loop end and
// following the time server's drift.
//
// The worker's state lives in a block that the worker holds a reference to as well, so the
// transport may go while a worker that did not answer in time is still running: the worker never
// touches freed memory, and the block goes with the last of the two.
#pragma once

#include <memory>

#include "automation/RendererInterfaces.h"
#include "automation/ServerSupport.h"

namespace fwauto {

class CAutomationTransport final : public IAutomationTransport {
public:
    // A transport with its worker thread; E_FAIL when the thread or its events cannot be made.
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return count_.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return count_.Drop(this); }

    STDMETHODIMP SetDocument(IAutomationDoc* pAutomationDoc) override;
    STDMETHODIMP GetDocument(IAutomationDoc** ppAutomationDoc) override;
    STDMETHODIMP Preroll(LONGLONG rtPosition, LONGLONG rtPreroll, LONGLONG rtBuffer) override;
    STDMETHODIMP Start() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP PumpData() override;
    STDMETHODIMP GetRecordedCount(int* pnRecordedCount) override;

    struct Core;

private:
    friend struct RefCount<CAutomationTransport>;
    CAutomationTransport() = default;
    ~CAutomationTransport();

    ModuleLockHolder module_;
    RefCount<CAutomationTransport> count_;
    FreeThreadedMarshal marshal_;
    std::shared_ptr<Core> core_;
};

}  // namespace fwauto
