/*
 * Keeps one CMidiFxContext per project holder and replaces it when the holder is bound to another
 * project. The holder owns one reference to its current context, and GetMidiFxContextOf lends that
 * pointer without adding one, so a caller that keeps it past a SetProject needs its own reference.
 */
#include "midiplugins/host/ProjectFxContext.h"

#include <atomic>
#include <new>

namespace {

class CProjectFxContext final : public IProjectFxContext {
public:
    CProjectFxContext(CSeq* project, const MidiFxContextServices& services)
        : m_services(services), m_project(project), m_context(new CMidiFxContext(project, services)) {}

    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    // A context never changes its project: another project gets a context of its own.
    void SetProject(CSeq* project) override {
        if (project == m_project) return;
        // The new context is made before the old one is released, so when memory runs out the
        // holder keeps its old project and context together.
        CMidiFxContext* fresh = new (std::nothrow) CMidiFxContext(project, m_services);
        if (!fresh) return;
        m_context->Release();
        m_context = fresh;
        m_project = project;
    }
    LONG GetRealPortCount() override { return m_services.outputs ? m_services.outputs->GetOpenOutputCount() : 0; }
    CMidiFxContext* Context() const { return m_context; }

private:
    ~CProjectFxContext() override { m_context->Release(); }

    std::atomic<ULONG> m_refs{1};
    MidiFxContextServices m_services;
    CSeq* m_project;
    CMidiFxContext* m_context;
};

}  // namespace

IProjectFxContext* CreateProjectFxContext(CSeq* project, const MidiFxContextServices& services) {
    try {
        return new CProjectFxContext(project, services);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CMidiFxContext* GetMidiFxContextOf(IProjectFxContext* context) {
    // The cast gives null for a null pointer as well as for another implementation.
    auto* own = dynamic_cast<CProjectFxContext*>(context);
    return own ? own->Context() : nullptr;
}
