// The toolkit of this program: reads OMF files of the fixture form (OmfFixtureForm.txt); a real
// interchange container is recognised and refused.
#pragma once

#include "projectfiles/omf/OmfToolkit.h"

class COmfFixtureToolkit final : public IOmfToolkit {
public:
    LONG BeginSession() override;
    void EndSession() override;
    LONG OpenFile(const CString& path, IOmfMissingMedia* missing, std::unique_ptr<IOmfFile>* out) override;
    CString GetErrorText(LONG code) override;

private:
    int m_sessions = 0;
};

// Parses a fixture held in memory (the fuzz target's road): the mobs and media records are read
// and checked; media PCM is read from data. kOmfOk or the code of the first fault.
LONG ParseOmfFixture(const BYTE* data, size_t size, std::unique_ptr<IOmfFile>* out);
