// The offer pass over a device: which version, release notes and source a device record
// shows, which offer the update service is told was handled, and what a base station
// keeps when its headset has nothing new.
#include "UpdateFlowsFixture.h"

namespace agenttest {
namespace {

TEST_F(UpdateFlowsTest, AnOfferPassFillsTheRecordTheUiShows) {
  struct Case {
    const char* what;
    bool offered;
    std::string vpVersion;         // the device's pending voice-prompt version
    std::string vpOffered;         // the version offered for its voice-prompt package
    std::string newVersion;
    std::string notes;
    std::string source;
    std::vector<std::string> handled;
  };
  const std::string vpPackage = std::string(kProduct) + "_VP_DE";
  const Case cases[] = {
      {"no offer", false, "", "", "", "notes-1.0.0", "", {}},
      {"an offer", true, "", "", kOffered, "notes-1.2.0", kSourceTagScheduled, {kProduct}},
      {"an offer, its voice prompts still pending", true, "3.0", "", kOffered, "notes-1.2.0", kSourceTagScheduled,
       {vpPackage}},
      {"an offer, its voice prompts already offered", true, "3.0", "3.0", kOffered, "notes-1.2.0",
       kSourceTagScheduled, {kProduct}},
  };
  offers->releaseNotes(kProduct, kCurrent, "notes-1.0.0");
  offers->releaseNotes(kProduct, kOffered, "notes-1.2.0");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    agent()->removeHeadset("hs1");
    list({"hs1"});
    auto listed = agent()->FindDeviceFromDeviceID("hs1")->clone();
    listed->device->VpLanguage = "DE";
    listed->newVpVersion = c.vpVersion;
    agent()->replaceListed(listed);
    if (c.offered) {
      offerPackage();
    } else {
      offers->withdraw(kProduct);
    }
    offers->withdraw(vpPackage);
    if (!c.vpOffered.empty()) offers->offer(vpPackage, {c.vpOffered, kSourceTagScheduled, false, "", web::json::value::null()});
    const auto before = offers->handled().size();
    EXPECT_EQ(flows->SetNewVersion(agent()->FindDeviceFromDeviceID("hs1")), c.offered);
    const auto after = agent()->FindDeviceFromDeviceID("hs1");
    EXPECT_EQ(after->deviceNewFwVersion, c.newVersion);
    EXPECT_EQ(after->releaseNotesPath, c.notes);
    EXPECT_EQ(after->updateSource, c.source);
    const auto handled = offers->handled();
    EXPECT_EQ(std::vector<std::string>(handled.begin() + static_cast<long>(before), handled.end()), c.handled);
  }
}

TEST_F(UpdateFlowsTest, ABaseLosesItsStaleOfferWhenItsHeadsetHasNothingNew) {
  list({"base1", false});
  list({"hs-d", false});
  for (const auto* id : {"base1", "hs-d"}) {
    auto copy = agent()->FindDeviceFromDeviceID(id)->clone();
    copy->device->firmwareVersion = kOffered;  // both are up to date
    if (std::string(id) == "hs-d") copy->device->baseDeviceId = "base1";
    if (std::string(id) == "base1") copy->deviceNewFwVersion = "0.9.0";  // left from an earlier pass
    agent()->replaceListed(copy);
  }
  offerPackage();
  EXPECT_FALSE(flows->SetNewVersion(agent()->FindDeviceFromDeviceID("hs-d")));
  EXPECT_TRUE(logs->hasText("Base and HS are up to date"));
  EXPECT_EQ(agent()->FindDeviceFromDeviceID("base1")->deviceNewFwVersion, "");
  EXPECT_EQ(agent()->FindDeviceFromDeviceID("hs-d")->deviceNewFwVersion, "");
}

TEST_F(UpdateFlowsTest, AnOfferWhosePackageWasRefusedIsNotInstallableUntilADownloadPasses) {
  list({"hs1"});
  offerPackage();
  auto refused = ScriptedUpdates::Offer{kOffered, kSourceTagScheduled, false, "pkg-zephyr", web::json::value::null()};
  refused.downloaded = false;
  offers->offer(kProduct, refused);
  refreshOffers();
  ui.clear();
  EXPECT_FALSE(flows->SetNewVersion(agent()->FindDeviceFromDeviceID("hs1")));
  EXPECT_EQ(agent()->FindDeviceFromDeviceID("hs1")->deviceNewFwVersion, "");
  // A silent update finds nothing to install either.
  flows->StartSilentUpdate(kProduct);
  EXPECT_TRUE(logs->hasText("Update is not available for Iproduct : Zephyr 70"));

  offerPackage();  // the next download passes
  EXPECT_TRUE(flows->SetNewVersion(agent()->FindDeviceFromDeviceID("hs1")));
  EXPECT_EQ(agent()->FindDeviceFromDeviceID("hs1")->deviceNewFwVersion, kOffered);
}

}  // namespace
}  // namespace agenttest
