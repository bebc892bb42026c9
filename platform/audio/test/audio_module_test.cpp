#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/child_program.h"
#include "platform/sim/private_pulse.h"
#include "platform/sim/temp_folder.h"

namespace ulvor::platform::audio {
namespace {

using sim::ChildProgram;
using sim::PrivatePulse;
using sim::TempFolder;

constexpr auto probe_limit = std::chrono::seconds(60);
constexpr const char* nothing_mapped = "maps pulse=0 asound=0 module=0";
constexpr const char* all_mapped = "maps pulse=1 asound=1 module=1";

// The probe's lines once it has finished; fails the test when it did not.
std::vector<std::string> run_probe(const std::vector<std::string>& uses, const std::map<std::string, std::string>& variables = {}) {
    ChildProgram probe(AUDIO_MODULE_PROBE, uses, variables);
    EXPECT_TRUE(probe.wait_for_line_ending("done", probe_limit));
    EXPECT_EQ(probe.stop(SIGTERM, probe_limit), 0);
    return probe.lines();
}

std::vector<std::string> maps_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> maps;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(maps), [](const auto& l) { return l.rfind("maps ", 0) == 0; });
    return maps;
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Linking the audio layer maps no sound library; the first form asked for, whichever it
// is, loads the module with libpulse and libasound, and the module's forms work.
TEST(AudioModule, IsLoadedByTheFirstFormAskedForAndNotByLinking) {
    PrivatePulse server;
    const std::string sink = PrivatePulse::test_sink;
    struct case_t {
        std::string use;
        std::string proof;  // a line only a working sound-server form prints
    };
    const case_t cases[] = {
        {"source", "endpoint sink:" + sink},
        {"controls", "controls opened sink:" + sink + " volume_read=1"},
        {"mixers", "mixers card0=none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        const auto lines = run_probe({c.use}, {{"PROBE_SINK", sink}});
        const auto maps = maps_lines(lines);
        ASSERT_EQ(maps.size(), 2u);
        EXPECT_EQ(maps[0], nothing_mapped);
        EXPECT_EQ(maps[1], all_mapped);
        if (c.use != "mixers") {  // a machine may have a card 0 with a sidetone
            EXPECT_TRUE(holds(lines, c.proof));
        }
    }
}

// Without the module beside the library every form finds nothing, no sound library is
// mapped, and the reason is told once however many forms are asked for.
TEST(AudioModule, MissingModuleGivesFormsThatFindNothingAndSaysWhyOnce) {
    PrivatePulse server;  // a server is there: only the module is missing
    TempFolder folder("ulvor-audio-module");
    const std::filesystem::path library(PLATFORM_AUDIO_LIBRARY);
    std::filesystem::copy_file(library, folder / library.filename());
    const auto lines = run_probe({"source", "controls", "mixers", "source"},
                                 {{"PROBE_SINK", PrivatePulse::test_sink}, {"LD_LIBRARY_PATH", folder.path().string()}});
    ASSERT_TRUE(holds(lines, "library " + (folder / library.filename()).string())) << "the probe did not run on the copy";
    const auto maps = maps_lines(lines);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0], nothing_mapped);
    EXPECT_EQ(maps[1], nothing_mapped);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "source started=0 endpoints=0"), 2);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("controls failed ", 0) == 0; }));
    EXPECT_TRUE(holds(lines, "mixers card0=none"));
    const auto told = std::count_if(lines.begin(), lines.end(), [](const auto& l) {
        return l.rfind("audio: ", 0) == 0 && l.find("libPlatformAudioPulse.so") != std::string::npos;
    });
    EXPECT_EQ(told, 1);
}

// A module of another build beside the library is not taken: every form finds nothing, as
// without a module, and the reason names the module's other version once.
TEST(AudioModule, ModuleOfAnotherBuildGivesFormsThatFindNothingAndSaysWhyOnce) {
    PrivatePulse server;
    TempFolder folder("ulvor-audio-module");
    const std::filesystem::path library(PLATFORM_AUDIO_LIBRARY);
    std::filesystem::copy_file(library, folder / library.filename());
    std::filesystem::copy_file(OTHER_BUILD_AUDIO_MODULE, folder / AUDIO_MODULE_FILE);
    const auto lines = run_probe({"source", "controls", "mixers", "source"},
                                 {{"PROBE_SINK", PrivatePulse::test_sink}, {"LD_LIBRARY_PATH", folder.path().string()}});
    ASSERT_TRUE(holds(lines, "library " + (folder / library.filename()).string())) << "the probe did not run on the copy";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "source started=0 endpoints=0"), 2);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) {
        return l.rfind("controls failed ", 0) == 0 && l.find("the audio module is not loaded") != std::string::npos;
    }));
    EXPECT_TRUE(holds(lines, "mixers card0=none"));
    const auto told = std::count_if(lines.begin(), lines.end(), [](const auto& l) {
        return l.rfind("audio: ", 0) == 0 && l.find(AUDIO_MODULE_FILE) != std::string::npos &&
               l.find("is of another build") != std::string::npos;
    });
    EXPECT_EQ(told, 1);
    for (const auto& maps : maps_lines(lines)) EXPECT_EQ(maps.rfind("maps pulse=0 asound=0", 0), 0u) << maps;
}

}  // namespace
}  // namespace ulvor::platform::audio
