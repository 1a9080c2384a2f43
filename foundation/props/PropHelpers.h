// Number reading and VARIANT exchange shared by the property kinds.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

struct tagVARIANT;
typedef tagVARIANT VARIANT;

// A double read with "%lf"; 0.0 when nothing is read.
double ParseDouble(LPCWSTR text);
// The same, telling whether a number was read at all.
BOOL ReadDouble(LPCWSTR text, double* value);
// An integer read like _wtoi (leading blanks, sign, digits, stopping at the first other
// character) but 64 bits wide, so that a long run of digits lies outside every 32-bit limit.
// FALSE when there are no digits.
BOOL ReadInteger(LPCWSTR text, int64_t* value);
// As ReadInteger; *end is the character after the digits.
BOOL ReadIntegerEnd(LPCWSTR text, int64_t* value, LPCWSTR* end);

// Variants in and out. The readers give FALSE when the variant does not convert.
void SetVariantI4(VARIANT* v, int32_t value);
void SetVariantR4(VARIANT* v, float value);
void SetVariantR8(VARIANT* v, double value);
void SetVariantBool(VARIANT* v, BOOL value);
void SetVariantText(VARIANT* v, const CString& text);
BOOL VariantAsI4(const VARIANT& v, int32_t* value);
BOOL VariantAsR4(const VARIANT& v, float* value);
BOOL VariantAsR8(const VARIANT& v, double* value);
BOOL VariantAsBool(const VARIANT& v, BOOL* value);
BOOL VariantAsText(const VARIANT& v, CString* text);

// The common reading of integer and real kinds: a number that was read and lies within the
// limits (inclusive), or FALSE with *value untouched.
BOOL ParseIntWithin(LPCWSTR text, int32_t minimum, int32_t maximum, int32_t* value);
BOOL VariantIntWithin(const VARIANT& v, int32_t minimum, int32_t maximum, int32_t* value);
BOOL ParseDoubleWithin(LPCWSTR text, double minimum, double maximum, double* value);
BOOL VariantDoubleWithin(const VARIANT& v, double minimum, double maximum, double* value);

// Truncates toward zero into 32 bits; values beyond the range (or not a number) saturate (0 for
// not a number), where a plain cast would be undefined.
int32_t TruncateToInt(double value);
