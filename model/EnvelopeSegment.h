// The default values of automated parameters; the envelope segment record handed to the
// automation engine comes with the server's faces.
#pragma once

#include "model/engine/ParamConnection.h"
#include "platform/com/Guid.h"

// The value a parameter of that type takes before any automation; E_POINTER without value.
HRESULT GetDefaultParamValue(const GUID& paramType, LONG paramNum, double* value);
