// What the program's engine knows of a project for the metrics a native file stores beside it.
#pragma once

#include "projectfiles/ProjectFile.h"

class CAudDocument;

class CProjectMetricsGatherer final : public IProjMetricsGatherer {
public:
    // The engine's document behind a project's audio document; null when it has none.
    using EngineDocumentOf = CAudDocument* (*)(CAudDocument* projectDocument);
    explicit CProjectMetricsGatherer(EngineDocumentOf engineDocument) : m_engineDocument(engineDocument) {}

    // A project without its audio document, audio bridge or engine document is not attached.
    // The audio folders are the document's own and the data folder of the settings of the engine
    // that made it; the program keeps no file counter apart from the document's: 0.
    HRESULT Gather(CSeq* project, ProjMetricsSource* source) override;

private:
    EngineDocumentOf m_engineDocument;
};
