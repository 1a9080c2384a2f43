/*
 * Makes a uniquely named folder, mkdtemp filling in the Xs of the template in place, and deletes
 * the whole tree when the object ends.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace talvotest {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

TempDir::~TempDir() {
    // With an error code passed, a failed removal cannot throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::file(const std::string& name) const { return m_path + "/" + name; }

}  // namespace talvotest
