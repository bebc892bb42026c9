// gtest before cpprest: cpprest defines a macro U that clashes with gtest's templates.
#include <gtest/gtest.h>

#include "CoreUtil/CommonUtils.h"

#include <memory>

#include "CoreUtil/IOCCManager.h"
#include "RecordingLogHub.h"

namespace {

using namespace ulvor::ulvorlink;
using ulvor::ulvorlink::testing::RecordingLogHub;

class CommonUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto builder = std::make_shared<ioc::ContainerBuilder>();
    builder->registerInstance<RecordingLogHub>(hub_).as<ILogHub>();
    previous_ = IOCCManager::GetIOCContainer();
    IOCCManager::SetIOCContainer(builder->build());
  }
  void TearDown() override { IOCCManager::SetIOCContainer(previous_); }

  std::shared_ptr<RecordingLogHub> hub_ = std::make_shared<RecordingLogHub>();
  std::shared_ptr<ioc::Container> previous_;
};

TEST_F(CommonUtilsTest, TenantJsonHasTheFourMembersInKeyOrder) {
  TenantDetailsMap details{{"TenantID", "t-1"},
                           {"TenantName", "Acme \"Ltd\""},
                           {"URL", "https://acme.example"},
                           {"CollectData", "true"},
                           {"Extra", "ignored"}};
  EXPECT_EQ(CommonUtils::TenantDetailsMaptoJsonstring(details),
            R"({"TenantID":"t-1","TenantName":"Acme \"Ltd\"","TenantSetting":"true",)"
            R"("TenantURL":"https://acme.example"})");
  EXPECT_TRUE(hub_->lines().empty());
}

TEST_F(CommonUtilsTest, TenantJsonAddsMissingKeysEmpty) {
  TenantDetailsMap details{{"TenantID", "t-1"}};
  EXPECT_EQ(CommonUtils::TenantDetailsMaptoJsonstring(details),
            R"({"TenantID":"t-1","TenantName":"","TenantSetting":"","TenantURL":""})");
  ASSERT_TRUE(details.count("URL"));
  EXPECT_EQ(details.at("URL"), "");
  EXPECT_EQ(details.size(), 4u);
}

TEST_F(CommonUtilsTest, IsJsonObjectOnlyForObjectsAndArrays) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {R"({"a":1})", true}, {"[1,2]", true},     {"[]", true},  {R"("text")", false},
      {"42", false},        {"null", false},     {"true", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CommonUtils::isJSONObject(c.text), c.expected) << c.text;
  EXPECT_TRUE(hub_->lines().empty());
}

TEST_F(CommonUtilsTest, IsJsonObjectLogsMalformedTextOnce) {
  EXPECT_FALSE(CommonUtils::isJSONObject(R"({"a":)"));
  const auto lines = hub_->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kLogException);
  EXPECT_EQ(lines[0].context, "ulvor::ulvorlink::CommonUtils::isJSONObject");
  EXPECT_FALSE(lines[0].text.empty());
}

TEST(CommonUtilsNoContainerTest, MalformedTextWithoutContainerIsFalseNotThrown) {
  const auto previous = IOCCManager::GetIOCContainer();
  IOCCManager::SetIOCContainer(nullptr);
  EXPECT_FALSE(CommonUtils::isJSONObject("{"));
  IOCCManager::SetIOCContainer(previous);
}

}  // namespace
