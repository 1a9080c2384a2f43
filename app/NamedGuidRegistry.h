// The automation server's registry of named identifiers, held for the whole run: made at start-up,
// let go at exit, and asked for the names under which it knows parameter types and categories.
// User-interface thread only.
#pragma once

#include "app/Neighbours.h"
#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

namespace fwauto {
struct INamedGuids;
}

// The registry made from the server when it is not held yet: its HRESULT, or S_OK when held.
HRESULT CreateNamedGuidRegistry();
// The registry let go; S_OK.
HRESULT ReleaseNamedGuidRegistry();
// The registry held now (no reference added), or null.
fwauto::INamedGuids* GetNamedGuidRegistry();
// The name the registry gives the identifier; empty without a registry or an entry.
CString GetRegisteredName(const GUID& id);

// The start-up and exit steps of the registry. Every other step goes to the neighbours given.
class CNamedGuidStartup final : public CNeighboursOver {
public:
    // rest must outlive this object.
    explicit CNamedGuidStartup(IAppNeighbours* rest) : CNeighboursOver(rest) {}

    HRESULT Step(AppStep step) override;
};
