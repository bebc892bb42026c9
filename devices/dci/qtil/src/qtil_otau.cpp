#include "dci/qtil/qtil_otau.h"

#include <algorithm>
#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "dci/common/checksum.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/retry.h"
#include "dci/common/version_text.h"
#include "dci/qtil/qtil_update_method.h"

namespace ulvor::dci {
namespace {

using command_e = IQtilPelnarParser::upgrade_capabilities_command_e;
using steady = std::chrono::steady_clock;

std::uint16_t raw(Upgrade_ProcessData_Status_e s) { return static_cast<std::uint16_t>(s); }

std::string checksum_text(const std::array<std::uint8_t, 16>& md5) {
    std::string text;
    for (std::size_t i = 0; i < md5.size(); ++i) {
        text += fmt::format("{}{:02x}", i == 0 ? "" : ":", md5[i]);
    }
    return text;
}

std::chrono::milliseconds since(steady::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - start);
}

// The data commands in the order they are preferred, with the largest block each carries.
struct data_command_t {
    command_e command;
    std::uint16_t size;
};
constexpr data_command_t data_command_preference[] = {
    {command_e::ProcessData620, 620},
    {command_e::ProcessData488, 488},
    {command_e::ProcessData232, 232},
    {command_e::ProcessData, 84},
};

}  // namespace

std::string command_name(command_e c) {
    switch (c) {
    case command_e::ProcessData: return "ProcessData";
    case command_e::ProcessData232: return "ProcessData232";
    case command_e::ProcessData488: return "ProcessData488";
    case command_e::ProcessData620: return "ProcessData620";
    case command_e::GetProtocolVersion: return "GetProtocolVersion";
    }
    return fmt::format("unknown IQtilPelnarParser::upgrade_capabilities_command_e {:#x}", static_cast<int>(c));
}


upgrade_capabilities_t agree_upgrade_capabilities(const std::set<command_e>* parent_commands, std::set<command_e> commands,
                                                  std::uint16_t max_payload) {
    if (parent_commands != nullptr) {
        std::erase_if(commands, [&](command_e c) { return !parent_commands->contains(c); });
        if (commands.empty()) {
            throw dci_exception(result_e::ParentChildCapabilitiesDontMatch,
                                "QtilFirmwareUpdate::get_upgrade_capabilities: no common capabilities between device "
                                "and its parent");
        }
    }
    for (const auto& p : data_command_preference) {
        if (commands.contains(p.command) && p.size >= max_payload) {
            GlobalLogger::info("QtilFirmwareUpdate::get_upgrade_capabilities: will use upgrade capabilities [{}, {}]",
                               command_name(p.command), max_payload);
            return {p.command, max_payload};
        }
    }
    throw dci_exception(result_e::FirmwarePayloadCannotBeDeduced,
                        "QtilFirmwareUpdate::get_final_upgrade_capabilities: no suitable upgrade capabilities found");
}

std::string to_string(const partition_id_t& p) {
    return fmt::format("[{:#06x}:{:#06x} v{}.{}.{}]", p.component, p.subcomponent, p.major, p.minor, p.patch);
}

OTAComponentUpdater::OTAComponentUpdater(UpdateProgress& progress, IQtilPelnarParser& parser,
                                         const partition_id_t& partition,
                                         std::shared_ptr<const std::vector<std::uint8_t>> image,
                                         const component_t& component, bool depends_on_next, std::size_t stage,
                                         const OTAU& otau)
    : progress_(progress),
      parser_(parser),
      partition_(partition),
      image_(std::move(image)),
      component_(component),
      depends_on_next_(depends_on_next),
      stage_(stage),
      max_payload_size_(otau.capabilities().max_payload_size),
      pause_(otau.pause()) {
    if (component_.type == component_type_e::Unknown) {
        throw dci_exception(result_e::InvalidComponent, "Unknown OTAU component supplied");
    }
    if (!image_) {
        throw dci_exception(result_e::FirmwareBundleInvalid, "No OTAU firmware image supplied");
    }
    if (!pause_) {
        pause_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    }
    process_data_ = get_process_data_command(otau.capabilities().command);
}

