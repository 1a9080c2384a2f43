// The audio bridge's two sections of a project body. The bridge keeps nothing of its own in a
// file yet, so each is written as an empty file section; a stored section's content is skipped
// whole, so that files of a writer that keeps more still open.
#pragma once

#include "platform/win/Types.h"

class CPersistArchive;

class CBridgeSections {
public:
    // Writes or reads one section at the archive's position. *code gets 22 when the section was
    // written or passed over, 1 when it could not be written and 4 when a stored section is cut
    // short (the position is then at the end of the stream). E_POINTER without an archive or
    // stream.
    static HRESULT Serialize(CPersistArchive* ar, LONG* code);
};
