#include "CoreUtil/IocContainer.h"

#include <cxxabi.h>

#include <cstdlib>

namespace ulvor::ulvorlink::ioc {

namespace detail {

std::string typeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return (status == 0 && name) ? std::string(name.get()) : std::string(type.name());
}

}  // namespace detail

std::shared_ptr<Container> ContainerBuilder::build() {
  std::lock_guard lock(mutex_);
  std::shared_ptr<Container> container(new Container());
  for (const auto& reg : registrations_) {
    auto slot = std::make_unique<Container::Slot>();
    slot->reg = *reg;
    if (slot->reg.interfaces.empty()) slot->reg.interfaces.push_back(slot->reg.self);
    for (const auto& [type, upcast] : slot->reg.interfaces) {
      container->byInterface_.insert_or_assign(type, Container::Entry{slot.get(), upcast});
    }
    container->slots_.push_back(std::move(slot));
  }
  return container;
}

Container::~Container() {
  // Single instances go in the reverse order of their registration.
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) (*it)->instance.reset();
}

std::shared_ptr<void> Container::resolveAs(std::type_index type, const std::type_info& info) {
  const auto found = byInterface_.find(type);
  if (found == byInterface_.end()) {
    throw ResolutionException("no registration for " + detail::typeName(info));
  }
  Slot& slot = *found->second.slot;
  if (!slot.reg.singleInstance) return found->second.upcast(slot.reg.create(*this));

  std::lock_guard lock(slot.mutex);
  if (!slot.instance) {
    if (slot.building == std::this_thread::get_id()) {
      throw ResolutionException("circular dependency while building " + slot.reg.implementation);
    }
    slot.building = std::this_thread::get_id();
    try {
      slot.instance = slot.reg.create(*this);
    } catch (...) {
      slot.building = {};
      throw;
    }
    slot.building = {};
  }
  return found->second.upcast(slot.instance);
}

}  // namespace ulvor::ulvorlink::ioc
