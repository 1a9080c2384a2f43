// The inter-application device enumerator the ReWire list is read from: a class that counts the
// devices present and names each one. Every listed device carries the enumerator's class id;
// devices are told apart by name.
#pragma once

#include "platform/com/Unknown.h"

// {023184E2-2BB5-4298-BF6B-7BB211E102CD}
inline constexpr CLSID CLSID_ReWireDeviceEnum = {0x023184E2, 0x2BB5, 0x4298, {0xBF, 0x6B, 0x7B, 0xB2, 0x11, 0xE1, 0x02, 0xCD}};
// {A56FBF5D-144B-4CD7-A866-088565F4851A}
inline constexpr IID IID_IReWireDeviceEnum = {0xA56FBF5D, 0x144B, 0x4CD7, {0xA8, 0x66, 0x08, 0x85, 0x65, 0xF4, 0x85, 0x1A}};

struct IReWireDeviceEnum : public IUnknown {
    STDMETHOD(GetDeviceCount)(LONG* count) = 0;
    // name: an ANSI buffer of size bytes, given back terminated.
    STDMETHOD(GetDeviceName)(LONG index, char* name, LONG size) = 0;
};
