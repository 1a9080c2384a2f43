// The per-thread map from a system handle to its framework object. Permanent entries belong to
// objects that attached themselves; temporary ones are made on demand for handles nobody
// attached and are deleted (after letting go of their handle) when the thread is idle.
#pragma once

#include <functional>
#include <unordered_map>
#include <utility>

template <class Handle, class Object>
class CHandleMap {
public:
    // How a temporary object lets go of its handle and is deleted.
    explicit CHandleMap(std::function<void(Object*)> release) : m_release(std::move(release)) {}
    ~CHandleMap() { DeleteTemp(); }

    Object* LookupPermanent(Handle h) const {
        auto it = m_permanent.find(h);
        return it == m_permanent.end() ? nullptr : it->second;
    }
    Object* LookupTemporary(Handle h) const {
        auto it = m_temporary.find(h);
        return it == m_temporary.end() ? nullptr : it->second;
    }
    // The permanent object, else a temporary one made by 'make' (null when it gives none).
    Object* FromHandle(Handle h, const std::function<Object*(Handle)>& make) {
        if (!h) return nullptr;
        if (Object* o = LookupPermanent(h)) return o;
        if (Object* o = LookupTemporary(h)) return o;
        Object* o = make(h);
        if (o) m_temporary[h] = o;
        return o;
    }
    void SetPermanent(Handle h, Object* o) {
        m_permanent[h] = o;
        auto it = m_temporary.find(h);
        if (it != m_temporary.end() && it->second != o) {
            Object* old = it->second;
            m_temporary.erase(it);
            m_release(old);
        }
    }
    // An object takes a handle (into its member) unless the handle is null, the object holds
    // one already, or another object has it.
    bool Attach(Handle& member, Handle h, Object* o) {
        if (!h || member || LookupPermanent(h)) return false;
        member = h;
        SetPermanent(h, o);
        return true;
    }
    Handle Detach(Handle& member) {
        Handle h = member;
        if (h) RemoveHandle(h);
        member = nullptr;
        return h;
    }
    void RemoveHandle(Handle h) {
        m_permanent.erase(h);
        m_temporary.erase(h);
    }
    void DeleteTemp() {
        auto temp = std::move(m_temporary);
        m_temporary.clear();
        for (auto& entry : temp) m_release(entry.second);
    }
private:
    std::function<void(Object*)> m_release;
    std::unordered_map<Handle, Object*> m_permanent;
    std::unordered_map<Handle, Object*> m_temporary;
};
