#include "engine/audio/streams/ServerWatch.h"

#include <algorithm>
#include <string>
#include <unistd.h>

namespace
{
// PipeWire's pulse server lists a PipeWire stream some time after it starts, at first on no
// device until the session manager has linked it: the streams are asked for every 50 ms until
// one is found on a device, for 10 s at most (a stream on a device of no server is never
// found).
constexpr pa_usec_t kRetryPeriod = 50 * PA_USEC_PER_MSEC;
constexpr int kTries = 200;

// Holds the loop's lock for a scope: the client library's calls and the followed state are
// only touched with it.
class LoopLock
{
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

void Release(pa_operation* operation)
{
    if (operation != nullptr)
        pa_operation_unref(operation);
}
} // namespace

ServerWatch::ServerWatch()
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr)
        return;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Pelto device watch");
    m_context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), nullptr, properties);
    pa_proplist_free(properties);
    if (m_context == nullptr)
        return;
    pa_context_set_state_callback(m_context, &ServerWatch::OnState, this);
    pa_context_set_subscribe_callback(m_context, &ServerWatch::OnEvent, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    pa_threaded_mainloop_start(m_loop);
}

ServerWatch::~ServerWatch()
{
    if (m_loop != nullptr)
        pa_threaded_mainloop_stop(m_loop);
    if (m_retry != nullptr)
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
    if (m_context != nullptr)
    {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
    }
    if (m_loop != nullptr)
        pa_threaded_mainloop_free(m_loop);
}

void ServerWatch::Follow(Direction direction, std::atomic<bool>& gone)
{
    if (m_context == nullptr)
        return;
    LoopLock lock(m_loop);
    m_direction = direction;
    m_gone = &gone;
    m_clients.clear();
    m_streams.clear();
    m_triesLeft = kTries;
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
        AskForStreams();
}

void ServerWatch::Forget()
{
    if (m_context == nullptr)
        return;
    LoopLock lock(m_loop);
    m_gone = nullptr;
    m_clients.clear();
    m_streams.clear();
}

void ServerWatch::OnState(pa_context* context, void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return;
    Release(pa_context_subscribe(context,
                                 static_cast<pa_subscription_mask_t>(
                                     PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                     PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                     PA_SUBSCRIPTION_MASK_SINK_INPUT),
                                 nullptr, nullptr));
    // A take that began before the connection was through.
    if (watch.m_gone != nullptr)
        watch.AskForStreams();
}

void ServerWatch::AskForStreams()
{
    Release(pa_context_get_client_info_list(m_context, &ServerWatch::OnClient, this));
}

// PulseAudio gives a stream its client's properties, PipeWire's pulse server only the client
// itself: a stream is this process's when either names it.
bool ServerWatch::OfThisProcess(const pa_proplist* properties)
{
    const char* process = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
    return process != nullptr && std::to_string(getpid()) == process;
}

void ServerWatch::OnClient(pa_context* context, const pa_client_info* info, int eol, void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    if (eol == 0 && info != nullptr)
    {
        if (OfThisProcess(info->proplist))
            watch.m_clients.insert(info->index);
        return;
    }
    if (watch.m_gone == nullptr)
        return;
    if (watch.m_direction == Direction::Capture)
        Release(
            pa_context_get_source_output_info_list(context, &ServerWatch::OnSourceOutput, self));
    else
        Release(pa_context_get_sink_input_info_list(context, &ServerWatch::OnSinkInput, self));
}

void ServerWatch::OnSourceOutput(pa_context*, const pa_source_output_info* info, int eol,
                                 void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    if (eol == 0 && info != nullptr)
        watch.Note(info->index, info->client, info->proplist, info->source);
    else
        watch.AskAgainUnlessFound();
}

void ServerWatch::OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    if (eol == 0 && info != nullptr)
        watch.Note(info->index, info->client, info->proplist, info->sink);
    else
        watch.AskAgainUnlessFound();
}

void ServerWatch::AskAgainUnlessFound()
{
    if (m_gone == nullptr || !m_streams.empty() || m_triesLeft <= 0)
        return;
    --m_triesLeft;
    const pa_usec_t when = pa_rtclock_now() + kRetryPeriod;
    if (m_retry == nullptr)
        m_retry = pa_context_rttime_new(m_context, when, &ServerWatch::OnRetry, this);
    else
        pa_context_rttime_restart(m_context, m_retry, when);
}

void ServerWatch::OnRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    if (watch.m_gone != nullptr && watch.m_streams.empty())
        watch.AskForStreams();
}

void ServerWatch::Note(std::uint32_t stream, std::uint32_t client, const pa_proplist* properties,
                       std::uint32_t device)
{
    // A stream not linked yet runs on no device; one between two devices (PipeWire unlinks it
    // before it links it again) still counts as on the one it left, whose removal may be told
    // after this listing.
    if (m_gone != nullptr && device != PA_INVALID_INDEX &&
        (m_clients.count(client) > 0 || OfThisProcess(properties)))
        m_streams[stream] = device;
}

bool ServerWatch::RunsOn(std::uint32_t device) const
{
    return std::any_of(m_streams.begin(), m_streams.end(),
                       [device](const auto& entry) { return entry.second == device; });
}

void ServerWatch::OnEvent(pa_context*, pa_subscription_event_type_t event, std::uint32_t index,
                          void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    if (watch.m_gone == nullptr)
        return;
    const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const bool capture = watch.m_direction == Direction::Capture;
    const unsigned devices = capture ? PA_SUBSCRIPTION_EVENT_SOURCE : PA_SUBSCRIPTION_EVENT_SINK;
    const unsigned streams =
        capture ? PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT : PA_SUBSCRIPTION_EVENT_SINK_INPUT;
    // A removal is weighed against the devices the streams were last listed on: a server that
    // moves a stream off a device it removes tells of the removal before it answers a listing
    // asked after the move, so the stream is still noted on the device it lost.
    if (facility == devices && type == PA_SUBSCRIPTION_EVENT_REMOVE && watch.RunsOn(index))
        watch.m_gone->store(true, std::memory_order_relaxed);
    // PipeWire's pulse server hears of a PipeWire stream after its start, and of the device it
    // is linked to later still, told only as a change of that device's state; a stream the
    // user moves is told as changed. Each is asked for again, and the listing gives each
    // stream the device it runs on now.
    if ((facility == streams || facility == devices) && type != PA_SUBSCRIPTION_EVENT_REMOVE)
        watch.AskForStreams();
}
