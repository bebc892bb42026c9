/*
 * Answers whether a camera has a feature, what its range is and what it is set to, and changes it,
 * by sending V4L2 control requests or one-byte UVC extension-unit requests to an open capture
 * node. Each operation has request_property find where the feature lives, then builds a
 * short-lived FeatureRequests that talks to the camera. Errors arrive as std::error_code and pass
 * through camera_result, where IoNotFound comes to mean that the control or unit is absent rather
 * than that a request failed. The unit ids are fixed at construction and decide which extension
 * features can be reached.
 */
#include "dci/camera/v4l2_video_settings.h"

#include <linux/videodev2.h>

#include <cerrno>

#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "platform/v4l2/camera.h"
#include "platform/v4l2/uvc_descriptors.h"

namespace ulvor::dci {

namespace {

namespace v4l2 = platform::v4l2;
using xu_query_e = v4l2::xu_query_e;

// The kinds of request, numbered as camera property requests are elsewhere, so that the
// trace lines read alike on every system.
enum class request_e : std::uint32_t { Get = 0x1, Set = 0x2, BasicSupport = 0x200, DefaultValues = 0x10000 };

// Access bits of a control: readable, writable. Both are needed for a feature.
constexpr std::uint32_t access_get = 0x1;
// The two values are also the lowest bits of a UVC GET_INFO reply, which is why
// is_feature_supported can mask that reply directly.
constexpr std::uint32_t access_set = 0x2;

// The one-byte data of the maker's extension-unit controls.
constexpr std::uint16_t extension_data_size = 1;

// ZoomRelative is left out on purpose of the callers' special cases: it keeps the range and
// default the driver reports.
bool is_relative_pan_tilt(video_feature_e f) {
    return f == video_feature_e::PanRelative || f == video_feature_e::TiltRelative;
}

// A control request's error as a result: a control or unit the camera does not know is
// IoNotFound, a data size that is not the control's IoUnexpectedSize.
result_e camera_result(std::error_code error) {
    if (!error) {
        return result_e::Success;
    }
    // Only these two categories number their errors like errno. The same number from another
    // category would mean something else, so it goes to map_error_code, as does an errno value the
    // switch does not list.
    if (error.category() == std::system_category() || error.category() == std::generic_category()) {
        switch (error.value()) {
            case EINVAL:
            case ENOENT:
            case ENOTTY: return result_e::IoNotFound;
            case ENOBUFS: return result_e::IoUnexpectedSize;
            case EBUSY: return result_e::IoBusy;
            case EPIPE: return result_e::IoPipeStalled;
            case ERANGE:
            case EILSEQ: return result_e::InvalidParameter;
            case EBADRQC:
            case EACCES:
            case EPERM: return result_e::IoError;
            default: break;
        }
    }
    return map_error_code(error);
}

// The feature's property, for a request of this kind; throws for a feature without one.
video_property_t request_property(video_feature_e feature, request_e request) {
    // The request kind only reaches the trace line; the property is the same for all of them. A
    // feature that has a row without a control does not throw here but comes back as a property
    // and fails later with IoNotFound.
    GlobalLogger::trace("WindowsVideoSettings::get_ks_property_all feature={}, flags={}", feature,
                        static_cast<std::uint32_t>(request));
    if (feature == video_feature_e::ResetAllSettings) {
        GlobalLogger::critical("WindowsVideoSettings::get_ks_property_all ResetAllSettings is a command not a property");
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("get_ks_property_all: Unknown video feature {}", feature));
    }
    auto property = video_property_of(feature);
    if (!property) {
        GlobalLogger::critical("WindowsVideoSettings::get_ks_property_all Unknown video feature {}", feature);
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("get_ks_property_all: Unknown video feature {}", feature));
    }
    return *property;
}

// The requests of one feature on one camera.
class FeatureRequests {
public:
    // The camera and the unit ids are held by reference, so this object must not outlive the
    // settings object that made it; the property is copied.
    FeatureRequests(v4l2::Camera& camera, const camera_extension_units_t& units, const video_property_t& property)
        : camera_(camera), units_(units), property_(property) {}

    bool is_extension() const { return property_.kind == video_property_t::kind_e::extension_unit; }

