// A fresh folder of a test's own, under TMPDIR (/tmp when TMPDIR is unset or empty), removed
// with everything in it when the object goes.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fixtures
{
class ScratchFolder
{
public:
    // `stem` begins the folder's name, so that a leftover shows whose it was. Throws
    // std::runtime_error when the folder cannot be made.
    explicit ScratchFolder(const std::string& stem = "pelto")
    {
        const char* root = std::getenv("TMPDIR");
        std::string pattern = (root != nullptr && *root != '\0' ? root : "/tmp");
        pattern += "/" + stem + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make the scratch folder " + pattern + ": " +
                                     std::strerror(errno));
        // Absolute, so that a test that changes the working folder still finds it, and
        // without doubled or trailing separators, so that it compares with the paths that
        // the program and Qt make of it.
        m_path = std::filesystem::absolute(pattern).lexically_normal();
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
} // namespace fixtures
