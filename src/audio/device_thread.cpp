#include "audio/device_thread.hpp"

#include "audio/device_setup.hpp"
#include "audio/player.hpp"
#include "audio/thread_signals.hpp"

#include <alsa/asoundlib.h>

#include <pthread.h>
#include <utility>

namespace termdemo {

namespace {

// Tells the main thread how the open went. Returns whether to play: the main thread may have
// stopped waiting for the device meanwhile, and then it is closed unplayed.
bool answer_open(DeviceMailbox& mailbox, const DeviceSetup& setup) {
    const std::lock_guard lock(mailbox.mutex);
    if (setup.pcm) {
        mailbox.opening = DeviceMailbox::Opening::open;
    } else {
        mailbox.opening = DeviceMailbox::Opening::failed;
        mailbox.open_error = snd_strerror(setup.error);
    }
    mailbox.answered.notify_all();
    return setup.pcm && !mailbox.abandoned && !mailbox.stopping;
}

} // namespace

void run_device_thread(std::shared_ptr<DeviceMailbox> mailbox, SharedTrack track) {
    pthread_setname_np(pthread_self(), DEVICE_THREAD_NAME);
    keep_signals_for_the_main_thread();
    const ThreadSignalStack signal_stack;
    {
        DeviceSetup setup = open_default_device();
        if (answer_open(*mailbox, setup)) {
            Player player(std::move(setup), std::move(track), *mailbox);
            player.run();
        }
        // The device closes here, on this thread.
    }
    const std::lock_guard lock(mailbox->mutex);
    mailbox->exited = true;
    mailbox->answered.notify_all();
}

} // namespace termdemo