    // The standard control's description; a disabled control is one the camera lacks.
    result_e query(std::uint32_t control, v4l2::control_info_t& info) {
        // 0 is the table's mark for a feature V4L2 has no control for. Answering here keeps it
        // from being sent to the driver as a control id.
        if (control == 0) {
            return result_e::IoNotFound;
        }
        const result_e r = camera_result(camera_.query_control(control, info));
        if (r == result_e::Success && (info.flags & V4L2_CTRL_FLAG_DISABLED) != 0) {
            return result_e::IoNotFound;
        }
        return r;
    }

    result_e get(std::uint32_t control, std::int32_t& value) {
        return control == 0 ? result_e::IoNotFound : camera_result(camera_.get_control(control, value));
    }

    result_e set(std::uint32_t control, std::int32_t value) {
        return control == 0 ? result_e::IoNotFound : camera_result(camera_.set_control(control, value));
    }

    // Whether the camera has the feature's automatic-mode control; `result` is set when
    // asking failed for another reason than its absence.
    bool has_auto_control(result_e& result) {
        result = result_e::Success;
        // A feature without an automatic mode, such as ZoomAbsolute, is answered without asking
        // the camera. Since false can mean either no such control or a failed query, callers have
        // to look at the result after a false return.
        if (property_.auto_control == 0) {
            return false;
        }
        v4l2::control_info_t info;
        const result_e r = query(property_.auto_control, info);
        if (r == result_e::Success) {
            return true;
        }
        if (r != result_e::IoNotFound) {
            result = r;
        }
        return false;
    }

    result_e extension(xu_query_e query, std::span<std::uint8_t> data) {
        const auto unit = property_.unit == camera_extension_unit_e::picture ? units_.picture : units_.framing;
        // An absent unit gives the same answer as a control the camera does not know, so both end
        // as an unsupported feature in is_feature_supported.
        if (!unit) {
            return result_e::IoNotFound;
        }
        return camera_result(camera_.query_extension_unit(*unit, property_.selector, query, data));
    }

    // One byte of an extension-unit control, sign-extended.
    result_e extension_byte(xu_query_e query, std::int32_t& value) {
        std::uint8_t byte = 0;
        const result_e r = extension(query, {&byte, 1});
        if (r == result_e::Success) {
            // The cast through int8_t makes 0xFE read as -2 and not 254. This holds for ranges and
            // defaults as well as current values. On failure the caller's value is left untouched.
            value = static_cast<std::int8_t>(byte);
        }
        return r;
    }

    // The extension-unit control's data size as the camera tells it; 0 when it cannot.
    std::uint16_t extension_length() {
        std::uint8_t length[2] = {};
        if (extension(xu_query_e::GetLen, length) != result_e::Success) {
            return 0;
        }
        // The length comes low byte first: the bytes 01 00 give 1, the one size
        // is_feature_supported accepts.
        return static_cast<std::uint16_t>(length[0] | length[1] << 8);
    }

private:
    v4l2::Camera& camera_;
    const camera_extension_units_t& units_;
    video_property_t property_;
};

// The control types whose range and value are handled as signed 32-bit numbers. For others, such
// as 64-bit integers, strings and bitmasks, get_feature_properties answers GenericFailure.
bool fits_int32(std::uint32_t type) {
    return type == V4L2_CTRL_TYPE_INTEGER || type == V4L2_CTRL_TYPE_BOOLEAN || type == V4L2_CTRL_TYPE_MENU ||
           type == V4L2_CTRL_TYPE_INTEGER_MENU;
}

}  // namespace

camera_extension_units_t find_camera_extension_units(std::span<const std::uint8_t> usb_descriptors,
                                                     std::optional<std::uint8_t> control_interface) {
    camera_extension_units_t units;
    const auto picture = v4l2::parse_guid(camera_extension_unit_guid(camera_extension_unit_e::picture));
    const auto framing = v4l2::parse_guid(camera_extension_unit_guid(camera_extension_unit_e::framing));
    // The units are searched for separately, so a camera with only one of them keeps the features
    // of that one.
    units.picture = v4l2::find_extension_unit(usb_descriptors, control_interface, *picture);
    units.framing = v4l2::find_extension_unit(usb_descriptors, control_interface, *framing);
    return units;
}

