// Child: a child process with its standard input and output on pipes, for tests that drive
// another program line by line. Destroying it kills the process if it is still running.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

class Child
{
public:
    explicit Child(std::vector<std::string> arguments, bool asNobody = false)
    {
        if (asNobody)
            arguments.insert(arguments.begin(),
                             {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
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
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~Child()
    {
        if (m_pid > 0)
            Kill();
        close(m_input);
        close(m_output);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_pid > 0; }

    void Send(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(write(m_input, text.data(), text.size()), ssize_t(text.size()));
    }

    // The next line of output, or nothing when none comes before the deadline or the
    // output ends.
    std::optional<std::string> ReadLine(Clock::time_point deadline)
    {
        for (;;)
        {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos)
            {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0)
                return std::nullopt;
            pollfd ready{m_output, POLLIN, 0};
            if (poll(&ready, 1, int(left.count()) + 1) <= 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(m_output, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, std::size_t(got));
        }
    }

    // Every line left once the child has ended.
    std::vector<std::string> RemainingLines()
    {
        std::vector<std::string> lines;
        while (auto line = ReadLine(Clock::now() + std::chrono::seconds(10)))
            lines.push_back(*line);
        return lines;
    }

    // The exit code, or -1 when it did not exit by itself.
    int Wait()
    {
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Kill()
    {
        kill(m_pid, SIGKILL);
        Wait();
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
};
