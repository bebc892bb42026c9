#pragma once
// A small inversion-of-control container: types are registered on a builder as one or
// more interfaces, with a single-instance or a new-object-per-resolution lifetime, and
// build() snapshots every registration made so far into a container. Constructors whose
// parameters are all std::shared_ptr<Interface> are autowired from the container.
//
// Builders are filled on one thread at start-up; a built container may be resolved from
// any thread. Single instances belong to the container that created them: two threads
// resolving one for the first time get one object. The latest registration of an
// interface wins.
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ulvor::ulvorlink::ioc {

// Raised when an interface has no registration, when no container is current, or when
// a single instance needs itself to be built.
class ResolutionException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Container;

namespace detail {

std::string typeName(const std::type_info& type);

using Creator = std::function<std::shared_ptr<void>(Container&)>;
using Upcast = std::shared_ptr<void> (*)(const std::shared_ptr<void>&);

struct Registration {
  Creator create;
  std::vector<std::pair<std::type_index, Upcast>> interfaces;
  std::pair<std::type_index, Upcast> self{typeid(void), nullptr};  // used when no interface is named
  bool singleInstance = false;
  std::string implementation;
};

// Converts to any std::shared_ptr<I> by resolving I: the argument of an autowired
// constructor.
struct AutowireArg {
  Container* container;
  template <class I>
  operator std::shared_ptr<I>() const;  // NOLINT(google-explicit-constructor)
};

template <class>
using AutowireArgFor = AutowireArg;

template <class T, std::size_t... Is>
constexpr bool constructibleWith(std::index_sequence<Is...>) {
  return std::is_constructible_v<T, AutowireArgFor<std::integral_constant<std::size_t, Is>>...>;
}

template <class T, std::size_t... Is>
std::shared_ptr<T> makeWith(Container& c, std::index_sequence<Is...>) {
  return std::make_shared<T>(AutowireArgFor<std::integral_constant<std::size_t, Is>>{&c}...);
}

inline constexpr std::size_t kMaxAutowiredArgs = 8;

template <class T, std::size_t N = 0>
std::shared_ptr<T> autowire(Container& c) {
  if constexpr (constructibleWith<T>(std::make_index_sequence<N>{})) {
    return makeWith<T>(c, std::make_index_sequence<N>{});
  } else {
    static_assert(N < kMaxAutowiredArgs,
                  "no constructor whose parameters are all std::shared_ptr<Interface>");
    return autowire<T, N + 1>(c);
  }
}

template <class T, class I>
std::shared_ptr<void> upcast(const std::shared_ptr<void>& p) {
  std::shared_ptr<I> asInterface = std::static_pointer_cast<T>(p);
  return asInterface;
}

}  // namespace detail

// Returned by the builder's register calls; adds interfaces and the lifetime.
template <class T>
class RegistrationBuilder {
 public:
  explicit RegistrationBuilder(std::shared_ptr<detail::Registration> reg) : reg_(std::move(reg)) {}

  template <class I>
  RegistrationBuilder& as() {
    static_assert(std::is_convertible_v<T*, I*>, "the type does not implement the interface");
    reg_->interfaces.emplace_back(std::type_index(typeid(I)), &detail::upcast<T, I>);
    return *this;
  }

  RegistrationBuilder& singleInstance() {
    reg_->singleInstance = true;
    return *this;
  }

 private:
  std::shared_ptr<detail::Registration> reg_;
};

class ContainerBuilder {
 public:
  // T is built by its autowired constructor.
  template <class T>
  RegistrationBuilder<T> registerType() {
    return add<T>([](Container& c) -> std::shared_ptr<void> { return detail::autowire<T>(c); },
                  false);
  }

  // T is built by the given function at each resolution (or once, with singleInstance).
  template <class T>
  RegistrationBuilder<T> registerInstanceFactory(std::function<std::shared_ptr<T>(Container&)> factory) {
    return add<T>([f = std::move(factory)](Container& c) -> std::shared_ptr<void> { return f(c); },
                  false);
  }

  // An object made elsewhere; always a single instance.
  template <class T>
  RegistrationBuilder<T> registerInstance(std::shared_ptr<T> instance) {
    return add<T>([i = std::move(instance)](Container&) -> std::shared_ptr<void> { return i; }, true);
  }

  // A container holding every registration made so far. Later registrations on this
  // builder don't change it.
  std::shared_ptr<Container> build();

 private:
  template <class T>
  RegistrationBuilder<T> add(detail::Creator create, bool single) {
    auto reg = std::make_shared<detail::Registration>();
    reg->create = std::move(create);
    reg->singleInstance = single;
    reg->implementation = detail::typeName(typeid(T));
    reg->self = {std::type_index(typeid(T)), &detail::upcast<T, T>};
    std::lock_guard lock(mutex_);
    registrations_.push_back(reg);
    return RegistrationBuilder<T>(reg);
  }

  std::mutex mutex_;
  std::vector<std::shared_ptr<detail::Registration>> registrations_;
};

class Container {
 public:
  template <class I>
  std::shared_ptr<I> resolve() {
    return std::static_pointer_cast<I>(resolveAs(std::type_index(typeid(I)), typeid(I)));
  }

  template <class I>
  bool isRegistered() const {
    return byInterface_.count(std::type_index(typeid(I))) != 0;
  }

  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;
  ~Container();

 private:
  friend class ContainerBuilder;
  Container() = default;

  struct Slot {
    detail::Registration reg;
    std::recursive_mutex mutex;
    std::shared_ptr<void> instance;
    std::thread::id building;  // the thread building the single instance, if any
  };
  struct Entry {
    Slot* slot;
    detail::Upcast upcast;
  };

  std::shared_ptr<void> resolveAs(std::type_index type, const std::type_info& info);

  std::vector<std::unique_ptr<Slot>> slots_;
  std::unordered_map<std::type_index, Entry> byInterface_;
};

template <class I>
detail::AutowireArg::operator std::shared_ptr<I>() const {
  return container->resolve<I>();
}

}  // namespace ulvor::ulvorlink::ioc
