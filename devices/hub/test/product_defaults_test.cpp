// The product data the agent ships, checked against what the device library serves: every
// catalogue row names products the library serves, every served product has its row in the
// product table and the whitelist under the name the hub gives it, and the defaults the
// agent reads (settings, display names, firmware products) come from those rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "AgentCore/DeviceWhiteList.h"
#include "CoreUtil/StringUtil.h"
#include "DeviceHub/DeviceHubImpl.h"
#include "DeviceHub/ProductDefaults.h"
#include "dci/agent/feature_key_tables.h"
#include "dci/common/device_models.h"
#include "dci/common/product_ids.h"
#include "platform/appsettings/FileAppSettings.h"
#include "platform/confstore/FileConfigStore.h"

namespace ulvor::ulvorlink {
namespace {

// The ids are spans over the library's own product id tables, so a row here copies no ids and
// depends on those tables staying alive. A family may have more than one table: Zoltrik's ids are
// spread over three.
struct family_list_t {
  product_family_e family;
  std::uint16_t vendor;
  std::vector<std::span<const std::uint16_t>> ids;
};

// Pairs the families with the library's id tables by hand. The check that a served product has a
// catalogue row walks this list, so a new family or a further id table must be added here to be
// covered by it.
std::vector<family_list_t> servedLists() {
  return {{product_family_e::Qtil, dci::ulvor_vendor_id, {dci::qtil_product_ids}},
          {product_family_e::Rtx, dci::ulvor_vendor_id, {dci::rtx_product_ids}},
          {product_family_e::Trennic, dci::ulvor_vendor_id, {dci::trennic_base_product_ids}},
          {product_family_e::Conexant, dci::ulvor_vendor_id, {dci::cxnt_product_ids}},
          {product_family_e::Zoltrik, dci::ulvor_vendor_id,
           {dci::zoltrik_product_ids_1, dci::zoltrik_product_ids_2, dci::zoltrik_product_ids_3}},
          {product_family_e::Quelb, dci::ulvor_vendor_id, {dci::quelb_product_ids}},
          {product_family_e::Xandrel, dci::ulvor_vendor_id, {dci::xandrel_product_ids}},
          {product_family_e::Ykush, dci::ykush_vendor_id, {dci::ykush_product_ids}}};
}

// Works in both directions: the pass over the catalogue checks each row against the library and
// fills `rowOfId` and `models`, then the library's tables are looked up in those two. The first
// pass has to be complete before the lookups start.
TEST(ProductCatalogue, EveryRowNamesProductsTheLibraryServesAndEveryServedProductHasARow) {
  std::map<std::uint16_t, std::string> rowOfId;
  std::set<std::string_view> models;
  for (const auto& row : ProductCatalogue) {
    // The insert reports false for a model that is already in the set, which is how two rows with
    // one model show up.
    EXPECT_TRUE(models.insert(row.model).second) << "repeated model " << row.model;
    const auto ids = servedProductIds(row);
    // Fatal, because a row without ids would go through the loop below without a single check and
    // so pass unnoticed.
    ASSERT_FALSE(ids.empty()) << row.model;
    for (const auto id : ids) {
      // The id is tested against the row's own family, so an id that belongs to another family
      // fails even though the library serves it.
      EXPECT_TRUE(familyServesProductId(row.family, id)) << row.model << " names 0x" << std::hex << id;
      // An id met again keeps the model of the row that named it first; the lookups below only ask
      // whether the id is there.
      rowOfId.emplace(id, std::string(row.model));
    }
  }
  for (const auto& list : servedLists()) {
    for (const auto ids : list.ids) {
      for (const auto id : ids) EXPECT_TRUE(rowOfId.count(id)) << "served product 0x" << std::hex << id << " has no row";
    }
  }
  // The models the library knows by role or by the name a nested headset reports.
  for (const auto& [id, role] : dci::device_role_table()) EXPECT_TRUE(rowOfId.count(id)) << std::hex << id;
  // The library's names may carry the brand word while the catalogue's models do not, so the
  // prefix is removed before the model lookup. The id lookup needs no such step.
  for (const auto& named : dci::product_name_ids()) {
    EXPECT_TRUE(rowOfId.count(named.product_id)) << named.name;
    EXPECT_TRUE(models.count(StringUtil::RemoveManufacturerPrefix(named.name))) << named.name;
  }
}

// Equal sizes together with a hit for each row mean that the whitelist has no entry beyond the
// catalogue's, given that the models are distinct, which the test above checks.
TEST(ProductCatalogue, TheWhitelistIsKeyedAsTheHubNamesEachModel) {
  const auto& whitelist = builtInDeviceWhiteList();
  EXPECT_EQ(whitelist.size(), ProductCatalogue.size());
  for (const auto& row : ProductCatalogue) {
    // The hub names a device by its product text without the brand word.
    const std::string productText(row.display_name);
    // Derives the key in two steps, brand word first and then the device count: "Ulvor Quelb"
    // becomes "Quelb", which has to equal the row's model and be the whitelist's key.
    const auto hubName = StringUtil::RemoveCountFromDeviceName(StringUtil::RemoveManufacturerPrefix(productText));
    EXPECT_EQ(hubName, row.model) << productText;
    const auto it = whitelist.find(hubName);
    // Fatal, since the next line dereferences the iterator.
    ASSERT_NE(it, whitelist.end()) << hubName;
    ASSERT_FALSE(it->second.empty()) << hubName;
  }
  EXPECT_EQ(whitelist.count("Ulvor Quelb"), 0u);
  EXPECT_EQ(whitelist.count("Quelb"), 1u);
}

// Goes over the families that have settings and checks the codes behind the keys: a feature code
// is not zero and occurs once in its family, and the codes of its values are greater than it.
// Later tests find a key by its feature code and rely on that being unambiguous.
TEST(ProductCatalogue, EveryFamilyWithSettingsOffersKeysWithTheirValues) {
  for (const auto family : {product_family_e::Qtil, product_family_e::Rtx, product_family_e::Trennic,
                            product_family_e::Conexant, product_family_e::Zoltrik, product_family_e::Xandrel}) {
    const auto keys = familySettingKeys(family);
    EXPECT_FALSE(keys.empty()) << static_cast<int>(family);
    std::set<std::int32_t> codes;
    for (const auto& key : keys) {
      const auto code = feature_code_of_key(key);
      EXPECT_NE(code, 0) << key;
      EXPECT_TRUE(codes.insert(code).second) << "two keys of one feature: " << key;
      for (const auto& v : settingValueKeys(key)) EXPECT_GT(value_code_of_key(v), code) << key << " " << v;
    }
  }
  const auto limiter = settingValueKeys("Audio_Limiter_Lomvast");
  // Vectors compare element by element, so this fixes the order of the options as well as their
  // names.
  EXPECT_EQ(limiter, (std::vector<std::string>{"Audio_Limiter_OFF_Lomvast", "EU_US_Limiter_Lomvast", "AU_Limiter_Lomvast"}));
}

// Gives each family of the key dialects with its feature records, by value. The tests loop over
// the returned vector directly, and the range-based loop keeps that temporary alive until it ends.
std::vector<std::pair<product_family_e, std::vector<dci::feature_description_t>>> familyRecords() {
  std::vector<std::pair<product_family_e, std::vector<dci::feature_description_t>>> out;
  for (const auto& dialect : FamilyKeyDialects) out.emplace_back(dialect.family, familyFeatureRecords(dialect.family));
  return out;
}

// A value that stands for a number, a text or a list rather than one named value.
bool isValueMarker(dci::feature_value_e v) {
  using V = dci::feature_value_e;
  // Values listed here have no option name of their own to look for, so the check of reported
  // values passes over them. A new value of this kind has to be added, or that check fails for the
  // settings that report it.
  return v == V::VolumeSetting || v == V::BatteryStatusInformation || v == V::VideoSetting || v == V::SliderSetting ||
         v == dci::bd_address_value_marker || v == dci::pairing_list_value_marker;
}

// The one busylight pattern the key table gives no name, shown as "NA" by design.
constexpr auto kUnnamedBusylightValue = dci::feature_value_e::BusylightMusic;

// Every value a family's device can report for a setting the agent shows has its name
// among the setting's shipped options: a value without one is shown as "NA".
TEST(ProductCatalogue, EveryValueAFamilyReportsHasANameAmongTheShippedOptions) {
  // The families that have at least one catalogue row, built once so that the loop can insist that
  // a key dialect belongs to a catalogued family.
  const std::set<product_family_e> catalogued = [] {
    std::set<product_family_e> f;
    for (const auto& row : ProductCatalogue) f.insert(row.family);
    return f;
  }();
  for (const auto& [family, records] : familyRecords()) {
    ASSERT_TRUE(catalogued.count(family));
    // The busylight and the USB hubs have no settings.
    if (family == product_family_e::Quelb || family == product_family_e::Ykush) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_FALSE(records.empty()) << static_cast<int>(family);
    const auto keys = familySettingKeys(family);
    // Counts the values that were really compared with the options. Records may be skipped for
    // lack of a key and values for being markers, so without the count a family could pass with
    // nothing compared.
    std::size_t named = 0;
    for (const auto& record : records) {
      const auto code = static_cast<std::int32_t>(record.feature);
      // Matches by feature code and not by key text, because a record holds just the code. The
      // first hit suffices, as no two keys of a family share a code.
      const auto key = std::find_if(keys.begin(), keys.end(), [code](const auto& k) { return feature_code_of_key(k) == code; });
      if (key == keys.end()) continue;  // a setting the agent does not show for the family
      const auto options = settingValueKeys(*key);
      for (const auto value : record.values) {
        if (isValueMarker(value) || value == kUnnamedBusylightValue) continue;
        const auto valueCode = static_cast<std::int32_t>(value);
        const bool hasName = std::any_of(options.begin(), options.end(),
                                         [valueCode](const auto& o) { return value_code_of_key(o) == valueCode; });
        EXPECT_TRUE(hasName) << *key << " of family " << static_cast<int>(family) << " can report 0x" << std::hex
                             << valueCode << ", which its options do not name";
        // Counts a value whether or not its name was found, since the expectation above does not
        // end the test.
        ++named;
      }
    }
    // A family with settings has named values to check.
    if (family != product_family_e::Xandrel) {
      // Xandrel is exempt, so its records may leave no value to compare once markers and unshown
      // settings are passed over.
      EXPECT_GT(named, 0u) << static_cast<int>(family);
    }
  }
  EXPECT_EQ(settingValueKeys("Audio_Quality_Dect"), (std::vector<std::string>{"WideBand", "NarrowBand"}));
}

// And no option names a value no device of the family reports for the setting.
TEST(ProductCatalogue, EveryShippedOptionIsAValueTheFamilyReports) {
  for (const auto& [family, records] : familyRecords()) {
    for (const auto& key : familySettingKeys(family)) {
      const auto code = feature_code_of_key(key);
      // Collects the values of all records of this feature, so an option passes if at least one of
      // them reports it.
      std::set<std::int32_t> reported;
      // Tells a feature without a record from one whose record lists no values. The first is
      // skipped below; the second leaves `reported` empty, so each option offered for it fails.
      bool described = false;
      for (const auto& record : records) {
        if (static_cast<std::int32_t>(record.feature) != code) continue;
        described = true;
        for (const auto v : record.values) reported.insert(static_cast<std::int32_t>(v));
      }
      if (!described) continue;
      for (const auto& option : settingValueKeys(key))
        EXPECT_TRUE(reported.count(value_code_of_key(option))) << key << " offers " << option;
    }
  }
}

// Installs the shipped defaults in the settings and store classes through static setters, so they
// are shared by the whole process. The tests build their settings or store in the test body, after
// SetUp has installed the defaults and on a folder that is still empty.
class ShippedDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    // Tests within one process reuse the same path, so each relies on the removal in TearDown to
    // start with an empty folder.
    folder = std::filesystem::temp_directory_path() / ("product_defaults_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    FileAppSettings::setDefaultProducts(defaultProductRows());
    FileAppSettings::setDefaultFeatureData(defaultFeatureSections());
    FileConfigStore::setDefaultFWSupportedProducts(defaultFirmwareProducts());
  }
  void TearDown() override {
    // Puts empty defaults back so that later tests in the process do not see the shipped ones.
    // GoogleTest runs this after a fatal failure in the test body too.
    FileAppSettings::setDefaultProducts(web::json::value::null());
    FileAppSettings::setDefaultFeatureData(web::json::value::object());
    FileConfigStore::setDefaultFWSupportedProducts({});
    // The objects that use the folder are locals of the test body and are gone by now.
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
};

// Nothing has been saved in the folder, so the names, keys and features asked for here have to
// come from the installed defaults.
TEST_F(ShippedDefaults, AFreshDataRootKnowsEveryServedProduct) {
  FileAppSettings settings(folder);
  struct Case {
    std::uint16_t productId;
    std::string hubName;
    std::string display;
    std::string key;
    // One feature the product must offer; empty for a product without settings, which skips the
    // feature checks.
    std::string someFeature;
  };
  // Covers several families and one model under two ids: 0x0184 and 0x8184, which differ in the
  // top bit, must give the same name and key for Halde 45.
  const Case cases[] = {
      {0x0074, "Quelb", "Ulvor Quelb", "Quelb", ""},
      {0x0184, "Halde 45", "Ulvor Halde 45", "Halde_45", "Audio_Limiter_Lomvast"},
      {0x8184, "Halde 45", "Ulvor Halde 45", "Halde_45", "Audio_Limiter_Lomvast"},
      {0x009C, "Dekko Dongle", "Ulvor Dekko Dongle", "Dekko_Dongle", "Audio_Limiter_DectDongle"},
      {0x00BB, "Skarn 9400", "Ulvor Skarn 9400", "Skarn_9400", "Audio_Limiter_Trennic"},
      {0x0026, "Tavi 20", "Ulvor Tavi 20", "Tavi_20", "EU_Limiter_Connexant"},
      {0x0280, "Pellin 20", "Ulvor Pellin 20", "Pellin_20", "Audio_Limiter_Estrovy3"},
      {0x0600, "Xandrel 30", "Ulvor Xandrel 30", "Xandrel_30", "Brightness_Video"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings.getDisplayName(c.hubName, c.productId, "", ""), c.display) << c.productId;
    EXPECT_EQ(settings.getProductName(c.hubName, c.productId, ""), c.hubName);
    // The key found here is what the feature queries below take, so a wrong key makes them fail as
    // well.
    const auto key = settings.GetProductKey(c.hubName, c.productId, "");
    EXPECT_EQ(key, c.key);
    const auto features = settings.GetProductFeatures(key);
    if (!c.someFeature.empty()) {
      EXPECT_NE(std::find(features.begin(), features.end(), c.someFeature), features.end()) << key;
      EXPECT_TRUE(settings.IsFeatureSupported(key, c.someFeature, "1.0.0"));
    }
  }
  EXPECT_EQ(settings.GetFeatureOptions("EU_Limiter_Connexant"),
            (std::vector<std::string>{"EU_Limiter_OFF_Connexant", "EU_Limiter_ON_Connexant"}));
  EXPECT_EQ(settings.GetFeatureDefaultValue("EU_Limiter_Connexant"), "EU_Limiter_OFF_Connexant");
  auto record = web::json::value::object();
  record["FeatureName"] = web::json::value::string("Audio_Limiter_Lomvast");
  // Fills in the record in place from the feature name alone. The three options expected are the
  // off, EU/US and AU values of this limiter.
  settings.CompleteConfiguration(record);
  EXPECT_EQ(record.at("FeatureDescription").as_string(), "Audio Limiter");
  EXPECT_EQ(record.at("Options").size(), 3u);
}

// A user's choice of a setting is kept for every product with settings, for every setting
// but the actions, the locks of the action buttons, the Bluetooth name and the charging
// boost; a kept setting's reset goes back to a shipped default.
TEST_F(ShippedDefaults, AFreshDataRootKeepsTheUsersSettings) {
  FileAppSettings settings(folder);
  for (const auto& row : ProductCatalogue) {
    const std::string key(row.product_key);
    // Holds in both directions: a product with features keeps the user's choices, and one without
    // features does not.
    EXPECT_EQ(settings.isUserPreferenceProduct(key), !settings.GetProductFeatures(key).empty()) << key;
  }
  // The comparison above would also hold if both sides were false for every row; these named
  // products rule that out.
  EXPECT_TRUE(settings.isUserPreferenceProduct("Vardo_40"));
  EXPECT_TRUE(settings.isUserPreferenceProduct("Dekko_9400_Base"));
  EXPECT_FALSE(settings.isUserPreferenceProduct("Quelb"));
  for (const char* kept : {"Audio_Limiter_Lomvast", "Sidetone_Lomvast", "Voice_Prompt_Language_Lomvast", "Reduced_Range",
                           "Radio_Range_Trennic", "EU_Limiter_Connexant", "Brightness_Video"}) {
    EXPECT_TRUE(settings.isUserPreferenceFeature(kept)) << kept;
  }
  for (const char* action : {"Enable_Pairing_Mode_Lomvast", "Clear_Paired_List_Lomvast", "Clear_Pairing_MMI_Duplex_BT",
                             "Factory_Reset_Duplex_BT", "Factory_Reset_Hestrel", "Bluetooth_Name_Duplex_BT",
                             "Boost_Charge", "Master_Reset_Trennic", "Reset_All_Settings_Irvonne"}) {
    EXPECT_FALSE(settings.isUserPreferenceFeature(action)) << action;
  }
  EXPECT_EQ(settings.GetFeatureDefaultValue("Audio_Limiter_Lomvast"), "Audio_Limiter_OFF_Lomvast");
  // This setting's default is the first of its options, so reordering them changes what a reset
  // goes back to.
  EXPECT_EQ(settings.GetFeatureDefaultValue("Reduced_Range"), settingValueKeys("Reduced_Range").front());
}

TEST_F(ShippedDefaults, AFreshDataRootKnowsTheAgentsCallControlSettings) {
  // The record the call-control module holds: a device named by its id, no product id.
  FileAppSettings settings(folder);
  // With product id 0 there is no USB product to go by, so the name has to lead to the key.
  const auto key = settings.GetProductKey("AmbrithWindows", 0, "");
  EXPECT_EQ(key, "AmbrithWindows");
  EXPECT_EQ(settings.GetProductFeatures(key),
            (std::vector<std::string>{"Default_Softphone_PLMX", "Floating_Menu_PLMX", "Always_Audio_PLMX"}));
  EXPECT_EQ(settings.GetFeatureOptions("Always_Audio_PLMX"),
            (std::vector<std::string>{"Always_Audio_Enabled_PLMX", "Always_Audio_Disabled_PLMX"}));
  EXPECT_EQ(settings.GetFeatureOptions("Floating_Menu_PLMX"),
            (std::vector<std::string>{"Floating_Menu_Enabled_PLMX", "Floating_Menu_Disabled_PLMX"}));
  // This setting ships without a list of options, yet it still has a default, the text "None"
  // checked below.
  EXPECT_TRUE(settings.GetFeatureOptions("Default_Softphone_PLMX").empty());
  // The default is the second option here, so a default cannot be taken to be the first one in the
  // list.
  EXPECT_EQ(settings.GetFeatureDefaultValue("Always_Audio_PLMX"), "Always_Audio_Disabled_PLMX");
  EXPECT_EQ(settings.GetFeatureDefaultValue("Floating_Menu_PLMX"), "Floating_Menu_Disabled_PLMX");
  EXPECT_EQ(settings.GetFeatureDefaultValue("Default_Softphone_PLMX"), "None");
  auto record = web::json::value::object();
  record["FeatureName"] = web::json::value::string("Always_Audio_PLMX");
  settings.CompleteConfiguration(record);
  EXPECT_EQ(record.at("FeatureDescription").as_string(), "Always Audio");
  EXPECT_EQ(record.at("Options").size(), 2u);
  // No USB product answers to it.
  EXPECT_NE(settings.GetProductKey("", 0x0074, ""), key);
}

// The first two checks use a name and id outside the catalogue: the hub's name is the fallback,
// and a non-empty third argument takes its place. The loop then tries each id of each row, not
// just one id per model.
TEST_F(ShippedDefaults, DisplayNamesAreNeverEmpty) {
  FileAppSettings settings(folder);
  EXPECT_EQ(settings.getDisplayName("Unknown Thing", 0x1234, "", ""), "Unknown Thing");
  EXPECT_EQ(settings.getDisplayName("Unknown Thing", 0x1234, "Shown", ""), "Shown");
  for (const auto& row : ProductCatalogue) {
    for (const auto id : servedProductIds(row)) {
      EXPECT_FALSE(settings.getDisplayName(std::string(row.model), id, "", "").empty()) << row.model;
    }
  }
}

// Reads the product list from a store on an empty folder, then replaces it. Entries are product
// keys with underscores, such as "Halde_45", not the names the hub gives.
TEST_F(ShippedDefaults, FirmwareIsDownloadedForTheUpdatableProductsOnly) {
  FileConfigStore store(folder);
  const auto products = store.getFWSupportedProducts();
  const auto has = [&](const std::string& p) { return std::find(products.begin(), products.end(), p) != products.end(); };
  EXPECT_TRUE(has("Quelb"));
  EXPECT_TRUE(has("Halde_45"));
  EXPECT_TRUE(has("Skarn_9400"));
  // A product that is left out of the list, which shows that the list is not simply the whole
  // catalogue.
  EXPECT_FALSE(has("Link_Cable_CC-2"));
  EXPECT_FALSE(store.isSoftwareDownloadAllowed());
  store.setFWSupportedProducts({"Only"});
  // Setting a list replaces the defaults and does not add to them: just the one entry is left.
  EXPECT_EQ(store.getFWSupportedProducts(), std::vector<utility::string_t>{"Only"});
}

}  // namespace
}  // namespace ulvor::ulvorlink
