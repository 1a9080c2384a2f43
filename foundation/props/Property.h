// The property interface: a small typed value with limits that the editing controls format,
// parse, step and exchange as a VARIANT without knowing its type. Nothing here throws; parsing
// and variant setters return FALSE and leave the value unchanged.
#pragma once

#include <new>

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct tagVARIANT;
typedef tagVARIANT VARIANT;

class CProperty {
public:
    CProperty() = default;
    virtual ~CProperty();

    // A new property of the same kind, value, limits and settings (null when memory runs out).
    virtual CProperty* Clone() const = 0;
    // Copies value, limits and steps from a property of this kind (or one derived from it).
    virtual BOOL CopyFrom(const CProperty& source) = 0;
    virtual BOOL CanSpin() const;
    // Two new properties holding the minimum and the maximum; both null and FALSE when the kind
    // has no limits.
    virtual BOOL GetLimits(CProperty** minimum, CProperty** maximum) const;
    virtual BOOL NeedsTime() const;
    virtual BOOL IsText() const;
    virtual BOOL NeedsMIDI() const;
    // Writes the value into a variant the caller owns (any previous content is not freed).
    virtual void GetVariant(VARIANT* value) const = 0;
    virtual BOOL SetVariant(const VARIANT& value) = 0;
    virtual BOOL IsValidChar(WCHAR ch) const = 0;
    virtual void Format(CString& text) const = 0;
    virtual BOOL Parse(LPCWSTR text) = 0;
    // "+" and "-" small step up and down, "]" and "[" large step up and down.
    virtual void Step(WCHAR key) = 0;
    virtual void FormatRaw(CString& text) const;

protected:
    CProperty(const CProperty&) = default;
    CProperty& operator=(const CProperty&) = default;
};

// The step rule of every numeric kind: the test is made before the addition, so no step
// overflows; a value beyond a limit lands on that limit when stepped towards it.
void StepIntValue(WCHAR key, int32_t* value, int32_t minimum, int32_t maximum, int32_t small, int32_t large);
void StepDoubleValue(WCHAR key, double* value, double minimum, double maximum, double small, double large);
void StepInt64Value(WCHAR key, int64_t* value, int64_t minimum, int64_t maximum, int64_t small, int64_t large);

// Hands a new pair of limit objects to a GetLimits caller; FALSE (and nothing kept) when an out
// pointer is null or either could not be made.
BOOL ReturnLimits(CProperty* low, CProperty* high, CProperty** minimum, CProperty** maximum);

// CopyFrom of a kind: a checked downcast, then the kind's own fields.
template <class Kind>
BOOL CopyPropertyFields(Kind& self, const CProperty& source) {
    const Kind* from = dynamic_cast<const Kind*>(&source);
    if (!from) return FALSE;
    if (from != &self) self = *from;
    return TRUE;
}

template <class Kind>
CProperty* ClonePropertyOf(const Kind& self) {
    return new (std::nothrow) Kind(self);
}
