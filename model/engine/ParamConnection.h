// The automation server's faces as the project calls them: the type library's interfaces, records
// and enumerations brought out of the server's namespace.
#pragma once

#include "foundation/AutomationTypeLib.h"

using fwauto::_MP_ENVELOPE_SEGMENT;
using fwauto::_MP_PARAMINFO;
using fwauto::CONNECTION_ATTRIBUTES;
typedef fwauto::_MP_ENVELOPE_SEGMENT MP_ENVELOPE_SEGMENT;

using enum fwauto::_MP_Type;
using enum fwauto::AUTOMATION_MODE;
using enum fwauto::PUNCH_TYPE;
using enum fwauto::SEND_TYPE;
using enum fwauto::UNADVISE_OPTIONS;
using fwauto::_MP_Type;
using fwauto::AUTOMATION_MODE;
using fwauto::AUTOMATION_RECORDMODE;
using fwauto::AUTOMATION_RENDERMODE;
using fwauto::SNAPSHOT_TYPE;
using fwauto::PUNCH_TYPE;
using fwauto::SEND_TYPE;
using fwauto::UNADVISE_OPTIONS;

using fwauto::IAutomationDoc;
using fwauto::IEnumParamConnectionGroups;
using fwauto::IEnumParamConnections;
using fwauto::IParamConnection;
using fwauto::IParamConnectionEnvelope;
using fwauto::IParamConnectionGroup;
using fwauto::IParamConnectionGroups;
using fwauto::IParamConnections;
using fwauto::IParamGang;

using fwauto::IID_IAutomationDoc;
using fwauto::IID_IEnumParamConnectionGroups;
using fwauto::IID_IEnumParamConnections;
using fwauto::IID_IParamConnection;
using fwauto::IID_IParamConnectionEnvelope;
using fwauto::IID_IParamConnectionGroup;
using fwauto::IID_IParamConnectionGroups;
using fwauto::IID_IParamConnections;
using fwauto::IID_IParamGang;

// Container handle and number meaning "none".
inline constexpr LONG kNoContainerHandle = fwauto::kAnyContainer;
