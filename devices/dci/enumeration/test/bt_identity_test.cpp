// A Bluetooth device's identity through scripted device objects and SDP answers: Device
// ID values from the object (retried, then asked over SDP), SIG vendor ids mapped, SDP
// integers of any width, the known-model decisions with their log lines, address texts.

#include <gtest/gtest.h>

#include "dci/common/device_models.h"
#include "dci/enumeration/bluetooth_interface.h"
#include "dci/enumeration/bt_identity.h"
#include "dci/enumeration/scripted_bt_identity.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

// Bytes stand in the order the log prints them: this one appears as 00:1b:66:a1:b2:c3, in lower
// case.
constexpr bd_address_t headset{0x00, 0x1B, 0x66, 0xA1, 0xB2, 0xC3};

// Each test gets its own log, scripted system and device, so read counts, sleeps and SDP counters
// start afresh. Rows of one test share them, which is why the table loops clear the log
// themselves.
class BtIdentity : public ::testing::Test {
protected:
    // The device starts without properties; a test that sets no Modalias gets the failing-read
    // path.
    BtIdentity() : system_(std::make_shared<ScriptedBtIdentitySystem>()), scope_(system_) {
        device_ = system_->add_device(headset);
    }

    // Wants one line that has both the exact level and the text; a match at another level does not
    // count.
    bool logged(Logger::warning_level_e level, const std::string& part) const {
        for (const auto& line : log_->lines()) {
            if (line.level == level && line.text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Counts lines, not occurrences within a line, and ignores the level.
    std::size_t count(const std::string& part) const {
        std::size_t n = 0;
        for (const auto& line : log_->lines()) {
            n += line.text.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    ScopedRecordingLogger log_;
    // Must stay declared before scope_: members are initialised in declaration order and scope_ is
    // built from this pointer. Destruction runs the other way, so the scope ends before the system
    // pointer and the log go.
    std::shared_ptr<ScriptedBtIdentitySystem> system_;
    ScopedBtIdentitySystem scope_;
    std::shared_ptr<ScriptedBtDeviceInstance> device_;
};

// Builds one SDP record as a map from attribute id to a typed element, so a test can give each
// value its own width or erase one attribute. The id source comes last here.
bt_sdp_record_t pnp_record(bt_sdp_element_t vendor, bt_sdp_element_t product, bt_sdp_element_t version,
                           bt_sdp_element_t source) {
    return {{sdp_attribute_vendor_id, vendor},
            {sdp_attribute_product_id, product},
            {sdp_attribute_version, version},
            {sdp_attribute_vendor_id_source, source}};
}

// Walks Modalias and name pairs through the whole query. An accepted row yields the maker's USB
// vendor id 0x1395 whichever id source it came from; a refused row yields an error and a warning
// with the reason.
TEST_F(BtIdentity, KnownModelsAreTakenOnlyWhenSupportedAndNamed) {
    using W = Logger::warning_level_e;
    struct case_t {
        const char* modalias;
        const char* name;
        std::uint16_t product_id;  // 0: refused
        const char* line;          // the refusal's reason
    };
    // The rows change one thing at a time. With product 0x0188 the name decides: "LE-Brevo 55"
    // passes, while a trailing x, a doubled space or an x before "LE-" refuses it. With 0x0190 the
    // name is free, as "Anything" shows. In the last row a known name does not rescue product
    // 0x7777: once the object gives ids, they count.
    const case_t cases[] = {
        // A SIG company id of the maker is its USB vendor id.
        {"bluetooth:v0082p0190d0100", "Vardo 40", 0x0190, nullptr},
        {"usb:v1395p0190d0100", "Anything", 0x0190, nullptr},
        // A model that must be named: behind a prefix it is, with one character more it is not.
        {"usb:v1395p0188d0100", "LE-Brevo 55", 0x0188, nullptr},
        {"usb:v1395p0188d0100", "LE-Brevo 55x", 0, "is unknown, skip enumeration"},
        {"usb:v1395p0188d0100", "LE-Brevo  55", 0, "is unknown, skip enumeration"},
        {"usb:v1395p0188d0100", "xLE-Brevo 55", 0, "is unknown, skip enumeration"},
        {"usb:v1395p0195d0100", "Orla 65", 0, "is skipped because it is NOT officially supported"},
        {"bluetooth:v1234p0190d0100", "Vardo 40", 0, "is unknown whether it is supported by DCI"},
        {"usb:v1395p7777d0000", "Vardo 40", 0, "is unknown, skip enumeration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.modalias) + " " + c.name);
        // Without this, a refusal line from an earlier row could satisfy the check of a later one.
        log_->clear();
        device_->set_property("Modalias", c.modalias);
        const auto id = query_hardware_id_for_bt_device(*device_, headset, c.name);
        if (c.product_id != 0) {
            ASSERT_TRUE(id);
            EXPECT_EQ(id->vendor_id, 0x1395);
            EXPECT_EQ(id->product_id, c.product_id);
            // The object's values carry no version.
            EXPECT_EQ(id->version_number, 0);
            EXPECT_EQ(id->vendor_name, "Talv A/S");
            EXPECT_TRUE(id->usages.empty());
        } else {
            // Has to be an ASSERT: the next line reads error(), which needs a result that holds no
            // value.
            ASSERT_FALSE(id);
            EXPECT_EQ(id.error(), result_e::DetailNotAvailable);
            EXPECT_TRUE(logged(W::Warning, c.line));
            // A refused model is a decision, not a failed query, so the outer function adds no
            // error line of its own. When the ids cannot be read at all, the error code is the
            // same but that line does appear.
            EXPECT_FALSE(logged(W::Error, "query_hardware_id_for_bt_device"));
        }
    }
    // Every row was read at the first try, so there was no pause, and a refusal did not send the
    // query on to SDP.
    EXPECT_TRUE(system_->sleeps().empty());
    EXPECT_EQ(system_->scripted_sdp().begun(), 0);
}

// The device calls itself "Orla 65" but the line says "Ulvor Orla 65", so the printed name is not
// the device's own text. Ids are padded to four hex digits.
TEST_F(BtIdentity, RefusalLineNamesTheModel) {
    device_->set_property("Modalias", "usb:v1395p0195d0100");
    ASSERT_FALSE(query_hardware_id_for_bt_device(*device_, headset, "Orla 65"));
    EXPECT_TRUE(logged(Logger::warning_level_e::Warning,
                       "get_hardware_id_from_di_information: current device vid: 0x1395, pid: 0x0195, product name: "
                       "'Ulvor Orla 65', vendor: 'Ulvor' is skipped because it is NOT officially supported"));
}

TEST_F(BtIdentity, WithoutIdentificationTheNameFindsTheModel) {
    // Empty information carries no ids, which leaves the name as the only way to the model; the
    // product id then comes from the model found.
    const auto by_name = get_hardware_id_from_di_information({}, "Ulvor Vardo 40");
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->product_id, 0x0190);
    EXPECT_EQ(by_name->product_name, "Ulvor Vardo 40");
    di_information_t own;
    own.manufacturer = "Maker";
    own.product = "Product";
    own.serial = "S1";
    // The fields are vendor, product, version and id source; source 2 marks a USB vendor id, so
    // 0x1395 needs no mapping.
    own.pnp = bluetooth::pnpinformation_t{0x1395, 0x0190, 0x0112, 2};
    const auto with_texts = get_hardware_id_from_di_information(own, "Vardo 40");
    ASSERT_TRUE(with_texts);
    // Texts the device gives itself win over those of the model: the name is "Product" here, where
    // the lookup by name above gave "Ulvor Vardo 40". The version 0x0112 is passed through as
    // well.
    EXPECT_EQ(with_texts->vendor_name, "Maker");
    EXPECT_EQ(with_texts->product_name, "Product");
    EXPECT_EQ(with_texts->serial_number, "S1");
    EXPECT_EQ(with_texts->version_number, 0x0112);
    // A model that must be named is never found by its name alone.
    EXPECT_FALSE(get_hardware_id_from_di_information({}, std::string(bt_known_devices()[26].short_name)));
    const auto unknown = get_hardware_id_from_di_information({}, "Some speaker");
    ASSERT_FALSE(unknown);
    // With neither ids nor a known name, the line falls back to zero ids and 'Unknown' for both
    // texts.
    EXPECT_TRUE(logged(Logger::warning_level_e::Warning,
                       "vid: 0x0000, pid: 0x0000, product name: 'Unknown', vendor: 'Unknown' is unknown whether"));
}

// The object is read four times before SDP is asked, and SDP is asked once. The second half shows
// the other way out, a value that turns up during the retries.
TEST_F(BtIdentity, FourFailedReadsThenSdp) {
    // No Modalias on the object: every read fails.
    system_->scripted_sdp().set_records({pnp_record({sdp_descriptor_uint16, 0x0082}, {sdp_descriptor_uint16, 0x0190},
                                                    {sdp_descriptor_uint16, 0x0203}, {sdp_descriptor_uint16, 1})});
    // The record holds vendor 0x0082 with id source 1, so the SIG id is mapped on this path too
    // and comes out as 0x1395. Unlike the object's values, SDP also supplies a version.
    const auto id = query_hardware_id_for_bt_device(*device_, headset, "Vardo 40");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->vendor_id, 0x1395);
    EXPECT_EQ(id->product_id, 0x0190);
    EXPECT_EQ(id->version_number, 0x0203);
    EXPECT_EQ(device_->reads("Modalias"), 4);
    // Pauses lie between reads only: four reads make three pauses of 100 ms, and none follows the
    // last read. The parentheses matter, as they build a vector of three equal elements.
    EXPECT_EQ(system_->sleeps(), std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(100)));
    // The retry line comes with the first three failures; the fourth gives the final error line
    // checked next.
    EXPECT_EQ(count("query_pnp_info_for_bt_device: failed to retrieve usb id for device 'Vardo 40' "
                    "[00:1b:66:a1:b2:c3] failed with 37, retrying"),
              3u);
    EXPECT_TRUE(logged(Logger::warning_level_e::Error,
                       "query_pnp_info_for_bt_device: failed to retrieve usb id, for device 'Vardo 40' "
                       "[00:1b:66:a1:b2:c3], result: 37"));
    EXPECT_EQ(system_->scripted_sdp().begun(), 1);
    EXPECT_EQ(system_->scripted_sdp().ended(), 1);

    // A value that appears on the third read needs no SDP.
    auto late = system_->add_device({1, 2, 3, 4, 5, 6});
    late->set_property("Modalias", "usb:v1395p0190d0100");
    // Two failures, then the value: reads one and two fail and the third succeeds, one short of
    // the limit of four.
    late->fail_property("Modalias", cr_no_such_value, 2);
    ASSERT_TRUE(query_pnp_info_for_bt_device(*late, {1, 2, 3, 4, 5, 6}, "Vardo 40"));
    EXPECT_EQ(late->reads("Modalias"), 3);
    // Still 1 from the lookup in the first half, so the late device caused none.
    EXPECT_EQ(system_->scripted_sdp().begun(), 1);
}

TEST_F(BtIdentity, FailsOnlyWhenSdpFailsToo) {
    // The device has no Modalias either, so both ways to the ids are closed.
    system_->scripted_sdp().set_begin_result(112);
    const auto id = query_hardware_id_for_bt_device(*device_, headset, "Vardo 40");
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), result_e::DetailNotAvailable);
    using W = Logger::warning_level_e;
    // Each layer logs the failure in its own words, from the lookup call up to the query the
    // caller made, so one failed lookup leaves several error lines.
    EXPECT_TRUE(logged(W::Debug, "query_pnp_info_using_sdp: starting service lookup for device '(00:1b:66:a1:b2:c3)'"));
    EXPECT_TRUE(logged(W::Error, "query_usb_id_using_sdp: failed to start service lookup for device "
                                 "'00:1b:66:a1:b2:c3', WSALookupServiceBegin: 112"));
    EXPECT_TRUE(logged(W::Error, "failed to retrieve bluetooth id using SDP for device 'Vardo 40' [00:1b:66:a1:b2:c3]: "
                                 "DetailNotAvailable"));
    EXPECT_TRUE(logged(W::Error, "query_hardware_id_for_bt_device: Failed to get hardware_id for device 'Vardo 40' "
                                 "[00:1b:66:a1:b2:c3], error: DetailNotAvailable"));
    // A lookup that never began has no handle, so nothing may be closed.
    EXPECT_EQ(system_->scripted_sdp().ended(), 0);
}

// Unsigned integers of 8 to 128 bits are accepted and fitted to 16 bits; signed integers and text
// are refused, even where the value itself would fit.
TEST_F(BtIdentity, SdpIntegersOfAnyWidth) {
    using W = Logger::warning_level_e;
    const bt_sdp_element_t u16{sdp_descriptor_uint16, 0x1395};
    const bt_sdp_element_t source{sdp_descriptor_uint16, 2};
    struct case_t {
        const char* what;
        bt_sdp_element_t product;
        bt_sdp_element_t version;
        std::optional<std::uint16_t> product_id;
        std::optional<std::uint16_t> version_number;
        const char* line;
    };
    // Wide values keep their low 16 bits: 0x12345 becomes 0x2345, 0xABCD0190 becomes 0x0190 and
    // 0x10007 becomes 7. In the refusal lines the type is the upper five bits of the descriptor
    // byte: 17 is 0x11 and gives 2, 37 is 0x25 and gives 4.
    const case_t cases[] = {
        {"8-bit widened", {sdp_descriptor_uint16, 0x0190}, {sdp_descriptor_uint8, 0x05}, 0x0190, 0x0005, nullptr},
        {"32-bit cut", {sdp_descriptor_uint32, 0x12345}, {sdp_descriptor_uint16, 1}, 0x2345, 1, nullptr},
        {"64 and 128-bit cut", {sdp_descriptor_uint64, 0xABCD0190}, {sdp_descriptor_uint128, 0x10007}, 0x0190, 7,
         nullptr},
        {"signed refused", {0x11, 0x0190}, {sdp_descriptor_uint8, 1}, std::nullopt, std::nullopt,
         "get_attribute: unexpected attribute type for attribute 0x202: type: 2, specific type: 17"},
        {"text refused", {sdp_descriptor_uint16, 0x0190}, {sdp_descriptor_text8, 0}, std::nullopt, std::nullopt,
         "get_attribute: unexpected attribute type for attribute 0x203: type: 4, specific type: 37"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log_->clear();
        system_->scripted_sdp().set_records({pnp_record(u16, c.product, c.version, source)});
        // Made anew for each row, so the zero expected after a refusal cannot be hidden by the
        // values of the row before.
        bluetooth::pnpinformation_t info;
        const auto result = query_pnp_info_using_sdp(headset, info);
        if (c.product_id) {
            ASSERT_EQ(result, result_e::Success);
            EXPECT_EQ(info.vendor_id, 0x1395);
            EXPECT_EQ(info.product_id, *c.product_id);
            // Both sides are optionals, so this also fails when the version is missing.
            EXPECT_EQ(info.version, c.version_number);
            EXPECT_EQ(info.vendor_id_source, 2);
        } else {
            EXPECT_EQ(result, result_e::DetailNotAvailable);
            // In the text row the product 0x0190 was readable and only the version was refused,
            // yet nothing of it reaches the caller: one bad attribute fails the whole query.
            EXPECT_EQ(info.product_id, 0);
            EXPECT_TRUE(logged(W::Error, c.line));
            EXPECT_TRUE(logged(W::Error, "query_pnp_info_using_sdp: failed to retrieve all attributes for device with "
                                         "address [00:1b:66:a1:b2:c3]"));
        }
    }
    // Every lookup was closed, on success and on failure.
    EXPECT_EQ(system_->scripted_sdp().ended(), system_->scripted_sdp().begun());
}

TEST_F(BtIdentity, SdpResultsWithoutRecordOrAttribute) {
    using W = Logger::warning_level_e;
    auto& sdp = system_->scripted_sdp();
    const bt_sdp_element_t u16{sdp_descriptor_uint16, 2};
    // An empty result is skipped; the next one is read.
    sdp.set_records({{}, pnp_record(u16, u16, u16, u16)});
    bluetooth::pnpinformation_t info;
    EXPECT_EQ(query_pnp_info_using_sdp(headset, info), result_e::Success);
    EXPECT_TRUE(logged(W::Critical, "query_pnp_info_using_sdp: unexpected service query result without blob for device "
                                    "with address [00:1b:66:a1:b2:c3]"));

    sdp.set_records({});
    // Here there is no result at all, unlike the empty one above, which was followed by a usable
    // record. `info` still holds the earlier values, so only the returned code tells success from
    // failure.
    EXPECT_EQ(query_pnp_info_using_sdp(headset, info), result_e::DetailNotAvailable);
    EXPECT_TRUE(logged(W::Error, "query_usb_id_using_sdp: unexpected failure when retrieving service lookup results for "
                                 "device '00:1b:66:a1:b2:c3', size:'0', WSALookupServiceNext: 61"));

    auto partial = pnp_record(u16, u16, u16, u16);
    // One attribute short of a full record is enough to fail; the log names it by its id, 0x203.
    partial.erase(sdp_attribute_version);
    sdp.set_records({partial});
    // Makes the close fail as well, to show that this gets a log line of its own.
    sdp.set_end_result(9);
    EXPECT_EQ(query_pnp_info_using_sdp(headset, info), result_e::DetailNotAvailable);
    EXPECT_TRUE(logged(W::Error, "get_attribute: failed to retrieve attribute value for attribute 0x203, "
                                 "BluetoothSdpGetAttributeValue: 2"));
    EXPECT_TRUE(logged(W::Error, "close_service_lookup_handle: failed to close service lookup handle, "
                                 "WSALookupServiceEnd: 9"));
    // Three queries in this test, three closes; the one that reported 9 is counted too.
    EXPECT_EQ(sdp.ended(), 3);
}

// Tests the parsing alone, below the mapping and the model decisions. A missing prefix is reported
// as a bad vendor id, an unfamiliar one such as "pci:" as a bad id source. The lines print the
// same code in two ways: 0x1f is 31.
TEST_F(BtIdentity, ModaliasFields) {
    struct case_t {
        const char* modalias;
        int result;
        const char* line;
    };
    const case_t cases[] = {
        {"bluetooth:v0082p0187d0100", cr_success, nullptr},
        {"bluetooth:v13", cr_invalid_data, "failed to read bluetooth vendor id, error: 0x1f"},
        {"1395p0187", cr_invalid_data, "failed to read bluetooth vendor id, error: 0x1f"},
        {"usb:v1395pZZ87d0100", cr_invalid_data, "failed to retrieve product id. Error code: 31"},
        {"pci:v1395p0187d0100", cr_invalid_data, "failed to retrieve vendor id source. Error code: 31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.modalias);
        log_->clear();
        device_->set_property("Modalias", c.modalias);
        bluetooth::pnpinformation_t info;
        EXPECT_EQ(get_bluetooth_device_usb_id(*device_, info), c.result);
        if (c.line) {
            EXPECT_TRUE(logged(Logger::warning_level_e::Debug, c.line));
        } else {
            // The vendor id stays as written here; turning 0x0082 into 0x1395 happens later in the
            // full query.
            EXPECT_EQ(info.vendor_id, 0x0082);
            EXPECT_EQ(info.product_id, 0x0187);
            EXPECT_EQ(info.vendor_id_source, 1);
            // The text ends in d0100, but the version is left unset instead of being taken from
            // there.
            EXPECT_FALSE(info.version);
        }
    }
}

TEST_F(BtIdentity, AddressTexts) {
    struct case_t {
        const char* text;
        std::optional<bd_address_t> address;
        const char* error;
    };
    // The text is read as one hex number after the colons are dropped, and its low 48 bits are the
    // address. So a leading FFFF is cut off and a missing leading 00 does no harm. "::" leaves
    // nothing to parse. The last text has 17 digits and is 2 to the power of 64, one more than
    // fits. A plain stoull would stop at the Z in "CZ" and succeed, so that row shows the whole
    // text must be hex.
    const case_t cases[] = {
        {"001B66A1B2C3", headset, nullptr},
        {"00:1b:66:a1:b2:c3", headset, nullptr},
        {"FFFF001B66A1B2C3", headset, nullptr},
        {"1B66A1B2C3", headset, nullptr},
        {"", std::nullopt, "invalid stoull argument"},
        {"::", std::nullopt, "invalid stoull argument"},
        {"00:1B:66:A1:B2:CZ", std::nullopt, "invalid stoull argument"},
        {"10000000000000000", std::nullopt, "stoull argument out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        device_->set_property("Address", c.text);
        bd_address_t address{};
        if (c.address) {
            EXPECT_EQ(get_bluetooth_device_bdaddr(*device_, address), cr_success);
            EXPECT_EQ(address, *c.address);
        } else {
            try {
                get_bluetooth_device_bdaddr(*device_, address);
                // Reached only when the call above did not throw; it records a failure and lets
                // the other rows run.
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        }
    }
    // A property that cannot be read is reported by the returned code, whereas a text that cannot
    // be parsed throws, so callers have to deal with both.
    device_->fail_property("Address", cr_no_such_devnode, 1);
    bd_address_t address{};
    EXPECT_EQ(get_bluetooth_device_bdaddr(*device_, address), cr_no_such_devnode);
    EXPECT_TRUE(logged(Logger::warning_level_e::Debug,
                       "get_bluetooth_device_bdaddr: failed to read bluetooth address, error: 0xd"));
    EXPECT_EQ(make_bt_interface_id(0, headset), "bt:0_00:1b:66:a1:b2:c3");
}

// The call runs when its scope ends, unless released before. The third block throws inside a
// destructor: an exception leaving it would normally end the program, so it has to be caught and
// logged there.
TEST_F(BtIdentity, DeferredCallRunsOnceUnlessReleased) {
    int runs = 0;
    { deferred_call call([&runs] { ++runs; }); }
    {
        deferred_call call([&runs] { ++runs; });
        call.release();
    }
    { deferred_call call([] { throw std::runtime_error("boom"); }); }
    // Only the first block counts: the second was released and the third throws without touching
    // `runs`.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(logged(Logger::warning_level_e::Critical,
                       "~deferred_call: caught deferred function exception - fix in source code: boom"));
}

}  // namespace
}  // namespace ulvor::dci::test
