// StoreHolder: another program holding the registry store's file locked, for as long as the
// object lives. It runs the registry helper's "hold" (tests/integration/RegistryHelper.cpp)
// on the store that XDG_CONFIG_HOME names now.
//
//   StoreHolder holder(REGISTRY_HELPER, "exclusive");
//   ASSERT_TRUE(holder.Held());
#pragma once

#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class StoreHolder
{
public:
    // `mode` is "immediate" (a write transaction) or "exclusive" (readers locked out too).
    StoreHolder(const char* helper, const char* mode)
    {
        int input[2];
        int output[2];
        if (pipe(input) != 0 || pipe(output) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            for (int fd : {input[0], input[1], output[0], output[1]})
                close(fd);
            execl(helper, helper, "hold", mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
        // "held\n", or the helper's failure, within ten seconds.
        std::string line;
        pollfd ready{m_output, POLLIN, 0};
        char byte = 0;
        while (line.find('\n') == std::string::npos && poll(&ready, 1, 10000) > 0 &&
               read(m_output, &byte, 1) == 1)
            line += byte;
        m_held = line == "held\n";
    }
    ~StoreHolder()
    {
        Release();
        if (m_pid > 0)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_output);
    }
    StoreHolder(const StoreHolder&) = delete;
    StoreHolder& operator=(const StoreHolder&) = delete;

    bool Held() const { return m_held; }

    // Ends the hold: the helper lets go once its input ends.
    void Release()
    {
        if (m_input < 0)
            return;
        close(m_input);
        m_input = -1;
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        m_held = false;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_held = false;
};
