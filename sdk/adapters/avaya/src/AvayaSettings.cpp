/*
 * Keeps the poll interval as an atomic millisecond count, so setting and reading it from different
 * threads needs no lock.
 */
#include "AvayaBridge/AvayaSettings.h"

#include <atomic>

namespace talv_sdk::avayabridge {
namespace {

std::atomic<long long> g_pollIntervalMs{kAvayaPollInterval.count()};

}  // namespace

std::chrono::milliseconds GetAvayaPollInterval() { return std::chrono::milliseconds(g_pollIntervalMs.load()); }
void SetAvayaPollInterval(std::chrono::milliseconds interval) { g_pollIntervalMs = interval.count(); }

}  // namespace talv_sdk::avayabridge
