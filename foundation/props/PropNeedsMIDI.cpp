/*
 * A property needs MIDI exactly when it holds a note source.
 */
#include "foundation/props/PropNeedsMIDI.h"

CPropNeedsMIDI::~CPropNeedsMIDI() = default;

BOOL CPropNeedsMIDI::NeedsMIDI() const { return m_midiSource ? TRUE : FALSE; }
