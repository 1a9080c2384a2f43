// Forward declarations of the automation server's faces, for headers that only pass them around.
#pragma once

#include <cstdint>

namespace fwauto {
enum PUNCH_TYPE : int32_t;
struct _MP_ENVELOPE_SEGMENT;
struct IAutomationDoc;
struct IParamConnection;
struct IParamConnectionEnvelope;
struct IParamConnectionGroup;
struct IParamConnectionGroups;
struct IParamGang;
struct IParamGangs;
}  // namespace fwauto

using fwauto::_MP_ENVELOPE_SEGMENT;
using fwauto::PUNCH_TYPE;
using fwauto::IAutomationDoc;
using fwauto::IParamConnection;
using fwauto::IParamConnectionEnvelope;
using fwauto::IParamConnectionGroup;
using fwauto::IParamConnectionGroups;
using fwauto::IParamGang;
