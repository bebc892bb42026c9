// A program that links PlatformAudio and nothing else of the sound stack: it prints which
// sound libraries its process maps, asks for the forms its arguments name, one after the
// other ("source", "controls", "mixers"), says what each found, and prints the maps again.
// Its standard error goes to its standard output, so that a reader sees both in order.
// After "done" it waits for SIGTERM and then ends normally, taking down what it made.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/audio/endpoint_controls.h"
#include "platform/audio/endpoint_source.h"
#include "platform/audio/sidetone_mixer.h"

namespace {

using namespace ulvor::platform::audio;

void print_maps() {
    std::ifstream maps("/proc/self/maps");
    bool pulse = false;
    bool asound = false;
    bool module = false;
    std::string library;
    for (std::string line; std::getline(maps, line);) {
        pulse = pulse || line.find("/libpulse.so") != std::string::npos;
        asound = asound || line.find("/libasound.so") != std::string::npos;
        module = module || line.find("/libPlatformAudioPulse.so") != std::string::npos;
        if (const auto at = line.find('/'); at != std::string::npos && line.find("/libPlatformAudio.so") != std::string::npos) {
            library = line.substr(at);
        }
    }
    std::printf("maps pulse=%d asound=%d module=%d\n", pulse, asound, module);
    std::printf("library %s\n", library.c_str());
}

void use(const std::string& what) {
    if (what == "source") {
        auto source = make_pulse_endpoint_source();
        const bool started = source->start([](const endpoint_event_t&) {});
        const auto endpoints = source->list();
        std::printf("source started=%d endpoints=%zu\n", started, endpoints.size());
        for (const auto& e : endpoints) {
            std::printf("endpoint %s\n", e.id.c_str());
        }
        source->stop();
    } else if (what == "controls") {
        const std::string id = std::string("sink:") + (std::getenv("PROBE_SINK") != nullptr ? std::getenv("PROBE_SINK") : "");
        try {
            auto control = process_endpoint_controls()->open(id);
            double volume = 0;
            std::printf("controls opened %s volume_read=%d\n", id.c_str(), control->get_volume(volume) == 0);
        } catch (const std::runtime_error& e) {
            std::printf("controls failed %s\n", e.what());
        }
    } else if (what == "mixers") {
        auto mixer = process_sidetone_mixers()->open("0");
        std::printf("mixers card0=%s\n", mixer ? "sidetone" : "none");
    } else {
        std::printf("unknown %s\n", what.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that every thread the forms start inherits it.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::dup2(STDOUT_FILENO, STDERR_FILENO);
    print_maps();
    for (int i = 1; i < argc; ++i) {
        use(argv[i]);
    }
    print_maps();
    std::printf("done\n");
    int signal = 0;
    ::sigwait(&term, &signal);
    return 0;
}
