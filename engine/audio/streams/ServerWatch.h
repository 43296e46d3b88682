// ServerWatch: the devices the engine's streams run on, as the sound server sees them.
//
// Where the ALSA device is a sound server's (PulseAudio, or PipeWire's pulse server: the
// "default", "pulse" and "pipewire" devices of a desktop), the server moves a stream whose
// source or sink goes away to another one, and the stream goes on from another input (or into
// another output); the ALSA plugin in between tells nobody. The watch talks to the server over
// its own connection: when the device that a followed stream of this process runs on is
// removed, it sets the stream's flag, which ends the take there. A stream the user moves to
// another device is followed there, and the device it left may go. Without a server it does
// nothing. Its thread is the client library's; the flag is the only thing it touches.
#pragma once

#include "engine/audio/streams/Internal.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <pulse/pulseaudio.h>
#include <set>

class ServerWatch
{
public:
    enum class Direction
    {
        Capture,
        Playback
    };

    // Connects in the background, never starting a server.
    ServerWatch();
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    // Follows this process's streams in `direction` that run now: `gone` is set once a device
    // one of them runs on is removed. Replaces what was followed.
    void Follow(Direction direction, std::atomic<bool>& gone);
    // Follows nothing: no flag is set until the next Follow.
    void Forget();

private:
    static void OnState(pa_context* context, void* self);
    static void OnEvent(pa_context* context, pa_subscription_event_type_t event,
                        std::uint32_t index, void* self);
    static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when,
                        void* self);
    static void OnClient(pa_context* context, const pa_client_info* info, int eol, void* self);
    static void OnSourceOutput(pa_context* context, const pa_source_output_info* info, int eol,
                               void* self);
    static void OnSinkInput(pa_context* context, const pa_sink_input_info* info, int eol,
                            void* self);
    // With the loop locked: asks for this process's clients, then for their streams in the
    // followed direction.
    void AskForStreams();
    static bool OfThisProcess(const pa_proplist* properties);
    void Note(std::uint32_t stream, std::uint32_t client, const pa_proplist* properties,
              std::uint32_t device);
    // With the loop locked: whether a followed stream was last listed on `device`.
    bool RunsOn(std::uint32_t device) const;
    // With the loop locked: once the streams are listed, asks again a little later while none
    // of this process's was among them and tries are left.
    void AskAgainUnlessFound();

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    // Guarded by the loop's lock.
    Direction m_direction = Direction::Capture;
    std::atomic<bool>* m_gone = nullptr;
    std::set<std::uint32_t> m_clients;
    // Each followed stream's device, by the stream's index.
    std::map<std::uint32_t, std::uint32_t> m_streams;
    int m_triesLeft = 0;
    pa_time_event* m_retry = nullptr;
};
