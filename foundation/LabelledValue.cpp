#include "foundation/LabelledValue.h"

#include <new>

#include "platform/win/Errors.h"

BOOL CLabelledValueArray::SetSize(INT count) {
    if (count < 0) return FALSE;
    try {
        m_items.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

HRESULT CLabelledValueArray::SetAt(INT index, INT first, LPCWSTR text, INT second) {
    if (index < 0 || index >= GetSize()) return E_INVALIDARG;
    LabelledValue& item = m_items[static_cast<size_t>(index)];
    item.first = first;
    item.text = text ? text : u"";
    item.second = second;
    return S_OK;
}

const LabelledValue* CLabelledValueArray::GetAt(INT index) const {
    if (index < 0 || index >= GetSize()) return nullptr;
    return &m_items[static_cast<size_t>(index)];
}
