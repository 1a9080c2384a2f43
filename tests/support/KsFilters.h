// Filters a test sets up in place of the ones the virtual wave devices make.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/ks/KsLayer.h"

namespace talvotest {

class GivenKsFilters final : public talvo::ks::IFilterSource {
public:
    std::vector<talvo::ks::FilterSetup> Filters() const override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_filters;
    }
    void Set(std::vector<talvo::ks::FilterSetup> filters) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_filters = std::move(filters);
    }

private:
    mutable std::mutex m_lock;
    std::vector<talvo::ks::FilterSetup> m_filters;
};

inline GivenKsFilters& TheGivenKsFilters() {
    static GivenKsFilters given;
    return given;
}

// The filters are these until ResetKsFilters.
inline void SetKsFilters(std::vector<talvo::ks::FilterSetup> filters) {
    TheGivenKsFilters().Set(std::move(filters));
    talvo::ks::SetFilterSource(&TheGivenKsFilters());
}

// Back to one per virtual wave device.
inline void ResetKsFilters() {
    talvo::ks::SetFilterSource(nullptr);
    TheGivenKsFilters().Set({});
}

}  // namespace talvotest
