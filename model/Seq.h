// The project as its clips see it: the grand-parent of every stream, holder of the audio bridge,
// the time server and the load warnings. The project object itself is built with the project's
// own code; a stream reaches it only through these operations.
#pragma once

#include "model/BaseSeqCont.h"

class CSeqAudBridge;

class CSeq : public CBaseSeqCont {
public:
    explicit CSeq(ITimeConvert* converter) : CBaseSeqCont(converter) {}

    // The project's audio bridge (owned by the project), or null.
    virtual CSeqAudBridge* GetAudioBridge() = 0;
    // The project's time converter (the time-property host's time server); no reference added.
    virtual ITimeConvert* GetTimeServer() = 0;
    // A code of 9 or more other than 22 is kept as a load warning and 22 returned; any other code
    // comes back unchanged.
    virtual LONG AddFileResult(LONG code) = 0;
};

// The project that the file loader is reading now, null outside loads. Streams then skip
// re-applying their start when events are inserted at their front.
CSeq* IsProjectLoading();
// Set by the file loader around a load.
void SetProjectLoading(CSeq* project);
