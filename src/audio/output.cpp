/*
 * The main thread's side of the device thread: open_audio starts the thread with a shared mailbox
 * and waits a bounded time for its answer, seek posts a numbered target and waits for it to be
 * taken, and close asks for a finish and then a stop before joining or detaching the thread. Every
 * request and answer goes through the mailbox under its mutex: requests call wake(), and answers
 * arrive on its `answered` condition variable. Every wait has a deadline, so a device that stops
 * answering costs at most that deadline.
 */
#include "audio/output.hpp"

#include "audio/device_mailbox.hpp"
#include "audio/device_thread.hpp"
#include "audio/thread_signals.hpp"
#include "platform/signals_held.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

namespace termdemo {

namespace {

using std::chrono::nanoseconds;

// The least time the stop gets after a finish that took the whole of END_PATIENCE.
constexpr nanoseconds STOP_GRACE = std::chrono::milliseconds(50);

constexpr std::string_view NO_ANSWER = "the device did not answer within a second";
constexpr std::string_view GIVEN_UP =
    "warning: the audio device stopped answering; sound given up.";

// Builds the line with its feed first, so it goes to standard error in one write.
void warn(const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string no_device_warning(std::string_view reason) {
    return "warning: no audio output device (" + std::string(reason) + "); running visual-only.";
}

} // namespace

AudioOutput::AudioOutput(std::shared_ptr<DeviceMailbox> mailbox, std::thread thread)
    : mailbox_(std::move(mailbox)), thread_(std::move(thread)) {}

AudioOutput::~AudioOutput() {
    // The closing's lines and late refusal are dropped here; only close() returns them.
    if (!closed_) static_cast<void>(close(Ending::Stop));
}

AudioOutput::Opening AudioOutput::await_open(Instant deadline, std::string& error) {
    std::unique_lock lock(mailbox_->mutex);
    // Returns on an answer or at the deadline. If the deadline passes first, `opening` is still
    // pending and the switch falls through to no_answer.
    mailbox_->answered.wait_until(
        lock, deadline, [this] { return mailbox_->opening != DeviceMailbox::Opening::pending; });
    switch (mailbox_->opening) {
    case DeviceMailbox::Opening::open:
        return Opening::open;
    case DeviceMailbox::Opening::failed:
        error = mailbox_->open_error;
        return Opening::failed;
    case DeviceMailbox::Opening::pending:
        break;
    }
    return Opening::no_answer;
}

void AudioOutput::give_up_opening() {
    const std::lock_guard lock(mailbox_->mutex);
    // With `abandoned` set, the device thread's answer to the open returns false, so it closes the
    // device without playing. Nulling `clock` keeps it from reading a clock that may end with the
    // run.
    mailbox_->abandoned = true;
    mailbox_->clock = nullptr;
    // With playing_ false, seek returns at once and close waits for nothing but the stop.
    playing_ = false;
}

AudioOutput::SeekOutcome AudioOutput::seek(nanoseconds target) {
    SeekOutcome outcome;
    if (!playing_) return outcome;
    std::unique_lock lock(mailbox_->mutex);
    // A device still busy with an earlier seek is not waited for again: the newest target
    // replaces the one it has not taken yet.
    const bool busy = mailbox_->seeks_taken < mailbox_->seeks_posted;
    mailbox_->seek_target = target;
    const std::uint64_t number = ++mailbox_->seeks_posted;
    mailbox_->wake();
    if (busy) {
        outcome.kind = SeekOutcome::Kind::busy;
    } else if (!mailbox_->answered.wait_until(lock, Monotonic::now() + SEEK_PATIENCE,
                                              [&] { return mailbox_->seeks_taken >= number; })) {
        outcome.kind = SeekOutcome::Kind::no_answer;
    } else if (mailbox_->seeks_taken != number) {
        outcome.kind = SeekOutcome::Kind::busy; // a later seek overtook it
    } else if (mailbox_->seek_refusal) {
        outcome.kind = SeekOutcome::Kind::refused;
        outcome.refusal = *mailbox_->seek_refusal;
        // Marked as told, so take_late_refusal never repeats this refusal.
        if (mailbox_->first_refused_seek == number) refusal_told_ = true;
    }
    // take_late_refusal locks the mailbox itself.
    lock.unlock();
    outcome.late_refusal = take_late_refusal();
    return outcome;
}

std::optional<std::string> AudioOutput::take_late_refusal() {
    const std::lock_guard lock(mailbox_->mutex);
    // A first_refused_seek of 0 means no seek has been refused yet.
    if (refusal_told_ || mailbox_->first_refused_seek == 0) return std::nullopt;
    refusal_told_ = true;
    return mailbox_->first_refusal;
}

std::uint64_t AudioOutput::stream_errors() const {
    const std::lock_guard lock(mailbox_->mutex);
    return mailbox_->stream_errors;
}

std::optional<std::string> AudioOutput::stream_error() const {
    const std::lock_guard lock(mailbox_->mutex);
    return mailbox_->stream_error;
}

void AudioOutput::play_out(Instant deadline) {
    std::unique_lock lock(mailbox_->mutex);
    mailbox_->finishing = true;
    mailbox_->wake();
    mailbox_->answered.wait_until(lock, deadline,
                                  [this] { return mailbox_->finished || mailbox_->exited; });
}

bool AudioOutput::stop(Instant deadline) {
    std::unique_lock lock(mailbox_->mutex);
    mailbox_->stopping = true;
    mailbox_->clock = nullptr; // the clock may end with the run; the thread must not read it
    mailbox_->wake();
    // Holds the predicate's value at the deadline: true only once the thread has set `exited`.
    return mailbox_->answered.wait_until(lock, deadline, [this] { return mailbox_->exited; });
}

AudioClosing AudioOutput::close(Ending ending) {
    closed_ = true;
    const Instant deadline = Monotonic::now() + END_PATIENCE;
    // With END_PATIENCE at 300 ms and a play-out that used all of it, the stop below still gets
    // now + 50 ms.
    if (playing_ && ending == Ending::PlayOut) play_out(deadline);
    // An open given up on has been waited for already.
    const bool exited =
        stop(playing_ ? std::max(deadline, Monotonic::now() + STOP_GRACE) : Monotonic::now());

    AudioClosing closing;
    if (!playing_) closing.lines.push_back(no_device_warning(NO_ANSWER));
    closing.late_seek_refusal = take_late_refusal();
    if (std::optional<std::string> error = stream_error()) closing.lines.push_back(*error);
    if (exited) {
        // Only joined once it has exited, so the join cannot block.
        thread_.join();
        return closing;
    }
    // Stuck in the sound library: it is left to end with the process.
    thread_.detach();
    closing.thread_left_behind = true;
    if (playing_) closing.lines.emplace_back(GIVEN_UP);
    return closing;
}

std::unique_ptr<AudioOutput> open_audio(SharedTrack track, const DemoClock& clock) {
    // Both a null track and an empty one leave the run visual-only.
    if (!track || track->empty()) {
        warn("warning: empty track; running visual-only.");
        return nullptr;
    }
    // The mailbox is shared so it outlives this output if the thread is left behind.
    auto mailbox = std::make_shared<DeviceMailbox>(clock);
    std::thread thread;
    try {
        // The thread starts with the terminal's signals held, so none reaches it before it
        // has blocked them itself.
        const SignalsHeld held(DEVICE_THREAD_HELD_SIGNALS);
        thread = std::thread(run_device_thread, mailbox, std::move(track));
    } catch (const std::system_error& e) {
        warn("warning: could not create audio sink (" + e.code().message() +
             "); running visual-only.");
        return nullptr;
    }
    auto output = std::make_unique<AudioOutput>(std::move(mailbox), std::move(thread));
    std::string error;
    switch (output->await_open(Monotonic::now() + OPEN_PATIENCE, error)) {
    case AudioOutput::Opening::open:
        return output;
    case AudioOutput::Opening::failed:
        warn(no_device_warning(error));
        return nullptr; // the thread ends by itself, and is joined
    case AudioOutput::Opening::no_answer:
        // The output is still returned, so that close() reports the unanswered open and waits for
        // the stop.
        output->give_up_opening();
        return output;
    }
    return output;
}

std::optional<std::string> seek_audio(AudioOutput& output, nanoseconds target) {
    AudioOutput::SeekOutcome outcome = output.seek(target);
    // A refusal of this seek is returned in place of a late one.
    if (outcome.kind == AudioOutput::SeekOutcome::Kind::refused) return std::move(outcome.refusal);
    return std::move(outcome.late_refusal);
}

std::optional<std::string> stream_error(const AudioOutput& output) {
    return output.stream_error();
}

AudioClosing close_audio(std::unique_ptr<AudioOutput> output, AudioOutput::Ending ending) {
    // Without an output there is nothing to report.
    if (!output) return {};
    return output->close(ending);
}

} // namespace termdemo
