// The automation document's renderer and recorder (its IAutomationRenderer faces), a part of the
// document built on its own. The document asks it for those faces and, before a render-mode
// change, whether a pass runs; the part reaches the document's render lock and loop through it.
#pragma once

#include <memory>

#include "platform/com/Unknown.h"

namespace fwauto {

class CAutomationDoc;

class IDocRenderPart {
public:
    virtual ~IDocRenderPart() = default;
    // The face for riid, without a new reference; null when the part has no such face.
    virtual void* RendererFace(REFIID riid) = 0;
    // True while no render pass runs.
    virtual bool IsIdle() = 0;
};

// The part for a new document; E_OUTOFMEMORY when its buffers cannot be had.
HRESULT CreateDocRenderPart(CAutomationDoc* doc, std::unique_ptr<IDocRenderPart>* part);

}  // namespace fwauto
