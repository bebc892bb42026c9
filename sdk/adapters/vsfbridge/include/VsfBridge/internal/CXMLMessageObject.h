#pragma once
// One VSF message: the fields a softphone or the adapter puts in it, parsed from and
// printed to the XML document that travels on the local TCP connection. A setter decides
// whether its field is written; getters ignore that. No lock: one thread uses an object
// at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talv_sdk::vsfbridge::internal {

struct StringMessageComponent {
  std::string name;
  std::string value;
  bool isSet = false;
};

struct IntegerMessageComponent {
  std::string name;
  std::int32_t value = 0;
  bool isSet = false;
};

class CXMLMessageObject {
 public:
  CXMLMessageObject();
  virtual ~CXMLMessageObject();
  CXMLMessageObject(const CXMLMessageObject&) = delete;
  CXMLMessageObject& operator=(const CXMLMessageObject&) = delete;

  // Fills the fields found in a received document; a text without a root changes nothing.
  void parseXml(const char* text);
  // What parseXml hands TinyXML for a received text: the text, then zeros enough that
  // TinyXML's step over a multi-byte character ends inside them.
  static std::string parseInput(const char* text);
  // Prints the set fields as a document into out; false, out untouched, without a name.
  bool buildXml(std::string& out);

  std::string getMessageName() const { return m_parsedName; }
  void setMessageName(const std::string& name) { m_messageName = name; }
  std::string getReqID() const;
  void setReqID(const std::string& text);
  std::string getSFID() const;
  void setSFID(const std::string& text);
  const std::string& getSFName() const { return m_sfName->value; }
  void setSFName(const std::string& text);
  const std::string& getSFBrandName() const { return m_sfBrandName->value; }
  void setSFBrandName(const std::string& text);
  const std::string& getSFVersion() const { return m_sfVersion->value; }
  void setSFVersion(const std::string& text);
  void setSFIconImage(const std::string& text);
  bool isRedialSupported() const { return m_redialSupport->value == "Yes"; }
  void setRedialSupport(const std::string& text);
  bool isOffHookSupported() const { return m_offHookSupport->value == "Yes"; }
  void setOffHookSupport(const std::string& text);
  bool isMuteSupported() const { return m_muteSupport->value == "Yes"; }
  void setMuteSupport(const std::string& text);
  std::string getCallID() const { return m_callId->value; }
  void setCallID(const std::string& text);
  std::string getConfID() const;
  void setConfID(const std::string& text);
  const std::string& getCallerName() const { return m_callerName->value; }
  void setCallerName(const std::string& text);
  void setIDForResponse(const std::string& text);
  std::int32_t getReturnCode() const { return m_returnCode->value; }
  void setReturnCode(std::int32_t code);
  void setHeadsetName(const std::string& text);
  void setHeadsetType(const std::string& text);
  std::string getHeadsetPath() const { return m_headsetPath->value; }
  void setHeadsetPath(const std::string& text);
  std::string getHSStatus() const;
  void setHSStatus(const std::string& text);
  std::string getSPAccount() const { return m_spAccount->value; }
  void setSPAccount(const std::string& text);
  std::string getVendorId() const { return m_vendorId->value; }
  void setVendorId(const std::string& text);
  std::string getProductId() const { return m_productId->value; }
  void setProductId(const std::string& text);
  std::string getProductName() const { return m_productName->value; }
  void setProductName(const std::string& text);
  std::string getProductVersion() const { return m_productVersion->value; }
  void setProductVersion(const std::string& text);
  std::string getFileVersion() const { return m_fileVersion->value; }
  void setFileVersion(const std::string& text);
  std::string getState() const { return m_state->value; }
  void setState(const std::string& text);
  bool getPresentingStatus() const { return m_presentingStatus->value == "1"; }
  void setPresentingStatus(const std::string& text);
  bool getDNDStatus() const { return m_dndStatus->value == "1"; }
  void setDNDStatus(const std::string& text);

  int getMessageType() const { return m_messageType; }
  void setMessageType(int type) { m_messageType = type; }

 private:
  // One field in the order it is written, whichever kind it is.
  struct WrittenField {
    std::shared_ptr<StringMessageComponent> text;
    std::shared_ptr<IntegerMessageComponent> integer;
  };

  std::string m_messageName;  // what buildXml names the root
  std::string m_parsedName;   // what parseXml found as the root
  std::shared_ptr<IntegerMessageComponent> m_reqId;
  std::shared_ptr<IntegerMessageComponent> m_sfId;
  std::shared_ptr<StringMessageComponent> m_sfName;
  std::shared_ptr<StringMessageComponent> m_sfBrandName;
  std::shared_ptr<StringMessageComponent> m_sfVersion;
  std::shared_ptr<StringMessageComponent> m_sfIconImage;
  std::shared_ptr<StringMessageComponent> m_redialSupport;
  std::shared_ptr<StringMessageComponent> m_offHookSupport;
  std::shared_ptr<StringMessageComponent> m_muteSupport;
  std::shared_ptr<StringMessageComponent> m_callId;
  std::shared_ptr<IntegerMessageComponent> m_confId;
  std::shared_ptr<StringMessageComponent> m_callerName;
  std::shared_ptr<IntegerMessageComponent> m_idForResponse;
  std::shared_ptr<IntegerMessageComponent> m_returnCode;
  std::shared_ptr<StringMessageComponent> m_headsetName;
  std::shared_ptr<StringMessageComponent> m_headsetType;
  std::shared_ptr<StringMessageComponent> m_headsetPath;
  std::shared_ptr<IntegerMessageComponent> m_hsStatus;
  std::shared_ptr<StringMessageComponent> m_spAccount;
  std::shared_ptr<StringMessageComponent> m_vendorId;
  std::shared_ptr<StringMessageComponent> m_productId;
  std::shared_ptr<StringMessageComponent> m_productName;
  std::shared_ptr<StringMessageComponent> m_productVersion;
  std::shared_ptr<StringMessageComponent> m_fileVersion;
  std::shared_ptr<StringMessageComponent> m_state;
  std::shared_ptr<StringMessageComponent> m_presentingStatus;
  std::shared_ptr<StringMessageComponent> m_dndStatus;
  std::vector<WrittenField> m_written;
  int m_messageType = 0;
};

}  // namespace talv_sdk::vsfbridge::internal
