// A file-size limit (RLIMIT_FSIZE) on the test's own process while the object lives, with
// SIGXFSZ ignored so that a write beyond it fails with EFBIG instead of ending the process.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace fixtures
{
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_limit);
        const rlimit limited{bytes, m_limit.rlim_max};
        m_set = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_limit);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the limit could not be set.
    bool Set() const { return m_set; }

private:
    rlimit m_limit{};
    void (*m_signal)(int) = SIG_DFL;
    bool m_set = false;
};
} // namespace fixtures
