#pragma once
// System functions that are not present everywhere, looked up at run time: LibraryHandle
// keeps one loaded shared library (freed with its last reference), DynamicLinkFunction
// one function found in it, or a null address when the library or the function is missing.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace ulvor::dci {

class LibraryHandle {
public:
    // A library that cannot be loaded logs one error line and leaves the handle null.
    explicit LibraryHandle(const std::string& file_name);
    ~LibraryHandle();
    LibraryHandle(const LibraryHandle&) = delete;
    LibraryHandle& operator=(const LibraryHandle&) = delete;

    void* handle() const { return handle_; }
    // The address of a symbol, null when the library or the symbol is missing; not logged.
    void* symbol(const std::string& name) const;

private:
    void* handle_ = nullptr;
};

// Selects the lookup of a function's ANSI form: the name with "A" appended.
struct ansi_name_t {};
inline constexpr ansi_name_t ansi_name{};

template <typename Signature>
class DynamicLinkFunction;

template <typename R, typename... Args>
class DynamicLinkFunction<R(Args...)> {
public:
    using pointer_t = R (*)(Args...);

    DynamicLinkFunction(const std::string& library, const std::string& function)
        : library_(std::make_shared<LibraryHandle>(library)),
          address_(reinterpret_cast<pointer_t>(library_->symbol(function))) {}
    DynamicLinkFunction(const std::string& library, const std::string& function, ansi_name_t)
        : DynamicLinkFunction(library, function + "A") {}

    explicit operator bool() const { return address_ != nullptr; }
    pointer_t address() const { return address_; }
    // Only when found.
    R operator()(Args... args) const { return address_(std::forward<Args>(args)...); }
    const std::shared_ptr<LibraryHandle>& library() const { return library_; }

private:
    std::shared_ptr<LibraryHandle> library_;
    pointer_t address_;
};

}  // namespace ulvor::dci
