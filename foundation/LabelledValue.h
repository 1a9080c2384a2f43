// A text with two values, as lists of named choices keep them, and the array that holds them.
#pragma once

#include <vector>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct LabelledValue {
    CString text;
    INT first = 0;
    INT second = 0;
};

class CLabelledValueArray {
public:
    // New elements are empty; a smaller size drops the elements past it.
    BOOL SetSize(INT count);
    INT GetSize() const { return static_cast<INT>(m_items.size()); }
    // E_INVALIDARG for an index outside the array, which is then left as it was.
    HRESULT SetAt(INT index, INT first, LPCWSTR text, INT second);
    const LabelledValue* GetAt(INT index) const;

private:
    std::vector<LabelledValue> m_items;
};