V4l2VideoSettings::V4l2VideoSettings(std::unique_ptr<platform::v4l2::Camera> camera, camera_extension_units_t units)
    : camera_(std::move(camera)), units_(units) {}

// Defined here and not in the header, because the header only declares Camera and unique_ptr needs
// the complete type to delete it.
V4l2VideoSettings::~V4l2VideoSettings() = default;

std::unique_ptr<V4l2VideoSettings> V4l2VideoSettings::open(const std::string& devnode,
                                                           camera_extension_units_t units) {
    std::error_code error;
    auto camera = v4l2::open_camera(devnode, error);
    if (!camera) {
        GlobalLogger::error("PDeviceIO::open_file(): PDeviceIO could not CreateFile for path '{}': {}", devnode, error);
        if (error == std::errc::inappropriate_io_control_operation) {
            // A node that opens but is no camera (a metadata node, another kind of device).
            throw dci_exception(result_e::IoNotFound, fmt::format("'{}' is not a video capture node", devnode));
        }
        throw dci_system_error(error, "PDeviceIO could not CreateFile");
    }
    return std::make_unique<V4l2VideoSettings>(std::move(camera), units);
}

// Support takes three things in turn: the control answers, an extension-unit control carries
// exactly one byte, and the control can be both read and written. An absent control gives
// FeatureUnsupported, while a failed request keeps its own error, so that a busy camera is not
// taken for one without the feature. ResetAllSettings is not caught here as in the other
// operations; request_property throws for it.
result_e V4l2VideoSettings::is_feature_supported(video_feature_e feature) {
    if (!camera_) {
        GlobalLogger::error("WindowsVideoSettings::is_feature_supported: device i/o interface not available");
        return result_e::IoNoInterface;
    }
    const auto property = request_property(feature, request_e::BasicSupport);
    FeatureRequests requests(*camera_, units_, property);
    result_e r = result_e::Success;
    std::uint32_t access = 0;
    if (requests.is_extension()) {
        std::uint8_t info = 0;
        r = requests.extension(xu_query_e::GetInfo, {&info, 1});
        // The higher bits of the reply tell other things about the control and are dropped: 0x0B,
        // for instance, becomes 0x03, readable and writable.
        access = info & (access_get | access_set);
    } else {
        v4l2::control_info_t info;
        r = requests.query(property.control, info);
        // V4L2 flags say what a control cannot do, so the bits are derived the other way round: no
        // flag gives 3, read-only gives 1, write-only gives 2. Only 3 passes the access check
        // below.
        access = ((info.flags & V4L2_CTRL_FLAG_WRITE_ONLY) == 0 ? access_get : 0) |
                 ((info.flags & V4L2_CTRL_FLAG_READ_ONLY) == 0 ? access_set : 0);
    }
    if (r == result_e::IoNotFound) {
        GlobalLogger::info("WindowsVideoSettings::is_feature_supported: feature='{}' not supported res={}", feature, r);
        return result_e::FeatureUnsupported;
    }
    if (r != result_e::Success) {
        return r;
    }
    if (requests.is_extension()) {
        // The maker's controls carry one byte; a camera that says otherwise is not one we speak to.
        const std::uint16_t length = requests.extension_length();
        // extension_length answers 0 when its request fails, so a camera that cannot tell the size
        // is turned away here too.
        if (length != extension_data_size) {
            GlobalLogger::error("WindowsVideoSettings::is_feature_supported: feature='{}' not supported, wrong packet size={}",
                                feature, length);
            return result_e::CommandUnexpectedPacket;
        }
    }
    if ((access & (access_get | access_set)) != (access_get | access_set)) {
        GlobalLogger::info(
            "WindowsVideoSettings::is_feature_supported: feature='{}', flags={}, doesn't support get and set, return not "
            "supported",
            feature, access);
        return result_e::FeatureUnsupported;
    }
    return result_e::Success;
}

