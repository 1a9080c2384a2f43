// The upgrade step for the connection groups of projects saved by builds 10.0 to 10.4, which the
// effects code provides through the project's services.
#pragma once

#include "model/engine/ParamConnection.h"

struct IConnectionGroupUpgrade {
    // E_INVALIDARG for a null group. The switches choose which of the record's attributes (its
    // parameter, container, category) the group's connections take.
    virtual HRESULT UpgradeConnectionGroup(IParamConnectionGroup* group, CONNECTION_ATTRIBUTES* attributes,
                                           LONG setParameter, LONG setContainer, LONG setCategory) = 0;

protected:
    ~IConnectionGroupUpgrade() = default;
};

