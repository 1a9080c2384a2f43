/*
 * Maps a numeric file kind to a new renderer, clearing the caller's pointer first so that an
 * unknown kind, or an allocation that fails in Make, leaves it null.
 */
#include "audio/files/export/ExportRendererFactory.h"

#include <new>

#include "audio/engine/EngineError.h"
#include "audio/files/export/Mp3FileRenderer.h"
#include "audio/files/export/WavFileRenderer.h"
#include "audio/files/export/WmaFileRenderer.h"

namespace {
template <class Renderer>
HRESULT Make(const ExportRendererServices& services, IGraphFileRenderer** out) {
    auto* r = new (std::nothrow) Renderer(services);
    if (!r) return EngineFail(E_OUTOFMEMORY);
    *out = r;
    return S_OK;
}
}  // namespace

HRESULT CExportRendererFactory::CreateFileRenderer(LONG type, IGraphFileRenderer** renderer) {
    if (!renderer) return EngineFail(E_POINTER);
    *renderer = nullptr;
    switch (type) {
    case 2:
        return Make<CWavFileRenderer>(m_services, renderer);
    case 3:
        return Make<CMP3FileRenderer>(m_services, renderer);
    case 4:
        // Windows Media can be refused with an error of its own, which a constructor run by Make
        // could not return.
        return CWmaFileRenderer::Create(m_services, renderer);
    default:
        return EngineFail(E_NOTIMPL);
    }
}
