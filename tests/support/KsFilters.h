// Filters a test sets up in place of the ones the virtual wave devices make: a source the test
// hands to the device set or filter lists it builds, kept alive while they are.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/ks/KsLayer.h"

namespace talvotest {

class GivenKsFilters final : public talvo::ks::IFilterSource {
public:
    explicit GivenKsFilters(std::vector<talvo::ks::FilterSetup> filters = {}) : m_filters(std::move(filters)) {}
    std::vector<talvo::ks::FilterSetup> Filters() const override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_filters;
    }
    // Lists made from here on see these filters; lists already made keep theirs.
    void Set(std::vector<talvo::ks::FilterSetup> filters) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_filters = std::move(filters);
    }

private:
    mutable std::mutex m_lock;
    std::vector<talvo::ks::FilterSetup> m_filters;
};

}  // namespace talvotest
