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
    // The program keeps no engine-wide audio folder or file counter apart from the document's:
    // the folder is the document's own and the counter 0.
    HRESULT Gather(CSeq* project, ProjMetricsSource* source) override;

private:
    EngineDocumentOf m_engineDocument;
};
