// The Node-API module the user interface's script host loads: seven functions over the
// directory, the proxy lookup, the log, the installer and the password pair. Function
// bodies, OnOK and OnError run on the script thread; Execute runs on the host's workers.
#include <napi.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dirlookup/installer.h"
#include "dirlookup/log.h"
#include "dirlookup/password.h"
#include "dirlookup/proxy_setup.h"
#include "dirlookup/user_details.h"

namespace ldapconnect {
namespace {

enum TaskKind : int { kUserDetails = 0, kGroupMembership = 1, kUserAndDomainNames = 2, kWebProxy = 3 };

IProxySetupInterface& processProxyResolver() {
  static CProxySetupImplFromAutoResolve resolver;
  return resolver;
}

class LdapAsyncWorker final : public Napi::AsyncWorker {
 public:
  LdapAsyncWorker(const Napi::Function& callback, std::string input, std::vector<std::string> groups, int kind)
      : Napi::AsyncWorker(Napi::Object::New(callback.Env()), callback, "generic", Napi::Object::New(callback.Env())),
        groups_(std::move(groups)),
        input_(std::move(input)),
        kind_(kind) {}
  ~LdapAsyncWorker() override = default;

  void Execute() override {
    switch (kind_) {
      case kUserDetails: {
        std::lock_guard lock(userDetailsMutex());
        success_ = processUserDetails().getUserDetails() == 0;
        break;
      }
      case kGroupMembership:
        groupResults_ = isUserInGroup(groups_);
        break;
      case kUserAndDomainNames: {
        std::lock_guard lock(userDetailsMutex());
        processUserDetails().updateUserAndDomainNames();
        break;
      }
      case kWebProxy:
        proxy_ = processProxyResolver().getProxySettings(input_);
        break;
      default:
        break;
    }
  }

  void OnOK() override {
    Napi::Env env = Env();
    std::vector<napi_value> args;
    if (kind_ == kUserDetails || kind_ == kUserAndDomainNames) {
      UserRecord record;
      {
        std::lock_guard lock(userDetailsMutex());
        if (UserDetails* details = existingUserDetails()) record = details->getUserRecord();
      }
      if (kind_ == kUserDetails) {
        Napi::Object details = Napi::Object::New(env);
        details.Set("FirstName", record.firstName);
        details.Set("LastName", record.lastName);
        details.Set("Email", record.email);
        details.Set("City", record.city);
        details.Set("Country", record.country);
        details.Set("Office", record.office);
        args = {Napi::Boolean::New(env, success_), details};
      }
      args.push_back(Napi::String::New(env, record.userName));
      args.push_back(Napi::String::New(env, record.domainName));
    } else if (kind_ == kGroupMembership) {
      Napi::Array results = Napi::Array::New(env, groupResults_.size());
      for (uint32_t i = 0; i < groupResults_.size(); ++i) results.Set(i, Napi::Number::New(env, groupResults_[i]));
      args = {results};
    } else {
      args = {Napi::String::New(env, proxy_)};
    }
    Callback().Call(Receiver().Value(), args);
  }

  void OnError(const Napi::Error&) override {
    writeLog("ldapconnect::LdapAsyncWorker::OnError", "Failed to execute ");
    Callback().Call(Receiver().Value(), {Napi::Boolean::New(Env(), false)});
  }

 private:
  std::vector<std::string> groups_;
  std::string input_;
  int kind_;
  bool success_ = false;
  std::vector<int> groupResults_;
  std::string proxy_;
};

// A callback that is not a function is refused at the call, named by its position.
Napi::Function callbackAt(const Napi::CallbackInfo& info, size_t index) {
  if (info.Length() <= index || !info[index].IsFunction()) {
    throw Napi::TypeError::New(info.Env(), "arg" + std::to_string(index + 1) + "::Function");
  }
  return info[index].As<Napi::Function>();
}

Napi::Value queue(const Napi::CallbackInfo& info, const Napi::Function& callback, std::string input,
                  std::vector<std::string> groups, int kind) {
  (new LdapAsyncWorker(callback, std::move(input), std::move(groups), kind))->Queue();
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value collectUserDetails(const Napi::CallbackInfo& info) {
  return queue(info, callbackAt(info, 0), {}, {}, kUserDetails);
}

Napi::Value isUserInGroupFn(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsArray()) throw Napi::TypeError::New(info.Env(), "arg1::Array");
  const Napi::Array list = info[0].As<Napi::Array>();
  const Napi::Function callback = callbackAt(info, 1);
  std::vector<std::string> groups;
  groups.reserve(list.Length());
  for (uint32_t i = 0; i < list.Length(); ++i) groups.push_back(list.Get(i).ToString().Utf8Value());
  return queue(info, callback, {}, std::move(groups), kGroupMembership);
}

Napi::Value getUserAndDomainNames(const Napi::CallbackInfo& info) {
  return queue(info, callbackAt(info, 0), {}, {}, kUserAndDomainNames);
}

Napi::Value getWebProxy(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsString()) throw Napi::TypeError::New(info.Env(), "arg1::String");
  const Napi::Function callback = callbackAt(info, 1);
  return queue(info, callback, info[0].As<Napi::String>().Utf8Value(), {}, kWebProxy);
}

Napi::Value setBrandNameFn(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsString()) throw Napi::TypeError::New(info.Env(), "arg1::String");
  setBrandName(info[0].As<Napi::String>().Utf8Value());
  return Napi::Boolean::New(info.Env(), true);
}

Napi::Value runInstallerFn(const Napi::CallbackInfo& info) {
  if (info.Length() < 1 || !info[0].IsString()) {
    throw Napi::TypeError::New(info.Env(), "Expected first argument: String (path to .pkg)");
  }
  const std::string path = info[0].As<Napi::String>().Utf8Value();
  const std::string name = info[1].ToString().Utf8Value();
  return Napi::Boolean::New(info.Env(), runInstaller(path, name) == 0);
}

Napi::Value getPasswordDetailsFn(const Napi::CallbackInfo& info) {
  const PasswordDetails details = getPasswordDetails();
  Napi::Object out = Napi::Object::New(info.Env());
  out.Set("Password", details.password);
  out.Set("Salt", details.salt);
  return out;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("collectUserDetails", Napi::Function::New(env, collectUserDetails, "collectUserDetails"));
  exports.Set("isUserInGroup", Napi::Function::New(env, isUserInGroupFn, "isUserInGroup"));
  exports.Set("getUserAndDomainNames", Napi::Function::New(env, getUserAndDomainNames, "getUserAndDomainNames"));
  exports.Set("getWebProxy", Napi::Function::New(env, getWebProxy, "getWebProxy"));
  exports.Set("setBrandName", Napi::Function::New(env, setBrandNameFn, "setBrandName"));
  exports.Set("runInstaller", Napi::Function::New(env, runInstallerFn, "runInstaller"));
  exports.Set("getPasswordDetails", Napi::Function::New(env, getPasswordDetailsFn, "getPasswordDetails"));
  return exports;
}

}  // namespace
}  // namespace ldapconnect

namespace {
Napi::Object RegisterModule(Napi::Env env, Napi::Object exports) { return ldapconnect::Init(env, exports); }
}  // namespace

NODE_API_MODULE(dirlookup_addon, RegisterModule)