bool OTAComponentUpdater::is_voice_prompt() const { return is_voice_prompt_type(component_.type); }

std::string OTAComponentUpdater::description() const {
    return fmt::format("partition: {}, fw_image: {:.1f} MiB, component: {}, depends_on_next: {}, stage: {}, "
                       "max_payload_size: {}",
                       to_string(partition_), static_cast<double>(image_->size()) / 1024 / 1024,
                       format_component(component_.type, component_.name, component_.vendor_id, component_.product_id,
                                        static_cast<std::uint16_t>(component_.version_number)),
                       depends_on_next_, stage_, max_payload_size_);
}

OTAComponentUpdater::process_data_t OTAComponentUpdater::get_process_data_command(command_e command) {
    using data_call_t = result_e (IQtilPelnarParser::*)(std::uint32_t, const std::uint8_t*, std::uint16_t,
                                                         Upgrade_ProcessData_Status_e&, std::uint32_t&);
    data_call_t call = nullptr;
    switch (command) {
    case command_e::ProcessData:
        GlobalLogger::info("OTAComponentUpdater::get_process_data_command: use ProcessData");
        call = &IQtilPelnarParser::process_data;
        break;
    case command_e::ProcessData232:
        GlobalLogger::info("OTAComponentUpdater::get_process_data_command: use ProcessData232");
        call = &IQtilPelnarParser::process_data232;
        break;
    case command_e::ProcessData488:
        GlobalLogger::info("OTAComponentUpdater::get_process_data_command: use ProcessData488");
        call = &IQtilPelnarParser::process_data488;
        break;
    case command_e::ProcessData620:
        GlobalLogger::info("OTAComponentUpdater::get_process_data_command: use ProcessData620");
        call = &IQtilPelnarParser::process_data620;
        break;
    case command_e::GetProtocolVersion:
        GlobalLogger::info("OTAComponentUpdater::get_process_data_command: use GetProtocolVersion");
        // No data travels: the block counts as taken when the device answers.
        return [this](const std::uint8_t*, std::uint16_t count, std::uint16_t& status) {
            std::uint16_t major = 0, minor = 0, patch = 0;
            const auto r = parser_.get_protocol_version(major, minor, patch);
            next_offset_ = offset_ + count;
            status = process_data_ack;
            return r;
        };
    default:
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("Unexpected upgrade capabilities command {}", static_cast<int>(command)));
    }
    return [this, call](const std::uint8_t* data, std::uint16_t count, std::uint16_t& status) {
        Upgrade_ProcessData_Status_e s{};
        std::uint32_t next = 0;
        const auto r = (parser_.*call)(offset_, data, count, s, next);
        if (r == result_e::Success) {
            status = raw(s);
            next_offset_ = next;
        }
        return r;
    };
}

result_e OTAComponentUpdater::upgrade_get_partition_handle(std::uint16_t& handle, bool& upgrade_needed) {
    const auto ask = [&] {
        return parser_.get_available_partition_handle(static_cast<Component_Component_e>(partition_.component),
                                                      static_cast<Component_Subcomponent_e>(partition_.subcomponent),
                                                      partition_.major, partition_.minor, partition_.patch,
                                                      upgrade_needed, handle);
    };
    auto r = ask();
    if (r == result_e::CommandFailedDeviceBusy) {
        GlobalLogger::info("OTAComponentUpdater::upgrade_get_partition_handle: device is busy, wait {} and try again",
                           std::chrono::duration_cast<std::chrono::seconds>(busy_pause));
        pause_(busy_pause);
        Retry retry(ask);
        retry.retries = busy_retries;
        retry.delay = busy_pause;
        retry.message = "OTAComponentUpdater::upgrade_get_partition_handle: Upgrade_GetAvailablePartitionHandle";
        retry.sleep = pause_;
        retry.retry_if(result_e::CommandFailedDeviceBusy).retry_if(result_e::IoTimedOut);
        r = retry();
    }
    if (r != result_e::Success) {
        GlobalLogger::error("OTAComponentUpdater::upgrade_get_partition_handle: could not get available handle for "
                            "partition {}, error: {}",
                            to_string(partition_), r);
        return r;
    }
    GlobalLogger::info("OTAComponentUpdater::upgrade_get_partition_handle: got handle {:#06x} of available partition "
                       "{}, upgrade needed: {}",
                       handle, to_string(partition_), upgrade_needed);
    return r;
}

