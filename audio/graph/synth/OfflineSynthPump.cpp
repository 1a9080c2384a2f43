/*
 * Forwards each call to the sequencer's pump, held by reference, so that pump must outlive this
 * object.
 */
#include "audio/graph/synth/OfflineSynthPump.h"

#include "seqengine/PlaybackPump.h"

HRESULT COfflineSynthPump::Reset() { return m_pump.Reset(); }

HRESULT COfflineSynthPump::Pump(LONG samples) { return m_pump.Pump(samples); }

BOOL COfflineSynthPump::IsDone(LONG position, LONG frames) { return m_pump.IsDone(position, frames) ? TRUE : FALSE; }

HRESULT COfflineSynthPump::Locate() { return m_pump.Locate(); }
