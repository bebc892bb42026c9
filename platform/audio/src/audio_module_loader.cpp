// The PulseAudio and ALSA forms live in a module of their own, loaded the first time one
// of them is asked for; this library links neither. Without the module every form finds
// no endpoint and no mixer, and the reason is written to standard error once.

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

#include "audio_module.h"

namespace ulvor::platform::audio {

namespace {

// The module's file, beside this library's own (the build tree's lib/ folder, or where
// the libraries are installed). Without dladdr's answer dlopen's own search decides.
std::string module_path() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&module_path), &info) == 0 || info.dli_fname == nullptr) {
        return ULVOR_AUDIO_MODULE_FILE;
    }
    return (std::filesystem::path(info.dli_fname).parent_path() / ULVOR_AUDIO_MODULE_FILE).string();
}

void report(const std::string& why) {
    std::fprintf(stderr, "audio: PulseAudio and ALSA are not available, no audio endpoint or sidetone mixer will be found: %s\n",
                 why.c_str());
}

const audio_module_t* load_module() {
    const auto path = module_path();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        report(error != nullptr ? error : "cannot load " + path);
        return nullptr;
    }
    const auto entry = reinterpret_cast<audio_module_entry_t>(::dlsym(handle, audio_module_entry_name));
    if (entry == nullptr) {
        const char* error = ::dlerror();
        report(error != nullptr ? error : path + " has no " + audio_module_entry_name);
        ::dlclose(handle);
        return nullptr;
    }
    const audio_module_t* module = entry();
    if (module == nullptr || module->version != audio_module_version) {
        report(path + " is of another build (version " + (module != nullptr ? std::to_string(module->version) : "none") +
               ", this library's " + std::to_string(audio_module_version) + ")");
        ::dlclose(handle);
        return nullptr;
    }
    // Never unloaded: the forms it made run threads of the sound server's client library.
    return module;
}

// The module, loaded (or failed) once per process; empty when it could not be loaded.
const audio_module_t* module() {
    static const audio_module_t* const loaded = load_module();
    return loaded;
}

class AbsentEndpointSource : public EndpointSource {
public:
    std::vector<endpoint_t> list() override { return {}; }
    std::optional<std::string> default_endpoint(flow_e) override { return std::nullopt; }
    bool start(callback_t) override { return false; }
    void stop() override {}
};

class AbsentEndpointControls : public EndpointControls {
public:
    std::unique_ptr<EndpointControl> open(const std::string& id) override {
        throw std::runtime_error("no sound server for " + id + ": the audio module is not loaded");
    }
};

class AbsentSidetoneMixers : public SidetoneMixers {
public:
    std::unique_ptr<SidetoneMixer> open(const std::string&) override { return nullptr; }
};

std::mutex process_mutex;
std::shared_ptr<EndpointControls> installed_controls;
std::shared_ptr<SidetoneMixers> installed_mixers;

}  // namespace

std::unique_ptr<EndpointSource> make_pulse_endpoint_source() {
    const auto* m = module();
    return m != nullptr ? m->make_endpoint_source() : std::make_unique<AbsentEndpointSource>();
}

std::shared_ptr<EndpointControls> make_pulse_endpoint_controls() {
    const auto* m = module();
    return m != nullptr ? m->make_endpoint_controls() : std::make_shared<AbsentEndpointControls>();
}

std::shared_ptr<SidetoneMixers> make_alsa_sidetone_mixers() {
    const auto* m = module();
    return m != nullptr ? m->make_sidetone_mixers() : std::make_shared<AbsentSidetoneMixers>();
}

std::shared_ptr<EndpointControls> process_endpoint_controls() {
    std::lock_guard lock(process_mutex);
    if (!installed_controls) {
        installed_controls = make_pulse_endpoint_controls();
    }
    return installed_controls;
}

std::shared_ptr<EndpointControls> install_process_endpoint_controls(std::shared_ptr<EndpointControls> controls) {
    std::lock_guard lock(process_mutex);
    auto previous = std::move(installed_controls);
    installed_controls = std::move(controls);
    return previous;
}

std::shared_ptr<SidetoneMixers> process_sidetone_mixers() {
    std::lock_guard lock(process_mutex);
    if (!installed_mixers) {
        installed_mixers = make_alsa_sidetone_mixers();
    }
    return installed_mixers;
}

std::shared_ptr<SidetoneMixers> install_process_sidetone_mixers(std::shared_ptr<SidetoneMixers> mixers) {
    std::lock_guard lock(process_mutex);
    auto previous = std::move(installed_mixers);
    installed_mixers = std::move(mixers);
    return previous;
}

}  // namespace ulvor::platform::audio
