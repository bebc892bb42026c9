// A YKUSH board answering the version query and every port's read and switch with the
// reports the input holds (a board that answers short, not at all or with another
// command's bytes): each request ends in a result, and a port read gives on, off or an
// error, never a read outside the reply.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "device_replies.h"
#include "dci/common/errors.h"
#include "dci/ykush/ykush_device.h"

using namespace ulvor::dci;

namespace {

class RepliedYkush : public YkushDevice {
public:
    RepliedYkush(std::shared_ptr<ulvor::fuzz::DeviceReplies> replies, std::uint16_t product_id)
        : YkushDevice({}, internal_device_details_t(
                              hardware_id_t{0x04D8, product_id, 0x0100, {}, "", "YKUSH", "YK12345"})),
          replies_(std::move(replies)) {}
    std::unique_ptr<RawDeviceIO> open_io() override {
        return std::make_unique<ulvor::fuzz::DeviceReplyIO>(replies_, static_cast<std::uint32_t>(ykush::report_size));
    }
    std::chrono::milliseconds request_pause() const override { return std::chrono::milliseconds(0); }
    std::chrono::milliseconds retry_pause() const override { return std::chrono::milliseconds(0); }

private:
    std::shared_ptr<ulvor::fuzz::DeviceReplies> replies_;
};

constexpr std::uint16_t product_ids[] = {0xF2F7, 0xF11B, 0xF0CD, 0x0042};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    auto replies = std::make_shared<ulvor::fuzz::DeviceReplies>(data + 1, size - 1);
    auto hub = std::make_shared<RepliedYkush>(replies, product_ids[data[0] % std::size(product_ids)]);
    try {
        hub->query_firmware_version();
        auto settings = hub->create_settings_interface();
        const device_feature_e ports[] = {device_feature_e::YkushPort1, device_feature_e::YkushPort2,
                                          device_feature_e::YkushPort3, device_feature_e::YkushPortAll};
        for (const auto port : ports) {
            device_setting_t setting;
            setting.feature = port;
            setting.value = feature_value_e::YkushPortOn;
            if (settings->get_setting(setting) == result_e::Success && port != device_feature_e::YkushPortAll) {
                const auto value = std::get<feature_value_e>(setting.value);
                if (value != feature_value_e::YkushPortOn && value != feature_value_e::YkushPortOff) {
                    __builtin_trap();
                }
            }
            setting.value = feature_value_e::YkushPortOff;
            settings->set_setting(setting);
        }
    } catch (const dci_exception&) {
        // A board that leaves mid-request ends the run.
    }
    return 0;
}