bool OTAComponentUpdater::prepare() {
    std::uint16_t handle = 0;
    bool upgrade_needed = false;
    if (const auto r = upgrade_get_partition_handle(handle, upgrade_needed); r != result_e::Success) {
        throw dci_exception(r, "Failed to get available partition handles");
    }
    if (!upgrade_needed) {
        if (partition_.component == voice_prompt_component) {
            GlobalLogger::info("OTAComponentUpdater::prepare: force-update of voice prompts is not supported");
            return false;
        }
        GlobalLogger::info("OTAComponentUpdater::prepare: device does not want to be updated but application requested "
                           "update, continuing");
    }
    std::array<std::uint8_t, 16> md5{};
    if (!md5_digest(image_->data(), static_cast<std::uint32_t>(image_->size()), md5.data())) {
        throw dci_exception(result_e::GenericFailure, "Failed to compute MD5 checksum of OTAU firmware image");
    }
    if (const auto r = upgrade_connect(handle, md5); r != result_e::Success) {
        throw dci_exception(r, "Failed to connect to partition");
    }
    return true;
}

result_e OTAComponentUpdater::upgrade_connect(std::uint16_t handle, const std::array<std::uint8_t, 16>& md5) {
    GlobalLogger::debug("OTAComponentUpdater::upgrade_connect: calculated image checksum is '{}'", checksum_text(md5));
    GlobalLogger::info("OTAComponentUpdater::upgrade_connect: will now send upgrade connect request for {}, handle: "
                       "{:#06x}, may take some time to complete...",
                       to_string(partition_), handle);
    offset_ = 0;
    const auto start = steady::now();
    std::array<std::uint8_t, 8> checksum{};
    std::copy_n(md5.begin(), checksum.size(), checksum.begin());
    std::uint16_t status = 0;
    const auto size = static_cast<std::uint32_t>(image_->size());
    const auto r = parser_.upgrade_connect(static_cast<Component_Subcomponent_e>(partition_.subcomponent), handle, size,
                                           max_payload_size_, checksum, partition_.major, partition_.minor,
                                           partition_.patch, status, offset_);
    if (r != result_e::Success) {
        GlobalLogger::error("OTAComponentUpdater::upgrade_connect: failed to connect to partition {}, handle: {:#06x}, "
                            "error: {}",
                            to_string(partition_), handle, r);
        return r;
    }
    if (status == 0 || status == 2) {
        GlobalLogger::info("OTAComponentUpdater::upgrade_connect: successfully connected to partition {}, handle: "
                           "{:#06x}, total: {}, max packet: {}, status={}, offset={}, took {}, {}",
                           to_string(partition_), handle, size, max_payload_size_, status, offset_, since(start),
                           offset_ != 0 ? "RESUME previous upgrade" : "NEW upgrade");
        return result_e::Success;
    }
    if (status == 1) {
        GlobalLogger::error("OTAComponentUpdater::upgrade_connect: failed to erase or open partition {}, handle: "
                            "{:#06x}, status: NACK",
                            to_string(partition_), handle);
        return result_e::ErasePartitionFailed;
    }
    GlobalLogger::error("OTAComponentUpdater::upgrade_connect: got unexpected connect status for partition {}, handle: "
                        "{:#06x}, status: {:#06x}",
                        to_string(partition_), handle, status);
    return result_e::UnrecognizedResponse;
}

