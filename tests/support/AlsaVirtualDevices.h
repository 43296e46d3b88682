// Virtual sound devices for tests and benchmarks over the real audio library: an ALSA
// configuration whose devices read raw input files and write what is played to a file.
//
// The configuration holds
//   pcm.sink     a `file` device over `null` that writes every played frame to Played()
//   pcm."NAME"   for each capture device, a `file` device over `null` reading its `infile`
// and is used through ALSA_CONFIG_PATH=/usr/share/alsa/alsa.conf:CONFIG, which must be set
// before the library's session begins (Install does that). ALSA splits that list at blanks
// too, so the folder's path must hold none (a configuration there is silently not read).
// The default device, `pcm.!default { type asym playback.pcm "sink" capture.pcm "source" }`,
// is in a second file that CONFIG loads by a hook of its own, after the files alsa.conf
// loads by its hook: a default that the machine sets there (PipeWire's ALSA plugin sets one,
// the pulse plugin one while a server runs, a user's asoundrc may) would replace it.
//
// What PortAudio V19 over ALSA makes of it, seen here:
// - It lists every pcm of the configuration by its name, byte for byte ("Mikro \xe4" lists
//   as such), then "default" last. Those of alsa.conf and alsa.conf.d do not open without a
//   sound card or a sound server and are left out, though probing them loads their plugins
//   (see SanitizerSuppressions.cpp). A name that holds a '.' is split by ALSA's parser and
//   does not list; names that PortAudio skips as plugins ("hw", "plug", "file", "null",
//   "tee", "dsnoop", "shm", "cards", ...) do not list either.
// - Every device lists 128 input and 128 output channels (`null` takes any count), and the
//   default low latency 384 frames (8.7 ms). A capture device whose infile is missing lists
//   with 0 input channels. "sink" lists inputs too, but captures undefined bytes, not silence.
// - Capture reads the infile as the stream's own channel count, sample-exact from its first
//   frame and as fast as the callback takes it (a 3 s take records in milliseconds). Past
//   the end of the infile the device goes on delivering stale samples, not silence, so an
//   infile must be longer than anything a test records from it.
// - Playback truncates the played file when the stream opens. The library primes the
//   device with silence first (2048 frames here), then the callback's buffers follow whole,
//   the silence that pads the last one included.
#pragma once

#include "tests/support/ScratchFolder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class AlsaVirtualDevices
{
public:
    // Works in `folder`, which it keeps; with no folder, in a private temporary one that it
    // removes at destruction.
    explicit AlsaVirtualDevices(std::string folder = {});
    ~AlsaVirtualDevices();
    AlsaVirtualDevices(const AlsaVirtualDevices&) = delete;
    AlsaVirtualDevices& operator=(const AlsaVirtualDevices&) = delete;

    // A capture device that reads `samples` (16-bit, interleaved). Name it "source" for the
    // capture side of the default device.
    void AddCapture(const std::string& name, const std::vector<std::int16_t>& samples);
    // A capture device that reads an existing raw file.
    void AddCaptureFile(const std::string& name, const std::string& infile);
    // A capture device whose infile does not exist: it lists with 0 input channels.
    void AddCaptureWithoutInput(const std::string& name);
    // The sink without an input side too: with no capture device added (or only ones
    // without input), nothing lists an input channel and the library has no default input.
    void ListNoInput() { m_sinkWithoutInput = true; }

    // Writes the configuration file. Throws std::runtime_error when it cannot.
    void WriteConfig() const;
    // Writes the configuration and sets ALSA_CONFIG_PATH for this process, until
    // destruction restores it.
    void Install();

    const std::string& Folder() const { return m_folder; }
    std::string ConfigPath() const;
    // The default device's file, which ConfigPath's loads last.
    std::string DefaultConfigPath() const;
    // The value for ALSA_CONFIG_PATH.
    std::string ConfigSearchPath() const;
    std::string PlayedPath() const;
    // What the last playback stream played; empty when none has been opened.
    std::vector<std::int16_t> Played() const;

private:
    std::optional<fixtures::ScratchFolder> m_scratch; // the folder, when it is our own
    std::string m_folder;
    bool m_installed = false;
    bool m_hadConfigPath = false;
    bool m_sinkWithoutInput = false;
    std::string m_oldConfigPath;
    std::vector<std::pair<std::string, std::string>> m_captures; // name, infile
};
