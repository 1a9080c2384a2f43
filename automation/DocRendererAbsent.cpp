// Until the renderer and recorder are built, the document answers no renderer face and says so
// once.
#include <atomic>

#include "automation/DocRenderer.h"
#include "platform/win/Debug.h"

namespace fwauto {

namespace {

constexpr IID kRendererIids[] = {
    {0x2B2EAB00, 0x832E, 0x11D4, {0x8E, 0xCE, 0x00, 0x10, 0x4B, 0xC9, 0x25, 0x03}},
    {0x07983ED8, 0xC972, 0x4D2B, {0xA4, 0x97, 0x34, 0xCC, 0xF2, 0x53, 0x7E, 0x17}},
};

class AbsentRenderPart final : public IDocRenderPart {
public:
    void* RendererFace(REFIID riid) override {
        // The loop only decides about the message; the answer is null for listed and unlisted ids
        // alike. exchange returns the previous value, so of several threads asking at once only
        // one sees false and prints.
        for (const IID& iid : kRendererIids)
            if (iid == riid && !logged_.exchange(true))
                OutputDebugStringA("automation: the document's renderer and recorder are not built yet\n");
        return nullptr;
    }
    bool IsIdle() override { return true; }

private:
    // Static, so the parts of all documents share it and the message appears once per process.
    static inline std::atomic<bool> logged_{false};
};

}  // namespace

HRESULT CreateDocRenderPart(CAutomationDoc*, std::unique_ptr<IDocRenderPart>* part) {
    if (!part) return E_POINTER;
    part->reset(new (std::nothrow) AbsentRenderPart());
    return *part ? S_OK : E_OUTOFMEMORY;
}

}  // namespace fwauto