result_e OTAComponentUpdater::send_fw_block() {
    const auto size = static_cast<std::uint32_t>(image_->size());
    for (int attempt = 1;; ++attempt) {
        const auto count = static_cast<std::uint16_t>(std::min<std::uint32_t>(max_payload_size_, size - offset_));
        std::uint16_t status = 0;
        const auto r = process_data_(image_->data() + offset_, count, status);
        if (r != result_e::Success) {
            GlobalLogger::error("OTAComponentUpdater::send_fw_block: process_data failed with offset: {}, "
                                "bytes_to_send: {}, error: {}",
                                offset_, count, r);
            return r;
        }
        switch (status) {
        case process_data_ack:
            return result_e::Success;
        case process_data_nack:
            if (next_offset_ > size) {
                GlobalLogger::error("OTAComponentUpdater::send_fw_block: process_data returned NACK status, got "
                                    "unexpected offset [{}] beyond firmware image [{}]",
                                    next_offset_, size);
                return result_e::DeviceRequestedUnexpectedData;
            }
            if (attempt >= block_attempts) {
                GlobalLogger::error("OTAComponentUpdater::send_fw_block: process_data failed with NACK at offset {}",
                                    offset_);
                return result_e::CommandFailed;
            }
            GlobalLogger::warning("OTAComponentUpdater::send_fw_block: process_data returned NACK status, will now "
                                  "retry with offset {} [attempt {}/{}]",
                                  next_offset_, attempt, block_attempts);
            offset_ = next_offset_;
            break;
        case process_data_disconnect:
            GlobalLogger::warning("OTAComponentUpdater::send_fw_block: process_data failed with DISCONNECT: Device "
                                  "needs to stop transfer, may try to resume later");
            return result_e::CancelUpdateResumeLater;
        default:
            GlobalLogger::error("OTAComponentUpdater::send_fw_block: process_data returned unexpected status {:#06x}",
                                status);
            return result_e::CommandUnexpectedPacket;
        }
    }
}

void OTAComponentUpdater::update(const std::atomic<bool>& cancel) {
    const auto start = steady::now();
    const auto size = static_cast<std::uint32_t>(image_->size());
    const auto beyond = [&](std::uint32_t offset) {
        return dci_exception(result_e::DeviceRequestedUnexpectedData,
                             fmt::format("Device has requested firmware at {} beyond image size {}", offset, size));
    };
    if (offset_ > size) {
        throw beyond(offset_);
    }
    int repeats = 0;
    while (offset_ < size) {
        if (const auto r = send_fw_block(); r != result_e::Success) {
            throw dci_exception(r, "Failed to upload firmware");
        }
        progress_.report_stage_progress(offset_);
        if (cancel.load()) {
            throw dci_exception(result_e::UpdateCancelled, "OTAU update cancelled");
        }
        if (next_offset_ == offset_) {
            ++repeats;
            GlobalLogger::warning("OTAComponentUpdater::update: device requested a block (offset {}), {} consecutive "
                                  "time(s). Update will abort after {} repeated requests.",
                                  offset_, repeats, stall_repeats);
            if (repeats >= stall_repeats) {
                throw dci_exception(result_e::FirmwareUpdateStalled, "Firmware update aborted due to stall");
            }
        } else {
            repeats = 0;
        }
        if (next_offset_ > size) {
            throw beyond(next_offset_);
        }
        if (next_offset_ == size) {
            GlobalLogger::info("OTAComponentUpdater::update: last packet sent, offset: {} -> {}, payload size: {}, "
                               "upload took {}",
                               offset_, next_offset_, size, since(start));
        }
        offset_ = next_offset_;
    }
    progress_.report_stage_progress(size);
}

