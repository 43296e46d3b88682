#include "engine/audio/streams/ServerWatch.h"

#include <string>
#include <unistd.h>

namespace
{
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
    m_devices.clear();
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
        AskForStreams();
}

void ServerWatch::Forget()
{
    if (m_context == nullptr)
        return;
    LoopLock lock(m_loop);
    m_gone = nullptr;
    m_devices.clear();
}

void ServerWatch::OnState(pa_context* context, void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    if (pa_context_get_state(context) != PA_CONTEXT_READY)
        return;
    Release(pa_context_subscribe(context,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                     PA_SUBSCRIPTION_MASK_SINK),
                                 nullptr, nullptr));
    // A take that began before the connection was through.
    if (watch.m_gone != nullptr)
        watch.AskForStreams();
}

void ServerWatch::AskForStreams()
{
    if (m_direction == Direction::Capture)
        Release(
            pa_context_get_source_output_info_list(m_context, &ServerWatch::OnSourceOutput, this));
    else
        Release(pa_context_get_sink_input_info_list(m_context, &ServerWatch::OnSinkInput, this));
}

void ServerWatch::OnSourceOutput(pa_context*, const pa_source_output_info* info, int eol,
                                 void* self)
{
    if (eol == 0 && info != nullptr)
        static_cast<ServerWatch*>(self)->Note(info->proplist, info->source);
}

void ServerWatch::OnSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* self)
{
    if (eol == 0 && info != nullptr)
        static_cast<ServerWatch*>(self)->Note(info->proplist, info->sink);
}

void ServerWatch::Note(const pa_proplist* properties, std::uint32_t device)
{
    // The server names the process that each stream's client runs in.
    const char* process = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID);
    if (m_gone != nullptr && process != nullptr && std::to_string(getpid()) == process)
        m_devices.insert(device);
}

void ServerWatch::OnEvent(pa_context*, pa_subscription_event_type_t event, std::uint32_t index,
                          void* self)
{
    auto& watch = *static_cast<ServerWatch*>(self);
    const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    const unsigned followed = watch.m_direction == Direction::Capture ? PA_SUBSCRIPTION_EVENT_SOURCE
                                                                      : PA_SUBSCRIPTION_EVENT_SINK;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE && facility == followed && watch.m_gone != nullptr &&
        watch.m_devices.count(index) > 0)
        watch.m_gone->store(true, std::memory_order_relaxed);
}