// Works in stages: range, default, then capability, with properties.range stored after the first.
// When a later stage fails, the record already holds minimum, maximum and step although the call
// returns an error, so callers have to go by the result and not by whether a range is present.
result_e V4l2VideoSettings::get_feature_properties(video_feature_e feature, feature_properties_t& properties) {
    GlobalLogger::trace("WindowsVideoSettings::get_feature_properties");
    if (feature == video_feature_e::ResetAllSettings) {
        GlobalLogger::critical("WindowsVideoSettings::get_feature_properties: ResetAllSettings is a command not a property");
        return result_e::FeatureIsAnAction;
    }
    if (!camera_) {
        return result_e::IoNoInterface;
    }
    const auto property = request_property(feature, request_e::BasicSupport);
    FeatureRequests requests(*camera_, units_, property);

    // Range.
    value_range_t range;
    v4l2::control_info_t info;
    result_e r = result_e::Success;
    if (requests.is_extension()) {
        // Each query runs only if the one before succeeded, so r keeps the first error. The bytes
        // are signed: a minimum of 0xFD and a maximum of 0x03 give the range -3 to 3.
        r = requests.extension_byte(xu_query_e::GetRes, range.step);
        if (r == result_e::Success) {
            r = requests.extension_byte(xu_query_e::GetMin, range.min_val);
        }
        if (r == result_e::Success) {
            r = requests.extension_byte(xu_query_e::GetMax, range.max_val);
        }
        if (r == result_e::IoUnexpectedSize) {
            GlobalLogger::critical(
                "WindowsVideoSettings::get_feature_properties failed to parse range for {}, result {}, member size {}",
                feature, r, requests.extension_length());
            return result_e::GenericFailure;
        }
    } else {
        r = requests.query(property.control, info);
        if (r == result_e::Success && !fits_int32(info.type)) {
            GlobalLogger::critical(
                "WindowsVideoSettings::get_feature_properties failed to parse range for {}, result {}, member size {}",
                feature, r, info.type);
            return result_e::GenericFailure;
        }
        range.min_val = info.minimum;
        range.max_val = info.maximum;
        range.step = info.step;
    }
    // An absent control is passed on as IoNotFound here, not turned into FeatureUnsupported.
    if (r != result_e::Success) {
        GlobalLogger::error("WindowsVideoSettings::get_feature_properties failed to get range for {}, result {}", feature,
                            r);
        return r;
    }
    // The minimum the driver reported is discarded: 1 to 8 becomes -8 to 8. This has to come
    // before the range is copied into properties.
    if (is_relative_pan_tilt(feature)) {
        // A relative move's speed runs both ways: its range is symmetric.
        range.min_val = -range.max_val;
    }
    GlobalLogger::debug("WindowsVideoSettings::get_feature_properties min={}", range.min_val);
    GlobalLogger::debug("WindowsVideoSettings::get_feature_properties max={}", range.max_val);
    GlobalLogger::debug("WindowsVideoSettings::get_feature_properties step={}", range.step);
    properties.range = range;

    // Default: a relative move rests at 0.
    std::int32_t default_value = 0;
    if (!is_relative_pan_tilt(feature)) {
        if (requests.is_extension()) {
            r = requests.extension_byte(xu_query_e::GetDef, default_value);
            if (r == result_e::IoUnexpectedSize) {
                GlobalLogger::critical("WindowsVideoSettings::get_feature_properties failed to parse default, result={}", r);
                return result_e::GenericFailure;
            }
            if (r != result_e::Success) {
                GlobalLogger::error("WindowsVideoSettings::get_feature_properties failed to get default for {}, result={}",
                                    feature, r);
                return r;
            }
        } else {
            // The control's description already brought its default, so no second request is
            // needed.
            default_value = info.default_value;
        }
    }
    GlobalLogger::debug("WindowsVideoSettings::get_feature_properties default={}", default_value);
    properties.range->default_val = default_value;

    // Capability: the current value must be readable; automatic mode is there when the
    // camera has its control.
    std::int32_t current = 0;
    // The number read is thrown away; only the success of the read matters.
    r = requests.is_extension() ? requests.extension_byte(xu_query_e::GetCur, current)
                                : requests.get(property.control, current);
    bool automatic = false;
    // has_auto_control overwrites r, so it may run only after a good read; otherwise it would wipe
    // out the read's error. Extension-unit features have no automatic control and keep false.
    if (r == result_e::Success && !requests.is_extension()) {
        automatic = requests.has_auto_control(r);
    }
    if (r != result_e::Success) {
        GlobalLogger::error("WindowsVideoSettings::get_feature_properties failed to get Capability, result={}", r);
        return r;
    }
    properties.range->auto_support = automatic;
    return result_e::Success;
}

