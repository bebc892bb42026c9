#pragma once
// The device library's exceptions and the mapping of operating-system errors onto result
// codes. Inside the library failures are dci_exception (a result code and a text) and
// dci_system_error (an OS error and a text); across its interfaces they are result_e.

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>

#include "dci/common/result.h"

namespace ulvor::dci {

class dci_exception : public std::exception {
public:
    // The message is kept as valid UTF-8; bytes that are not are replaced, never refused,
    // so building the exception cannot fail.
    dci_exception(result_e code, std::string message);
    ~dci_exception() override = default;

    const char* what() const noexcept override { return utf8_message_.c_str(); }
    result_e code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }

private:
    result_e code_;
    std::string message_;
    std::string utf8_message_;
};

class dci_system_error : public dci_exception {
public:
    // Code: the OS error mapped onto a result; message:
    // "dci_system_error exception: '<text>', OS error message: '<error's log form>'".
    dci_system_error(std::error_code error, const std::string& text);
};

// Windows system error codes the device protocols and stored logs speak of.
result_e map_os_error(std::uint32_t code);

// errno values, each mapped to the result of its Windows twin (a removed device, a time-out,
// a cancel, a pending operation...). An unknown value gives IoError with a critical line.
result_e map_errno(int value);

// Errors of the system and generic categories map as errno values, others as Windows codes.
result_e map_error_code(std::error_code error);

// The calling thread's last OS error (errno) in the system category.
std::error_code last_error();

}  // namespace ulvor::dci
