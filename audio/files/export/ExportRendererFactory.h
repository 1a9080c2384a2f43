// The maker of the export renderers that the topology manager is handed.
#pragma once

#include "audio/files/export/Interfaces.h"
#include "audio/graph/topology/TopologyServices.h"

// Kinds 2 (WAV), 3 (MP3) and 4 (Windows Media: E_ACCESSDENIED until its layer is loaded).
class CExportRendererFactory : public IFileRendererFactory {
public:
    explicit CExportRendererFactory(const ExportRendererServices& services) : m_services(services) {}
    HRESULT CreateFileRenderer(LONG type, IGraphFileRenderer** renderer) override;

private:
    ExportRendererServices m_services;
};
