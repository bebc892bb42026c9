#pragma once
// The agent on the real device hub, bridge and enumerator, its devices plugged through the
// scripted discovery source. SetUp gives the agent a scratch data root (ALLUSERSPROFILE),
// loads its containers with a recording log hub and starts it; TearDown ends the agent and
// lets go of its containers and enumerator, leaving the process's singletons as it found
// them, before any member goes: the simulated devices the agent's threads talk to may live
// in the family's fixture, which derives from this one and overrides the hooks for what differs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AgentCore/AgentCore.h"
#include "AgentCore/AgentCoreFactory.h"
#include "AgentCore/AgentExports.h"
#include "AgentRecords/DeviceUpdateRequest.h"
#include "AgentLayers/AppSettingsFactory.h"
#include "AgentLayers/CallCtlModuleFactory.h"
#include "AgentCallControl/NoCallControl.h"
#include "AgentLayers/ConfStoreFactory.h"
#include "CoreUtil/ICoreUtils.h"
#include "CoreUtil/IOCCManager.h"
#include "DeviceHub/DeviceHubImpl.h"
#include "RecordingLogHub.h"
#include "TempDir.h"
#include "bridge/CDevBridge.h"
#include "bridge/dciDeviceDetails.h"
#include "dci/common/product_ids.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/scripted_source.h"
#include "dci/registry/device_registry.h"

namespace ulvor::ulvorlink::testing {

class AgentOnHubTest : public ::testing::Test {
 protected:
  using device_classes_t = std::map<dci::device_class_e, dci::DeviceFactoryForEnumeratorImpl::constructor_t>;

  // `patience` bounds each wait for what the agent's threads do on their own.
  explicit AgentOnHubTest(std::chrono::seconds patience = std::chrono::seconds(10)) : patience_(patience) {}

  void SetUp() override {
    if (const auto products = productData(); !products.empty())
      TempDir::write(root.path() / "Ulvor" / "Ulvorlink" / "appsettings.json", products);
    dciDeviceDetails::getInstance()->clear();
    const CDevBridge::EnumeratorFactory makeEnumerator =
        [this](const dci::DeviceEnumerator::configuration_t& configuration) {
          auto scripted = std::make_unique<dci::ScriptedInterfaceEnumerator>();
          source = scripted.get();
          std::vector<std::unique_ptr<dci::OSInterfaceEnumerator>> sources;
          sources.push_back(std::move(scripted));
          auto made = std::make_shared<dci::CDeviceEnumerator>(
              configuration, std::move(sources),
              dci::make_device_factory(deviceClasses(), configuration.family_settings));
          enumerator = made;
          return made;
        };
    ICoreUtils::ILoadCoreUtils();
    ConfStoreFactory::ILoadIoCContainerConfStore();
    AppSettingsFactory::ILoadIoCContainerAppSettings();
    DeviceHubImpl::useAsDeviceHub();
    CallCtlModuleFactory::useModule<NoCallControl>();
    AgentCoreFactory::ILoadIoCContainerAgentCore();
    auto builder = IOCCManager::GetIOCBuilder();
    // The bridge makes its enumerator over the scripted discovery source.
    builder
        ->registerInstanceFactory<CDevBridge>(
            [makeEnumerator](ioc::Container&) { return std::make_shared<CDevBridge>(makeEnumerator); })
        .as<IDevBridge>()
        .singleInstance();
    builder->registerInstance<ILogHub>(logs);
    registerMore(*builder);
    IOCCManager::SetIOCContainer(builder->build());
    core = std::dynamic_pointer_cast<AgentCore>(AgentCoreInstanceFactory::getAgentCore());
    ASSERT_TRUE(core);
    hub = IOCCManager::Resolve<IDeviceHubInterface>();
    ASSERT_TRUE(std::dynamic_pointer_cast<DeviceHubImpl>(hub));
    IStartAgentThread([](char*) {});
  }

