/*
 * Builds and starts a private PipeWire stack inside a temporary root. The constructor makes the
 * run, home, state and config folders and writes the configuration for the graph, the session
 * manager and ALSA. It then starts dbus-daemon, pipewire, wireplumber and, on the pulse path,
 * pipewire-pulse, one at a time, and each starts only once the file made by the one before it
 * exists. All daemons share one environment that drops the FOREIGN variables and points at the
 * root. The first problem is kept in failure_ and the constructor returns at once, so no later
 * daemon starts; logs and pids cover only the daemons that were started.
 */
#include "sound_lab/pipewire_server.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace termdemo::test {

namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

// How long wait_for_file waits for each daemon's file before it declares that the start failed.
constexpr auto START_LIMIT = 20s;
// Long enough for a daemon that cannot run (no session bus, a bad configuration) to exit.
constexpr auto SETTLE = 300ms;

// What the daemons and the program must not take from this process's environment: anything
// that would lead them to the machine's own servers or configuration.
const std::vector<std::string> FOREIGN = {
    "PIPEWIRE_REMOTE",    "PIPEWIRE_RUNTIME_DIR",     "PIPEWIRE_CONFIG_DIR", "PULSE_SERVER",
    "PULSE_RUNTIME_PATH", "DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME",       "ALSA_CONFIG_PATH"};

} // namespace

PipeWireServer::PipeWireServer(AlsaPath path, int rate, std::string plugin_dir, int quantum)
    : rate_(rate) {
    const std::string& root = root_.path();
    for (const char* dir : {"/run", "/home", "/state", "/config"}) {
        std::filesystem::create_directories(root + dir);
    }
    // owner_all sets the runtime folder, which holds the daemons' sockets, to mode 0700, the
    // owner-only mode the XDG rules ask of a runtime directory.
    std::filesystem::permissions(root + "/run", std::filesystem::perms::owner_all);
    // Checked before any configuration is written or any daemon is started. Only the plugin path
    // needs this file.
    if (path == AlsaPath::plugin &&
        !std::filesystem::exists(plugin_dir + "/libasound_module_pcm_pipewire.so")) {
        failure_ = "PipeWire's ALSA plugin is not in " + plugin_dir +
                   " (the build unpacks it there from the pipewire-alsa package at configure "
                   "time; see the configure output)";
        return;
    }
    // The configuration must be on disk before the first daemon starts, because each daemon reads
    // it then.
    write_configuration(path, plugin_dir, quantum);

    // server_environment keeps this process's variables except the ones set here and the FOREIGN
    // ones, then appends these, so every daemon sees only the private root and bus.
    const std::vector<std::string> env = server_environment(
        {"HOME=" + root + "/home", "XDG_RUNTIME_DIR=" + root + "/run",
         "XDG_CONFIG_HOME=" + root + "/config", "XDG_STATE_HOME=" + root + "/state",
         "DBUS_SESSION_BUS_ADDRESS=unix:path=" + root + "/bus"},
        FOREIGN);
    // Each daemon logs to <root>/<program>.log, for example <root>/pipewire.log. It is kept in
    // daemons_ even when it fails, so its log reaches logs() and it is still stopped in order. The
    // result is false once failure_ is set.
    const auto start = [&](std::vector<std::string> args) {
        const std::string log = root + "/" + args[0] + ".log";
        daemons_.push_back(std::make_unique<ServerProcess>(args, env, log));
        if (!daemons_.back()->failure().empty()) failure_ = daemons_.back()->failure();
        return failure_.empty();
    };
    // The session manager exits without a session bus; this one is the server's own.
    if (!start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                "--address=unix:path=" + root + "/bus"}) ||
        !wait_for_file(root + "/bus", "the session bus") || !start({"pipewire"}) ||
        !wait_for_file(socket(), "PipeWire") || !start({"wireplumber"})) {
        // wait_for_file watches daemons_.back(), so each wait must come right after the start of
        // the daemon that makes that file.
        return;
    }
    // The pulse path also needs pipewire-pulse's native socket, the address that environment()
    // gives as PULSE_SERVER.
    if (path == AlsaPath::pulse && (!start({"pipewire-pulse"}) ||
                                    !wait_for_file(root + "/run/pulse/native", "pipewire-pulse"))) {
        return;
    }
    std::this_thread::sleep_for(SETTLE);
    // A daemon can create its file and then exit, for example when its configuration is bad; this
    // check after SETTLE catches that case.
    for (const auto& daemon : daemons_) {
        if (!daemon->running()) {
            failure_ = "a daemon of the private PipeWire exited at start; the logs:\n" + logs();
            return;
        }
    }
}

