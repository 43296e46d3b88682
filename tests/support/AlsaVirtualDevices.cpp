#include "tests/support/AlsaVirtualDevices.h"

#include "tests/support/TestSignal.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace
{
// An ALSA configuration string: quoted, with the quote and backslash escaped and control
// bytes in octal; every other byte is taken as it is.
std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text)
    {
        // Unsigned, so that a byte such as 0xe4 counts as 228; as a negative char it would pass
        // the control byte test below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
        {
            quoted += '\\';
            quoted += c;
        }
        else if (byte < 0x20 || byte == 0x7f)
        {
            // Room for a backslash, three digits and the terminator: a newline (10) becomes \012.
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            quoted += octal;
        }
        else
            quoted += c;
    }
    return quoted + "\"";
}

std::string FileDevice(const std::string& name, const std::string& file, const std::string& infile)
{
    std::string device = "pcm." + Quoted(name) + " { type file slave.pcm \"null\" file " +
                         Quoted(file) + " format \"raw\"";
    if (!infile.empty())
        device += " infile " + Quoted(infile);
    return device + " }\n";
}

void Write(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::trunc);
    file << text;
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
}
} // namespace

AlsaVirtualDevices::AlsaVirtualDevices(std::string folder) : m_folder(std::move(folder))
{
    if (m_folder.empty())
    {
        m_scratch.emplace("pelto-alsa");
        m_folder = m_scratch->Path();
    }
    else
        std::filesystem::create_directories(m_folder);
    // Made absolute because the paths in the configuration must still hold if the working
    // directory changes.
    m_folder = std::filesystem::absolute(m_folder);
}

AlsaVirtualDevices::~AlsaVirtualDevices()
{
    if (m_installed)
    {
        if (m_hadConfigPath)
            setenv("ALSA_CONFIG_PATH", m_oldConfigPath.c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
    }
}

void AlsaVirtualDevices::AddCapture(const std::string& name,
                                    const std::vector<std::int16_t>& samples)
{
    // The list's size before the addition numbers the file, so the first is capture-0.raw and a
    // later one never overwrites it.
    const std::string infile = m_folder + "/capture-" + std::to_string(m_captures.size()) + ".raw";
    testsignal::WriteRaw(infile, samples);
    m_captures.emplace_back(name, infile);
}

void AlsaVirtualDevices::AddCaptureFile(const std::string& name, const std::string& infile)
{
    m_captures.emplace_back(name, std::filesystem::absolute(infile));
}

void AlsaVirtualDevices::AddCaptureWithoutInput(const std::string& name)
{
    // The size is read before the entry is added. Nothing is written at this path.
    m_captures.emplace_back(name,
                            m_folder + "/missing-" + std::to_string(m_captures.size()) + ".raw");
}

void AlsaVirtualDevices::WriteConfig() const
{
    // alsa.conf's own hook (hook 0) reads /etc/alsa/conf.d and the user's asoundrc once every
    // file of ALSA_CONFIG_PATH is read, and PipeWire's ALSA plugin sets the default device
    // there, as the pulse plugin does while a server runs. The next hook comes after it.
    std::string config = "@hooks.1 { func load files [ " + Quoted(DefaultConfigPath()) + " ] }\n";
    // The sink is for playing only. Without an infile it still lists inputs (and captures
    // undefined bytes); with a missing one it lists none.
    config += FileDevice("sink", PlayedPath(), m_sinkWithoutInput ? m_folder + "/missing.raw" : "");
    for (const auto& [name, infile] : m_captures)
        config += FileDevice(name, "/dev/null", infile);

    Write(DefaultConfigPath(),
          "pcm.!default { type asym playback.pcm \"sink\" capture.pcm \"source\" }\n");
    Write(ConfigPath(), config);
}

void AlsaVirtualDevices::Install()
{
    WriteConfig();
    // Only the first call saves the old value; a second would save our own.
    if (!m_installed)
    {
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        // Unset and empty are kept apart, so the destructor can restore either.
        m_hadConfigPath = old != nullptr;
        m_oldConfigPath = old != nullptr ? old : "";
        m_installed = true;
    }
    setenv("ALSA_CONFIG_PATH", ConfigSearchPath().c_str(), 1);
}

std::string AlsaVirtualDevices::ConfigPath() const
{
    return m_folder + "/asound.conf";
}

std::string AlsaVirtualDevices::DefaultConfigPath() const
{
    return m_folder + "/default.conf";
}

std::string AlsaVirtualDevices::ConfigSearchPath() const
{
    return "/usr/share/alsa/alsa.conf:" + ConfigPath();
}

std::string AlsaVirtualDevices::PlayedPath() const
{
    return m_folder + "/OUT.raw";
}

std::vector<std::int16_t> AlsaVirtualDevices::Played() const
{
    if (!std::filesystem::exists(PlayedPath()))
        return {};
    return testsignal::ReadRaw(PlayedPath());
}