// An extension-unit value or a switch to automatic takes one request. A manual value for a feature
// with an automatic mode takes three: ask for the automatic control, switch it off, write the
// value. If the last one fails, the automatic mode stays off.
result_e V4l2VideoSettings::set_setting(video_feature_e feature, const video_value_t& value) {
    GlobalLogger::trace("WindowsVideoSettings::set_setting");
    if (feature == video_feature_e::ResetAllSettings) {
        GlobalLogger::critical("WindowsVideoSettings::set_setting: ResetAllSettings command should not be called");
        return result_e::InvalidParameter;
    }
    if (!camera_) {
        return result_e::IoNoInterface;
    }
    const auto property = request_property(feature, request_e::Set);
    FeatureRequests requests(*camera_, units_, property);
    if (requests.is_extension()) {
        // Only the low byte is sent: -2 goes out as 0xFE, which extension_byte reads back as -2,
        // but 300 would go out as 44. The range is not checked here, so callers must keep the
        // value within it. The automatic flag is ignored on this path.
        std::uint8_t byte = static_cast<std::uint8_t>(value.value & 0xFF);
        return requests.extension(xu_query_e::SetCur, {&byte, 1});
    }
    // The number in value is not sent in this case. For ExposureTimeAbsolute the only write is
    // aperture priority to the exposure mode control; the exposure time itself is left alone.
    if (value.automatic) {
        // The camera runs the feature itself; a feature without an automatic mode is a
        // control the camera does not have.
        return property.auto_control == 0 ? result_e::IoNotFound : requests.set(property.auto_control, property.auto_on);
    }
    result_e r = result_e::Success;
    if (requests.has_auto_control(r)) {
        // The camera takes a manual value only while its automatic mode is off.
        r = requests.set(property.auto_control, property.auto_off);
    }
    // Catches both a failed query for the automatic control and a failed switch-off, so the value
    // is not written in either case.
    if (r != result_e::Success) {
        return r;
    }
    return requests.set(property.control, value.value);
}

// The caller's value is written only at the end, after every read has succeeded, so a failed call
// leaves it as it was.
result_e V4l2VideoSettings::get_setting(video_feature_e feature, video_value_t& value) {
    GlobalLogger::trace("WindowsVideoSettings::get_setting");
    if (feature == video_feature_e::ResetAllSettings) {
        GlobalLogger::critical("WindowsVideoSettings::get_setting ResetAllSettings command should not be called");
        return result_e::InvalidParameter;
    }
    if (!camera_) {
        return result_e::IoNoInterface;
    }
    const auto property = request_property(feature, request_e::Get);
    FeatureRequests requests(*camera_, units_, property);
    std::int32_t read = 0;
    bool automatic = false;
    if (requests.is_extension()) {
        const result_e r = requests.extension_byte(xu_query_e::GetCur, read);
        if (r == result_e::IoUnexpectedSize) {
            GlobalLogger::critical("WindowsVideoSettings::get_value_from_union Wrong return size={}",
                                   requests.extension_length());
            return result_e::GenericFailure;
        }
        if (r != result_e::Success) {
            return r;
        }
    } else {
        result_e r = requests.get(property.control, read);
        if (r != result_e::Success) {
            return r;
        }
        if (requests.has_auto_control(r)) {
            // Any mode other than auto_off counts as automatic. In the V4L2 exposure menu 1 is
            // manual, so 0, 2 and 3 are all reported as automatic, although set_setting only ever
            // writes 3, aperture priority.
            std::int32_t mode = property.auto_off;
            r = requests.get(property.auto_control, mode);
            automatic = mode != property.auto_off;
        }
        if (r != result_e::Success) {
            return r;
        }
    }
    // Checked after the read, so a camera error comes first. AutoExposurePriority, for example, is
    // read from the camera and then answered with GenericFailure, while rows without a control
    // have already returned IoNotFound above.
    if (!property.value_readable) {
        GlobalLogger::critical("WindowsVideoSettings::get_value_from_union Unknown video feature={}", feature);
        return result_e::GenericFailure;
    }
    value.value = read;
    value.automatic = automatic;
    return result_e::Success;
}

}  // namespace ulvor::dci
