// A file system of the test's own, mounted for as long as the object lives.
#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/mount.h>

namespace fixtures
{
// A file system of the test's own at `where` (a folder it makes), or with `source` (a device,
// or with MS_BIND a file or folder) mounted over `where`; unmounted when the object goes. A
// machine that refuses the mount gives the reason, for the test to skip with.
class TestMount
{
public:
    TestMount(const std::filesystem::path& where, const char* type, const char* options,
              const char* source = nullptr, unsigned long flags = 0)
        : m_where(where)
    {
        if (source == nullptr)
            std::filesystem::create_directories(where);
        if (mount(source != nullptr ? source : type, where.c_str(), type, flags, options) != 0)
            m_refusal = std::string("this machine refuses to mount ") +
                        (source != nullptr ? source : type) + " (" + std::strerror(errno) + ")";
    }
    ~TestMount()
    {
        if (m_refusal.empty())
            umount(m_where.c_str());
    }
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    // Empty once mounted.
    const std::string& Refusal() const { return m_refusal; }

private:
    std::filesystem::path m_where;
    std::string m_refusal;
};

// A disk of 64 kB, which a take of one second in stereo (176 kB) does not fit.
inline std::unique_ptr<TestMount> SmallDisk(const std::filesystem::path& where)
{
    return std::make_unique<TestMount>(where, "tmpfs", "size=64k");
}
} // namespace fixtures
