/*
 * Runs the archive's stream through one file section, left empty when storing and skipped when
 * loading; a bad section shows only in the code, as the return stays S_OK.
 */
#include "app/documents/BridgeSections.h"

#include "foundation/FileSection.h"
#include "foundation/persist/PersistArchive.h"
#include "platform/mfc/OleStreamFile.h"
#include "platform/win/Errors.h"

namespace {

constexpr LONG kResultNone = 22;
constexpr LONG kResultNotWritten = 1;
constexpr LONG kResultCutShort = 4;

}  // namespace

HRESULT CBridgeSections::Serialize(CPersistArchive* ar, LONG* code) {
    // Set first, so a call refused with E_POINTER also leaves 22 here.
    if (code) *code = kResultNone;
    IStream* stream = ar ? ar->GetStream() : nullptr;
    if (!stream) return E_POINTER;
    COleStreamFile file(stream);
    LONG result = kResultNone;
    if (ar->IsStoring()) {
        CFileSection section(&file, CFileSection::modeWrite);
        if (section.IsDamaged() || FAILED(section.EndWrite())) result = kResultNotWritten;
    } else {
        CFileSection section(&file, CFileSection::modeRead);
        BYTE complete = 0;
        if (FAILED(section.SkipRest(&complete))) result = kResultCutShort;
    }
    // The section is already destroyed here, so nothing uses the file after this.
    file.Detach();
    if (code) *code = result;
    return S_OK;
}
