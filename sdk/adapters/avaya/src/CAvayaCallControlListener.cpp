/*
 * Consists of one constructor that hands everything to the THeadsetCommandListener base: the
 * logger, the log prefix, the name, the command target, the result of ClientHeadsetCommands() and
 * the finder. The class adds no state or handling of its own.
 */
#include "AvayaBridge/CAvayaCallControlListener.h"

namespace talv_sdk::avayabridge {
namespace {

constexpr const char* kClass = "talv_sdk::avayabridge::CAvayaCallControlListener::";

}  // namespace

CAvayaCallControlListener::CAvayaCallControlListener(std::shared_ptr<loghub::ILogHub> logger, const std::string& name,
                                                     AdapterCommon::IClientHeadsetCommands* headsetEvents,
                                                     std::shared_ptr<softphone_hub::IInstalledSPFinder> finder)
    : THeadsetCommandListener(std::move(logger), kClass, name, headsetEvents, AdapterCommon::ClientHeadsetCommands(),
                              std::move(finder)) {}

}  // namespace talv_sdk::avayabridge
