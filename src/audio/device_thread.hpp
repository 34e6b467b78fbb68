// The device thread: the one thread that calls the sound library. It opens the default device,
// plays the track on it, keeps the sound with the picture's clock, takes the main thread's
// requests from the mailbox, and closes the device before it ends.
#pragma once

#include "audio/device_mailbox.hpp"
#include "music/synth.hpp"

#include <memory>

namespace termdemo {

// The thread's name, as the system shows it.
inline constexpr const char* DEVICE_THREAD_NAME = "termdemo-sound";

// The thread's body. It shares the mailbox with the main thread, which may stop waiting for it
// and leave it behind: everything it uses is its own or shared through `mailbox`.
void run_device_thread(std::shared_ptr<DeviceMailbox> mailbox, SharedTrack track);

} // namespace termdemo
