#pragma once
// The Quelb busylight's request/response protocol: one 64-byte HID output report per
// request (report id 1, a length byte, the command), one 64-byte input report per reply
// repeating the command; integers little-endian. Each exchange object holds its own lock
// for the whole exchange, so exchanges of different kinds are not serialised against each
// other; a reply of one kind read by another may end the reader's exchange. Protocol is
// owned by its QuelbDevice and shared with the callers that use it.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "dci/common/errors.h"
#include "dci/common/firmware_version.h"
#include "dci/common/result.h"

namespace ulvor::dci {

class RawDeviceIO;

namespace quelb {

inline constexpr std::size_t report_size = 64;
inline constexpr std::uint8_t report_id = 0x01;
// The slot of the firmware image; 0 to 3 are ringtone slots.
inline constexpr std::uint8_t firmware_slot = 0xFF;
inline constexpr std::size_t data_chunk_size = 60;
// How long one request report and one reply are awaited.
inline constexpr std::chrono::milliseconds io_timeout{30000};

class quelb_request_exception : public dci_exception {
public:
    quelb_request_exception(result_e code, std::string message) : dci_exception(code, std::move(message)) {}
};

using report_t = std::array<std::uint8_t, report_size>;

// A cursor over a request report; writing past its end throws CommandInvalidPacket.
class OutputStream {
public:
    explicit OutputStream(report_t& report) : report_(report) {}
    OutputStream& u8(std::uint8_t v);
    OutputStream& u16(std::uint16_t v);
    OutputStream& u32(std::uint32_t v);
    OutputStream& u64(std::uint64_t v);
    OutputStream& bytes(const std::uint8_t* data, std::size_t size);

private:
    report_t& report_;
    std::size_t position_ = 0;
};

// A cursor over a reply report; reading past its end throws CommandInvalidPacket.
class InputStream {
public:
    explicit InputStream(const report_t& report) : report_(report) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    void skip(std::size_t n);
    std::size_t position() const { return position_; }

private:
    void need(std::size_t n) const;
    const report_t& report_;
    std::size_t position_ = 0;
};

class Protocol;

class QuelbRequestResponse {
public:
    class Request {
    public:
        virtual ~Request() = default;
        virtual void serialize(OutputStream& out) const = 0;
    };
    class Response {
    public:
        virtual ~Response() = default;
        // Throws quelb_request_exception for a reply that is not this exchange's success.
        virtual void parse(InputStream& in) = 0;
    };

    virtual ~QuelbRequestResponse() = default;
    virtual const Request& get_request() const = 0;

    // One exchange: with `long_wait` stale input is drained first and up to 25 replies are
    // read while they belong to another command; without it one reply is read.
    result_e send_command(Protocol& protocol, Response& response, bool long_wait);

private:
    result_e receive_response(Protocol& protocol, Response& response);
};

class DeviceInfo : public QuelbRequestResponse {
public:
    class Request : public QuelbRequestResponse::Request {
    public:
        void serialize(OutputStream& out) const override;
    };
    class Response : public QuelbRequestResponse::Response {
    public:
        void parse(InputStream& in) override;
        std::uint8_t patch = 0, minor = 0, major = 0;
        // Bytes 6 to 28 of the reply: the device's current LED, ringtone and volume state.
        std::array<std::uint8_t, 23> state{};
        std::set<int> flags;
        bool invalid_command = false;
        std::string serial;
    };
    const Request& get_request() const override { return request; }
    Request request;
    Response response;
};

class LedLights : public QuelbRequestResponse {
public:
    using color_t = std::array<std::uint8_t, 3>;
    class Request : public QuelbRequestResponse::Request {
    public:
        Request(color_t color_1, color_t color_2, std::uint8_t mode);
        // Flash: on and off times are clamped to 20..65535 ms on the wire.
        Request(color_t color_1, color_t color_2, std::uint8_t mode, std::uint32_t duration_ms, std::int64_t on_ms,
                std::int64_t off_ms);
        // Breath: the time is clamped to 0..0xFFFFFFFF ms.
        Request(color_t color_1, color_t color_2, std::uint8_t mode, std::int64_t breath_ms);
        void serialize(OutputStream& out) const override;

