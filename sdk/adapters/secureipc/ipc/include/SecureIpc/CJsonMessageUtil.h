/*
 * Converts between message records and JSON text by way of a Boost property tree: readers turn a
 * tree into a record, writers turn a record into a tree. Two static tables keyed by numeric id
 * hold member pointers to these routines, and a map in each object ties the names used in the text
 * to those ids. Supporting another kind therefore touches the enum, the names and both tables, and
 * its routines must match the Reader and Writer signatures.
 */
#pragma once
// Turns a message record into the channel's JSON text and back (Boost.PropertyTree's
// reader and pretty writer). Bad input always gives a record (id 0 when the text does
// not parse), writing always gives a text; the reasons go to the log. Holds no state
// after construction, so any thread may call it at once.
#include <cstdint>
#include <map>
#include <string>

#include <boost/property_tree/ptree_fwd.hpp>

#include "SecureIpc/CIPCMessage.h"
#include "SecureIpc/ISecureIPCLogger.h"

namespace talv_sdk::internal::secure_ipc {

class IJsonMessageUtil {
 public:
  virtual ~IJsonMessageUtil() = default;
  virtual std::string MessageToJsonStr(const CIPCMessage& message) = 0;
  virtual CIPCMessage JsonStrToMessage(const std::string& json) = 0;
  // Takes a plain integer, not a MessageKind, so callers can pass ids outside the enumeration.
  virtual std::string GetMessageName(std::int32_t id) = 0;
};

class CJsonMessageUtil : public IJsonMessageUtil {
 public:
  // The logger is borrowed by reference and must outlive the codec.
  explicit CJsonMessageUtil(ISecureIPCLogger& logger);
  ~CJsonMessageUtil() override = default;

  std::string MessageToJsonStr(const CIPCMessage& message) override;
  CIPCMessage JsonStrToMessage(const std::string& json) override;
  std::string GetMessageName(std::int32_t id) override;

  // One value of a parsed tree, or the default; a missing or unreadable key adds its
  // clause to `error`.
  static std::string GetStringValue(const boost::property_tree::ptree& tree, const std::string& key,
                                    const std::string& defaultValue, std::string& error);
  // The result alone does not tell a missing key from a stored value: with default false, both a
  // missing key and a stored false return false, and only the missing one lengthens `error`.
  // Several reads can share one `error` string and so be reported together.
  static bool GetBoolValue(const boost::property_tree::ptree& tree, const std::string& key, bool defaultValue,
                           std::string& error);

  using Reader = CIPCMessage (CJsonMessageUtil::*)(const boost::property_tree::ptree&);
  using Writer = boost::property_tree::ptree (CJsonMessageUtil::*)(const CIPCMessage&);

 private:
  // The text names its kind while the reader table is keyed by number, so the id has to be known
  // before a reader can be chosen.
  std::int32_t GetMessageId(const boost::property_tree::ptree& tree);
  CIPCMessage PtreeToMessage(const boost::property_tree::ptree& tree);
  boost::property_tree::ptree MessageToPtree(const CIPCMessage& message);
  // The map must be complete before threads share the object: std::map allows lookups side by side
  // only while nobody changes it.
  void InitMessageNameMap();
  void logErrors(const std::string& error);

  // Readers.
  CIPCMessage IPCLoginEventHandler(const boost::property_tree::ptree& tree);
  // There are 13 readers for 27 known kinds, so kinds have to share them; check which table
  // entries point to a reader before changing it.
  CIPCMessage IPCCallEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCMuteEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCActiveDeviceChangedEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCLoginStatusEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCHeadsetCallEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCHeadsetMuteEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCHeadsetEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCSystemInformation(const boost::property_tree::ptree& tree);
  CIPCMessage IPCPresentingStatusEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCIMNotificationEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCPresenceEventHandler(const boost::property_tree::ptree& tree);
  CIPCMessage IPCDNDStatusEventHandler(const boost::property_tree::ptree& tree);

  // Writers.
  boost::property_tree::ptree LoginToJson(const CIPCMessage& m);
  // A writer and the matching reader must agree on key names and value forms, or a record will not
  // survive the round trip.
  boost::property_tree::ptree CallToJson(const CIPCMessage& m);
  boost::property_tree::ptree MuteToJson(const CIPCMessage& m);
  boost::property_tree::ptree ActiveDeviceChangedToJson(const CIPCMessage& m);
  boost::property_tree::ptree LoginStatusToJson(const CIPCMessage& m);
  boost::property_tree::ptree HeadsetCallToJson(const CIPCMessage& m);
  boost::property_tree::ptree HeadsetMuteToJson(const CIPCMessage& m);
  boost::property_tree::ptree HeadsetToJson(const CIPCMessage& m);
  boost::property_tree::ptree SystemInformationToJson(const CIPCMessage& m);
  boost::property_tree::ptree PresentingStatusToJson(const CIPCMessage& m);
  boost::property_tree::ptree IMNotificationToJson(const CIPCMessage& m);
  boost::property_tree::ptree PresenceToJson(const CIPCMessage& m);
  boost::property_tree::ptree DNDStatusToJson(const CIPCMessage& m);
  // Has the same signature as the writers, so it would also fit as an entry of MessageWriterMap.
  boost::property_tree::ptree withId(const CIPCMessage& m);

  // Shared by all codecs and const, so look up with find or at; operator[] does not compile. Both
  // maps are built during static initialisation, so a codec should not be used from another source
  // file's static initialiser.
  static const std::map<std::int32_t, Reader> MessageReaderMap;
  static const std::map<std::int32_t, Writer> MessageWriterMap;

  ISecureIPCLogger& m_logger;
  // Ordered by name: a name leads straight to its id, but an id has no direct lookup here.
  std::map<std::string, std::int32_t> MessageNameMap;
};

}  // namespace talv_sdk::internal::secure_ipc
