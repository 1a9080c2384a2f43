// The project's automation document for the bin tests, and what its groups do to their members,
// in a form that names neither the automation server's declarations nor the media-parameter faces.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

namespace fxautodoc {

// A new automation document with one reference (its time server at 44.1 kHz); null when it
// cannot be made.
IUnknown* NewDocument();
// The group the connection (an IParamConnection) joined sends every member one linear segment
// from start to end (reference time) and the values at its ends, as playback does.
HRESULT SendGroupEnvelope(IUnknown* connection, LONGLONG start, LONGLONG end, float from, float to);
// The value the connection's group holds; -1 without a group.
double GroupValue(IUnknown* connection);
// The number of members of the connection's group; 0 without a group.
ULONG GroupMemberCount(IUnknown* connection);
// The connection's group as an identity to compare (no reference kept); null without one.
IUnknown* GroupOf(IUnknown* connection);
// Whether the connection carries that container (its kind and number) in the document.
bool HasContainer(IUnknown* connection, IUnknown* document, const GUID& containerId, LONG number);

// What the members of a connection's group asked of it, as the group tells its gang: every punch
// in and out and every value.
struct GroupWatch {
    int punchIns = 0;
    int punchOuts = 0;
    int values = 0;
};
// Hangs a watching gang on the connection's group until UnwatchGroup; false without a group.
bool WatchGroup(IUnknown* connection, GroupWatch* watch);
void UnwatchGroup(IUnknown* connection);

}  // namespace fxautodoc
