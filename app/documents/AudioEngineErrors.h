// How a failure of the audio engine reaches the user: the document's own pending error first,
// else a text for the engine's last error.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CAudDocument;
class CSeq;

// The text for the engine's last error, which is read and cleared. FALSE (text empty) when there
// is nothing to say: no error, or the user cancelled.
BOOL GetAudioEngineErrorText(CString* text);
// Shows the pending error of the document's own error object when it holds one; otherwise the
// text of the engine's last error in a warning box (nothing when there is none). document may be
// null. Answers 0.
int ReportAudioEngineError(CAudDocument* document);
// The text ReportAudioEngineError would show, for a message of the caller's own: the document's
// pending error (which is spent) first, else the engine's last error. FALSE when there is none.
BOOL GetAudioFailureText(CAudDocument* document, CString* text);
// The document's own pending error alone, which is spent. FALSE (text empty) when it has none.
BOOL TakeAudioDocumentErrorText(CAudDocument* document, CString* text);
// What the last save tells of the plug-in whose state stopped it, naming the plug-in, its clip,
// track ("n: name", found in project) or bus, and its answer; the fault is spent. Empty when the
// save had none.
CString TakePlugInSaveFaultText(CSeq* project);
