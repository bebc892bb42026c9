// The agent's setting-key look-ups, run for every configuration entry it applies or reads.

#include <array>
#include <string_view>

#include <benchmark/benchmark.h>

#include "dci/agent/feature_key_tables.h"

namespace {

const std::array<std::string_view, 4> setting_keys{
    "Boot_Mode_Lomvast", "Audio_Limiter_Trennic", "Button_Status_Hestrel", "No_Such_Key"};
const std::array<std::string_view, 4> value_keys{
    "Boot_Mode_Headset_Lomvast", "AU_Limiter_Airoha", "Button_Status_Disabled_Hestrel", "No_Such_Value"};

void SettingKeyToFeatureCode(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ulvor::ulvorlink::feature_code_of_key(setting_keys[i]));
        i = (i + 1) % setting_keys.size();
    }
}
BENCHMARK(SettingKeyToFeatureCode);

void ValueKeyToValueCode(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ulvor::ulvorlink::value_code_of_key(value_keys[i]));
        i = (i + 1) % value_keys.size();
    }
}
BENCHMARK(ValueKeyToValueCode);

}  // namespace
