// How an envelope's normalised values (0 .. 1) are shown and typed in the unit of the parameter
// it drives: decibels on the fader taper, pan percent, MIDI values, angles and the rest. The kind
// is chosen from the parameter's type.
#pragma once

#include "platform/com/Guid.h"
#include "platform/win/Types.h"

enum EnvelopeValueKind : int {
    kEnvelopeFaderDb = 0,
    kEnvelopePan = 1,
    kEnvelopePercent = 2,
    kEnvelopeSevenBit = 3,
    kEnvelopeFourteenBit = 4,
    kEnvelopeWheel = 5,
    kEnvelopeSignedSevenBit = 6,
    kEnvelopeAngle = 7,
    kEnvelopeWidth = 8,
    kEnvelopeBalance = 9,
    kEnvelopeSurroundDb = 10,
};

// The kind of a parameter of this type and number (a MIDI controller's number in its low 24 bits).
int EnvelopeValueKindOf(const GUID& parameterType, DWORD parameterNumber);

// The value shown for a normalised value, and the normalised value of a shown one (not clamped:
// the properties' limits keep what is typed in range). Kinds outside 0 .. 10 act as kind 2.
double EnvelopeShownValue(int kind, double value);
double EnvelopeValueFromShown(int kind, double shown);
