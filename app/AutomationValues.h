// Parameter values pushed to and read from the automation document's connection groups, and an
// envelope's value at the current time sent to its parameter.
#pragma once

#include "model/engine/AutomationFwd.h"
#include "platform/com/Guid.h"
#include "platform/win/Types.h"

class CSeq;
class CStream;

// Every group bound to the parameter (container id and number, parameter type, any parameter
// number) is told the value. E_INVALIDARG without groups, container id or type; the search's
// failure, or the first group's that fails (the later ones are not told).
HRESULT NotifyParamGroups(IParamConnectionGroups* groups, const GUID* containerId, const GUID* paramType, double value,
                          LONG containerNumber);
// The value and the offset value (each only when asked for) of the first group bound to the
// parameter in the track category. S_OK and the outputs untouched when no group is bound;
// E_INVALIDARG without groups, container id or type.
HRESULT GetParamGroupValue(IParamConnectionGroups* groups, const GUID* containerId, LONG containerNumber,
                           const GUID* paramType, double* value, double* offsetValue);
// The stream's envelope at its project's current time goes to the envelope's group, unless the
// group is in offset mode. Nothing without a stream or an envelope group.
HRESULT SendEnvelopeValueAtNow(CStream* stream);
// The remote-control connections bound to a container's parameters (a plug-in leaving its bin):
// each is taken out of the project's remote-control list, told it is detached and let go by its
// group. A null attribute matches any. The failure of reaching the project's groups or of the
// search is returned; S_OK otherwise, also when nothing was bound.
HRESULT DisconnectRemoteControls(CSeq* project, const GUID* containerId, const GUID* categoryId, LONG containerNumber,
                                 const GUID* categoryClass, const GUID* containerGuid);