void OTAComponentUpdater::activate(upgrade_activation_type_e type) {
    GlobalLogger::info("OTAComponentUpdater::activate: activate {}", type == upgrade_activation_type_e::NOW ? "NOW" : "IDLE");
    const auto start = steady::now();
    std::uint16_t status = 0;
    if (const auto r = parser_.upgrade_activate(type, status); r != result_e::Success) {
        throw dci_exception(r, "Failed to activate OTAU firmware");
    }
    switch (status) {
    case process_data_ack:
        GlobalLogger::info("OTAComponentUpdater::activate: activation started, status: ACK, it took {}", since(start));
        return;
    case process_data_nack:
        throw dci_exception(result_e::DeviceRejectedFirmware, "Failed to activate OTAU firmware, NACK received");
    case activation_battery_low:
        throw dci_exception(result_e::FirmwareFailedBatteryLow, "Failed to activate OTAU firmware, battery level too low");
    case activation_missing_components:
        throw dci_exception(result_e::MissingComponentsDuringActivation,
                            "Failed to activate OTAU firmware, missing components");
    default:
        throw dci_exception(result_e::CommandUnexpectedPacket,
                            fmt::format("Failed to activate OTAU firmware, device returned success but got unknown "
                                        "activation status {:#06x}",
                                        status));
    }
}

OTAU::OTAU(const upgrade_capabilities_t& capabilities, IQtilPelnarParser& parser, FirmwareBundle& bundle, pause_t pause)
    : capabilities_(capabilities), parser_(parser), bundle_(bundle), pause_(std::move(pause)) {
    if (!pause_) {
        pause_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    }
}

void OTAU::log_device_state() {
    std::uint16_t major = 0, minor = 0, patch = 0;
    if (const auto r = parser_.get_sw_version(major, minor, patch); r == result_e::Success) {
        GlobalLogger::info("OTAU::log_fw_version: Service_GetSwVersion: {}.{}.{}", major, minor, patch);
    } else {
        GlobalLogger::error("OTAU::log_fw_version: failed to get Service_GetSwVersion, error: {}", r);
    }
    std::uint8_t activation = 0;
    if (const auto r = parser_.get_activation_status(activation); r == result_e::Success) {
        GlobalLogger::info("OTAU::log_activation_status: current activation status: {}", activation);
    } else {
        GlobalLogger::error("OTAU::log_activation_status: could not get activation status, error: {}", r);
    }
    std::uint16_t count = 0;
    if (const auto r = parser_.get_num_partition_handles(count); r != result_e::Success) {
        GlobalLogger::error("OTAU::log_partition_table: could not get the number of partition handles, error: {}", r);
        return;
    }
    GlobalLogger::info("OTAU::log_partition_table: dumping {} device partition table entries:", count);
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint16_t handle = 0;
        if (const auto r = parser_.get_partition_handle(i, handle); r != result_e::Success) {
            GlobalLogger::error("OTAU::log_partition_table: could not get handle for partition {:#04x}, error: {}", i, r);
            continue;
        }
        Component_Component_e component{};
        Component_Subcomponent_e subcomponent{};
        partition_id_t p;
        if (const auto r = parser_.get_partition_info(handle, component, subcomponent, p.major, p.minor, p.patch);
            r != result_e::Success) {
            GlobalLogger::error("OTAU::log_partition_table: could not get partition information, error: {}", r);
            continue;
        }
        p.component = static_cast<std::uint16_t>(component);
        p.subcomponent = static_cast<std::uint16_t>(subcomponent);
        GlobalLogger::info("OTAU::log_partition_table: #{}: [{:#06x}], partition {}", i, handle, to_string(p));
    }
}

bool OTAU::component_version(const component_t& component, partition_id_t& partition) {
    std::string text;
    if (!bundle_.get_component_details(component, "", text)) {
        return false;
    }
    std::vector<std::uint16_t> numbers;
    try {
        parse_version_numbers(text, numbers, false);
    } catch (const std::exception&) {
        return false;
    }
    if (numbers.empty()) {
        return false;
    }
    partition.major = numbers[0];
    partition.minor = numbers.size() > 1 ? numbers[1] : 0;
    partition.patch = numbers.size() > 2 ? numbers[2] : 0;
    return true;
}