  void TearDown() override {
    // The agent's log tells where a failing test stopped.
    if (HasFailure()) {
      for (const auto& l : logs->lines()) std::cerr << l.level << " " << l.context << ": " << l.text << "\n";
    }
    if (hub) hub->release();
    std::promise<void> exited;
    IOnExitAgentAsync([&] { exited.set_value(); });
    EXPECT_EQ(exited.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The agent thread lets go of its core before the fixture's references go, so the core
    // and the devices behind it are torn down here, not on that thread while the test ends.
    EXPECT_TRUE(IWaitForAgentThreadEnd(std::chrono::seconds(10)));
    afterAgentExit();
    core.reset();
    hub.reset();
    enumerator.reset();
    IOCCManager::SetIOCContainer(nullptr);
    dciDeviceDetails::getInstance()->clear();
  }

  // The agent's product data (its appsettings.json in the data root); none when empty.
  virtual std::string productData() const { return {}; }
  // The classes the device factory makes in place of the library's own, by device class.
  virtual device_classes_t deviceClasses() { return {}; }
  // A fixture's own registrations, before the container is built.
  virtual void registerMore(ioc::ContainerBuilder&) {}
  // Runs once the agent has exited, while the container is still current.
  virtual void afterAgentExit() {}

  // A HID interface of the maker's vendor id as the scripted source reports it; the caller
  // adds the port, serial number and I/O the device needs.
  static dci::scripted_interface_t hidRecord(const std::string& id, const std::string& group, std::uint16_t product,
                                             const std::string& productName, const dci::usage_t& usage) {
    dci::scripted_interface_t r;
    r.kind = dci::scripted_interface_t::kind_e::hid;
    r.id = id;
    r.device_group = group;
    r.hardware_id.vendor_id = dci::ulvor_vendor_id;
    r.hardware_id.product_id = product;
    r.hardware_id.vendor_name = "Ulvor";
    r.hardware_id.product_name = productName;
    r.usages = {usage};
    return r;
  }

  // Starts the hub's device handling, which makes the enumerator over the scripted source,
  // and plugs the record into it. Run it under ASSERT_NO_FATAL_FAILURE.
  void startAndPlug(const dci::scripted_interface_t& record) {
    hub->startDeviceHandling();
    ASSERT_NE(source, nullptr);
    source->plug(record);
  }

  std::shared_ptr<CHeadsetInfo> listedBySerial(const std::string& serial) {
    for (const auto& h : core->getHeadsetList())
      if (h->device && h->device->serialNo == serial) return h;
    return nullptr;
  }
  std::shared_ptr<CHeadsetInfo> listedByProduct(std::uint16_t product) {
    for (const auto& h : core->getHeadsetList())
      if (h->device && h->device->productId == product) return h;
    return nullptr;
  }
  // The device once the agent lists it; null if it never does.
  std::shared_ptr<CHeadsetInfo> waitForSerial(const std::string& serial) {
    eventually([&] { return listedBySerial(serial) != nullptr; });
    return listedBySerial(serial);
  }
  std::shared_ptr<CHeadsetInfo> waitForProduct(std::uint16_t product) {
    eventually([&] { return listedByProduct(product) != nullptr; });
    return listedByProduct(product);
  }

  // The lines the agent logged with the text, oldest first.
  std::vector<std::string> logged(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& l : logs->lines())
      if (l.text.find(text) != std::string::npos) found.push_back(l.text);
    return found;
  }
  // The last line the agent logged with the text; empty if none.
  std::string lastLogged(const std::string& text) const {
    const auto found = logged(text);
    return found.empty() ? std::string() : found.back();
  }
  // The last line with the text once the agent has logged one; empty if it never does.
  std::string waitLogged(const std::string& text) {
    eventually([&] { return !logged(text).empty(); });
    return lastLogged(text);
  }

  // Whether the agent logged an update's progress at more than 0 %.
  bool progressBeyondZeroLogged() const {
    bool beyond = false;
    for (const auto& line : logged("fw update in progress : "))
      beyond |= line.find("in progress : 0%") == std::string::npos;
    return beyond;
  }

  // A firmware package in the agent's package folder: its description naming the one
  // firmware file under `fileTag`, and the file itself.
  void writePackage(const std::string& name, const std::string& fileTag, const std::string& fileName,
                    const std::string& version, const std::vector<std::uint8_t>& image) const {
    const auto package = root.path() / "Ulvor" / "Ulvorlink" / "LocalFirmwareServer" / name;
    TempDir::write(package / "PackageInfo.xml", "<Package><FWFiles><" + fileTag + ">" + fileName + "</" + fileTag +
                                                    "></FWFiles><FWVersion><Version>" + version +
                                                    "</Version></FWVersion></Package>");
    TempDir::write(package / fileName, std::string(image.begin(), image.end()));
  }

  // Hands the package to the hub for the device, as the agent's download request does;
  // false if the hub refuses it, `result` the hub's answer.
  bool startUpdate(const std::shared_ptr<CHeadsetInfo>& device, const std::string& serial,
                   const std::string& productName, const std::string& package, int& result) {
    DeviceUpdateRequest request;
    request.deviceId = serial;
    request.options = {{productName, package}};
    return hub->startDeviceUpdate(device->device, "Download", request, result);
  }

  // A bounded wait for what the agent's threads do on their own.
  bool eventually(const std::function<bool()>& done) const {
    const auto deadline = std::chrono::steady_clock::now() + patience_;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  TempDir root{true};
  std::shared_ptr<RecordingLogHub> logs = std::make_shared<RecordingLogHub>();
  dci::ScriptedInterfaceEnumerator* source = nullptr;
  std::shared_ptr<dci::CDeviceEnumerator> enumerator;
  std::shared_ptr<AgentCore> core;
  std::shared_ptr<IDeviceHubInterface> hub;

 private:
  std::chrono::seconds patience_;
};

}  // namespace ulvor::ulvorlink::testing