        color_t color_1{}, color_2{};
        std::uint8_t mode = 0;
        std::uint32_t duration_ms = 0;
        std::int64_t on_ms = 0, off_ms = 0, breath_ms = 0;
    };
    class Response : public QuelbRequestResponse::Response {
    public:
        void parse(InputStream& in) override;
    };
    explicit LedLights(Request r) : request(std::move(r)) {}
    const Request& get_request() const override { return request; }
    Request request;
    Response response;
};

class PlayRingtone : public QuelbRequestResponse {
public:
    class Request : public QuelbRequestResponse::Request {
    public:
        Request(std::uint8_t slot, std::uint8_t mode, std::uint32_t duration_ms = 0)
            : slot(slot), mode(mode), duration_ms(duration_ms) {}
        // Clamped to 0..0xFFFFFFFF ms with an error log.
        Request(std::uint8_t slot, std::uint8_t mode, std::int64_t duration_ms);
        void serialize(OutputStream& out) const override;
        std::uint8_t slot = 0, mode = 0;
        std::uint32_t duration_ms = 0;
    };
    class Response : public QuelbRequestResponse::Response {
    public:
        void parse(InputStream& in) override;
    };
    explicit PlayRingtone(Request r) : request(r) {}
    const Request& get_request() const override { return request; }
    Request request;
    Response response;
};

class SetVolume : public QuelbRequestResponse {
public:
    class Request : public QuelbRequestResponse::Request {
    public:
        explicit Request(std::uint8_t volume) : volume(volume) {}
        void serialize(OutputStream& out) const override;
        std::uint8_t volume = 0;
    };
    class Response : public QuelbRequestResponse::Response {
    public:
        void parse(InputStream& in) override;
    };
    explicit SetVolume(Request r) : request(r) {}
    const Request& get_request() const override { return request; }
    Request request;
    Response response;
};

class TransmitData : public QuelbRequestResponse {
public:
    using chunk_t = std::array<std::uint8_t, data_chunk_size>;
    class Request : public QuelbRequestResponse::Request {
    public:
        // The end of a transfer.
        explicit Request(std::uint8_t slot) : slot(slot) {}
        Request(std::uint8_t slot, const chunk_t& data) : slot(slot), data(data), end_of_transfer(false) {}
        void serialize(OutputStream& out) const override;
        std::uint8_t slot = 0;
        chunk_t data{};
        bool end_of_transfer = true;
    };
    class Response : public QuelbRequestResponse::Response {
    public:
        void parse(InputStream& in) override;
        std::uint32_t value = 0;
    };
    explicit TransmitData(Request r) : request(r) {}
    const Request& get_request() const override { return request; }
    Request request;
    Response response;
};

class Checksum : public QuelbRequestResponse {
public:
    class Request : public QuelbRequestResponse::Request {
    public:
        Request(std::uint8_t slot, std::uint32_t checksum) : slot(slot), checksum(checksum) {}
        void serialize(OutputStream& out) const override;
        std::uint8_t slot = 0;
        std::uint32_t checksum = 0;
    };
    class Response : public QuelbRequestResponse::Response {
    public:
        void parse(InputStream& in) override;
        std::uint32_t checksum = 0;
    };
    explicit Checksum(Request r) : request(r) {}
    const Request& get_request() const override { return request; }
    Request request;
    Response response;
};

class UpgradeFirmware : public QuelbRequestResponse {
public:
    class Request : public QuelbRequestResponse::Request {
    public:
        void serialize(OutputStream& out) const override;
    };
    class Response : public QuelbRequestResponse::Response {
    public:
        void parse(InputStream& in) override;
    };
    const Request& get_request() const override { return request; }
    Request request;
    Response response;
};

class Protocol {
public:
    // Throws dci_exception InvalidParameter without an I/O interface.
    explicit Protocol(std::shared_ptr<RawDeviceIO> io);

    result_e query_serial(std::string& serial);
    result_e query_firmware_version(FirmwareVersion& version);
    result_e set_led_lights(const LedLights::Request& request);
    result_e play_ringtone(const PlayRingtone::Request& request);
    result_e set_volume(const SetVolume::Request& request);
    result_e transmit_data(const TransmitData::Request& request);
    result_e read_checksum(const Checksum::Request& request, std::uint32_t& device_checksum);
    result_e upgrade_firmware();

    RawDeviceIO& io() { return *io_; }
    // Held for the whole of one exchange: every reply reaches each reader of the device,
    // so two exchanges at once would take each other's replies.
    std::mutex& exchange_mutex() { return exchange_mutex_; }

private:
    result_e query_device_info(DeviceInfo::Response& out);

    std::shared_ptr<RawDeviceIO> io_;
    std::mutex exchange_mutex_;
    DeviceInfo device_info_;
};

}  // namespace quelb
}  // namespace ulvor::dci
