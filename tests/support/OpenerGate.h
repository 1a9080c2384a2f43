// The render gate an engine test opens the engine with, as the program's engine object owns one:
// the open publishes the render engine into it and the close retires it. A fixture declares it
// ahead of every part it is handed to, so it outlives them and the open engine.
#pragma once

#include "audio/engine/EngineServices.h"
#include "audio/engine/RenderEngine.h"

namespace talvotest {

class OpenerGate {
public:
    // The record with this gate as the opener's.
    EngineServices& Into(EngineServices& services) {
        services.renderGate = &m_gate;
        return services;
    }
    CRenderGate* get() { return &m_gate; }
    const CRenderGate* get() const { return &m_gate; }
    // The published render engine, not counted: good while the engine the fixture opened stays
    // open. Null while nothing is published.
    CRenderEngine* Render() const { return CRenderEngineRef(&m_gate).get(); }
    bool HasEngine() const { return m_gate.HasEngine(); }

private:
    CRenderGate m_gate;
};

}  // namespace talvotest
