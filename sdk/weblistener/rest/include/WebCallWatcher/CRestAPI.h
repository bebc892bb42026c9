#pragma once
// A node of a REST softphone's route tree: a route word, its children and four verb
// handlers. The tree is built whole by its owner and only read afterwards, so any number
// of requests may walk it at once. A node shares ownership of its children.
#include <memory>
#include <string>
#include <vector>

#include <Poco/JSON/Object.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/SharedPtr.h>

#include "WebCallWatcher/WCWDefs.h"

class CRestAPI {
 public:
  explicit CRestAPI(const std::string& word);
  virtual ~CRestAPI();
  CRestAPI(const CRestAPI&) = delete;
  CRestAPI& operator=(const CRestAPI&) = delete;

  // Appends the child unless that very object is already a child.
  void AddChildAPI(std::shared_ptr<CRestAPI> child);
  // Removes that object, keeping the others' order.
  void RemoveChildAPI(std::shared_ptr<CRestAPI> child);

  const std::string& GetRestAPI() const;
  std::string GetRestAPIL();
  int GetRestAPIValue() const;

  // Matches the path word by word against the children and, at its end, hands the
  // request to the verb handler of the request's method. Nothing is written for a path
  // no child takes or a method the node does not serve. The path is shortened in place.
  void HandleRequest(std::string& path, std::string& query, Poco::Net::HTTPServerRequest& request,
                     Poco::Net::HTTPServerResponse& response);

  // The most body bytes read; a larger body is refused unread (413). A softphone's
  // largest request (a call's details) is well under 4 KiB; the parsed JSON of a body
  // takes up to about 40 times its size, so this bounds one request's memory to a few MB.
  static constexpr std::int64_t kMaxBodyBytes = 64 * 1024;

 protected:
  // Defaults: nothing written, false.
  virtual bool HandlePOST(std::string& query, Poco::Net::HTTPServerRequest& request,
                          Poco::Net::HTTPServerResponse& response);
  virtual bool HandlePUT(std::string& query, Poco::Net::HTTPServerRequest& request,
                         Poco::Net::HTTPServerResponse& response);
  virtual bool HandleDELETE(std::string& query, Poco::Net::HTTPServerRequest& request,
                            Poco::Net::HTTPServerResponse& response);
  virtual bool HandleGET(std::string& query, Poco::Net::HTTPServerRequest& request,
                         Poco::Net::HTTPServerResponse& response);

  // 200: no body. Anything else: {"ErrorID":code,"ErrorString":text}. The text is the
  // reason phrase either way. Always true.
  bool SendResponse(Poco::Net::HTTPServerResponse& response, const Poco::Net::HTTPResponse::HTTPStatus status,
                    const WCW::WCWErrorCodes code, const std::string& errorText) const;

  // The request body as a JSON object, empty when there is none, it is above
  // kMaxBodyBytes, or neither parser takes it.
  static Poco::SharedPtr<Poco::JSON::Object> _GetRequestJsonData(Poco::Net::HTTPServerRequest& request);

 private:
  static int GetLoweStringValue(const std::string& word);
  void _CalculateRestAPIValue();

  std::string _strRestAPI;
  int _iRestAPIValue = -1;
  std::vector<std::shared_ptr<CRestAPI>> _vecChildAPIs;
};