void OTAU::add_application_updaters(const component_t& component, UpdateProgress& progress,
                                    component_updaters_t& updaters) {
    std::vector<std::uint16_t> subcomponents;
    const auto r = parser_.get_sub_component_list(application_subcomponent_category, application_subcomponent_subcategory,
                                                  subcomponents);
    if (r == result_e::Success && subcomponents.empty()) {
        GlobalLogger::info("OTAU::add_application_updaters: device has no application subcomponents to update");
        return;
    }
    if (r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        GlobalLogger::info("OTAU::add_application_updaters: get_subcomponents_list command not supported, will use "
                           "application as subcomponent");
        subcomponents = {0x0000};
    } else if (r != result_e::Success) {
        throw dci_exception(r, "Failed to query device for active application subcomponents");
    }
    partition_id_t version;
    if (!component_version(component, version)) {
        GlobalLogger::warning("OTAU::add_application_updaters: firmware bundle does not contain version for component "
                              "type: {:#06x}, will use zeros",
                              static_cast<int>(component.type));
    }
    for (std::size_t i = 0; i < subcomponents.size(); ++i) {
        const auto sub = subcomponents[i];
        if (sub > last_application_subcomponent) {
            GlobalLogger::warning("OTAU::add_application_updaters: unsupported application subcomponent: {:#06x}", sub);
            continue;
        }
        auto image = bundle_.get_component(component);
        const auto stage = progress.add_stage(fmt::format("application {:#06x} upload", sub), image ? image->size() : 0);
        partition_id_t partition{application_component, sub, version.major, version.minor, version.patch};
        updaters.push_back(std::make_unique<OTAComponentUpdater>(progress, parser_, partition, std::move(image),
                                                                 component, i + 1 < subcomponents.size(), stage,
                                                                 *this));
        GlobalLogger::info("OTAU::add_application_updaters: added component updater: {}",
                           updaters.back()->description());
    }
}

void OTAU::add_voice_prompt_updater(const component_t& component, UpdateProgress& progress,
                                    component_updaters_t& updaters) {
    std::size_t language = 0;
    if (!component_type_to_vp_index(component.type, language)) {
        throw dci_exception(result_e::InvalidComponent,
                            fmt::format("Failed to deduce voice prompt language from component type [{:#06x}]",
                                        static_cast<int>(component.type)));
    }
    if (!bundle_.has_component(component)) {
        GlobalLogger::info("OTAU::add_voice_prompt_updater: firmware bundle does not have the requested component [{}], "
                           "type '{}', skipping update of this component",
                           component.name, static_cast<int>(component.type));
        return;
    }
    auto image = bundle_.get_component(component);
    if (!image) {
        GlobalLogger::warning("OTAU::add_voice_prompt_updater: image for language [{:#06x}] not found in firmware "
                              "bundle, skipping VP update",
                              language);
        return;
    }
    partition_id_t partition;
    if (!vp_index_to_component_subcomponent(language, partition.component, partition.subcomponent)) {
        throw dci_exception(result_e::UnknownVoicePromptLanguage,
                            fmt::format("Failed to deduce component/subcomponent from voice prompt language [{:#06x}]",
                                        language));
    }
    if (!component_version(component, partition)) {
        GlobalLogger::warning("OTAU::add_voice_prompt_updater: firmware bundle does not contain version for component "
                              "type: {:#06x}, will use zeros",
                              static_cast<int>(component.type));
    }
    const auto stage = progress.add_stage(fmt::format("voice prompt {:#06x} upload", partition.subcomponent),
                                          image->size());
    updaters.push_back(
        std::make_unique<OTAComponentUpdater>(progress, parser_, partition, std::move(image), component, false, stage, *this));
    GlobalLogger::info("OTAU::add_voice_prompt_updater: added component updater: {}", updaters.back()->description());
}

}  // namespace ulvor::dci