// Writes a drop-in that pins the graph clock to rate_, allowing only that rate, and declares the
// termdemo null sink as F32 mono at the same rate. It also writes session-manager scripts and the
// private HOME's .asoundrc.
void PipeWireServer::write_configuration(AlsaPath path, const std::string& plugin_dir,
                                         int quantum) const {
    const std::string& root = root_.path();
    // One text value serves both the clock and the sink; for example, 44100 gives clock rate,
    // allowed rates and audio.rate all equal to 44100.
    const std::string rate = std::to_string(rate_);
    std::filesystem::create_directories(root + "/config/pipewire/pipewire.conf.d");
    std::ofstream conf(root + "/config/pipewire/pipewire.conf.d/termdemo.conf");
    conf << "context.properties = {\n"
         << "    default.clock.rate = " << rate << "\n"
         << "    default.clock.allowed-rates = [ " << rate << " ]\n";
    // Every cycle of the graph this long, whatever its streams ask for: 0.3.65 reads no
    // forced quantum from here (later versions do), so the least and the most are set too.
    if (quantum > 0) {
        // With quantum 2048, all four keys are written as 2048, so no stream can pull a cycle size
        // away from it.
        for (const char* key : {"quantum", "min-quantum", "max-quantum", "force-quantum"}) {
            conf << "    default.clock." << key << " = " << quantum << "\n";
        }
    }
    conf << "}\n"
            "context.objects = [\n"
            "    { factory = adapter\n"
            "      args = {\n"
            "          factory.name = support.null-audio-sink\n"
            "          node.name = termdemo\n"
            "          media.class = Audio/Sink\n"
            "          audio.format = F32\n"
            "          audio.rate = "
         << rate
         << "\n"
            "          audio.channels = 1\n"
            "          audio.position = [ MONO ]\n"
            "          object.linger = true\n"
            "      }\n"
            "    }\n"
            "]\n";
    // The session manager looks at none of the machine's devices.
    std::filesystem::create_directories(root + "/config/wireplumber/main.lua.d");
    // Each line is guarded by `if`, so a monitor table that this session manager does not define
    // evaluates to nil and the script raises no error.
    std::ofstream(root + "/config/wireplumber/main.lua.d/90-termdemo.lua")
        << "if alsa_monitor then alsa_monitor.enabled = false end\n"
           "if v4l2_monitor then v4l2_monitor.enabled = false end\n"
           "if libcamera_monitor then libcamera_monitor.enabled = false end\n";
    // Bluetooth is switched off in its own script folder, the same way.
    std::filesystem::create_directories(root + "/config/wireplumber/bluetooth.lua.d");
    std::ofstream(root + "/config/wireplumber/bluetooth.lua.d/90-termdemo.lua")
        << "if bluez_monitor then bluez_monitor.enabled = false end\n";

    // The .asoundrc in the private HOME decides where a program's ALSA default device goes.
    std::ofstream asoundrc(root + "/home/.asoundrc");
    if (path == AlsaPath::plugin) {
        // Loads PipeWire's PCM and control modules by full path from plugin_dir and makes them the
        // default; `!` replaces any earlier default definition.
        asoundrc << "pcm_type.pipewire { lib \"" << plugin_dir
                 << "/libasound_module_pcm_pipewire.so\" }\n"
                    "ctl_type.pipewire { lib \""
                 << plugin_dir
                 << "/libasound_module_ctl_pipewire.so\" }\n"
                    "pcm.!default { type pipewire }\n"
                    "ctl.!default { type pipewire }\n";
    } else {
        // ALSA's pulse plugin reaches pipewire-pulse through PULSE_SERVER, taken from
        // environment().
        asoundrc << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    }
}

// Polls every 20 ms until `path` exists. It gives up when the most recently started daemon has
// exited or START_LIMIT has passed, so at least one daemon must already be started.
bool PipeWireServer::wait_for_file(const std::string& path, const char* what) {
    const auto deadline = steady_clock::now() + START_LIMIT;
    while (!std::filesystem::exists(path)) {
        if (!daemons_.back()->running() || steady_clock::now() > deadline) {
            failure_ = std::string(what) + " did not start; the logs:\n" + logs();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Gives the program both the native socket and the pulse address, so either route reaches this
// server. On the plugin path nothing listens at pulse/native.
std::vector<std::string> PipeWireServer::environment() const {
    const std::string& root = root_.path();
    return {"HOME=" + root + "/home", "XDG_RUNTIME_DIR=" + root + "/run",
            "PIPEWIRE_REMOTE=" + socket(), "PULSE_SERVER=unix:" + root + "/run/pulse/native"};
}

// pipewire-0 in the runtime folder is the socket the constructor waits for after it starts
// pipewire.
std::string PipeWireServer::socket() const {
    return root_.path() + "/run/pipewire-0";
}

// In start order: dbus-daemon, pipewire, wireplumber, then pipewire-pulse when it was started.
std::vector<pid_t> PipeWireServer::pids() const {
    std::vector<pid_t> pids;
    for (const auto& daemon : daemons_)
        pids.push_back(daemon->pid());
    return pids;
}

// Each daemon's log, headed by its path, in start order.
std::string PipeWireServer::logs() const {
    std::string text;
    for (const auto& daemon : daemons_) {
        text += "--- " + daemon->log_path() + "\n" + daemon->log();
    }
    return text;
}

} // namespace termdemo::test
