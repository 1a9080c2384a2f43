/*
 * Appends a marking to the array, a null label becoming an empty one.
 */
#include "ui/framework/Markings.h"

INT_PTR CMarkings::AddMarking(LPCWSTR label, float value, DWORD data) {
    CMarking m;
    m.m_label = label ? label : u"";
    m.m_value = value;
    m.m_data = data;
    return Add(m);
}
