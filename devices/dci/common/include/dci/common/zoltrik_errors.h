#pragma once
// Error codes of the Conexant command protocol.

#include <cstdint>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

enum class zoltrik_errors_e : std::uint16_t {
    InvalidStringDescriptor = 0xfbdb,
    CmdCodeUnsupported = 0xfbe2,
    CmdModeUnsupported = 0xfbe3,
    BadMagicNumber = 0xfbe4,
    ModuleAllocFailure = 0xfbe7,
    ModuleLibNotLoaded = 0xfbf1,
    ModuleTypeHasNoApi = 0xfbf6,
    BadAppId = 0xfbf9,
    NullPointer = 0xfbfa,
    NullStreamPointer = 0xfbfb,
    NullModulePointer = 0xfbfc,
    NullAppPointer = 0xfbfd,
    AlreadyExist = 0xfbfe,
    GenericFailure = 0xfbff,
    FirmwareIsNotSigned = 0xff2b,
    TaskNotRuning = 0xff2c,
    DigitalSignatureVerificationFailed = 0xff2d,
    SignTransferCorruption = 0xff2e,
    NotReady = 0xff2f,
    AlreadyActive = 0xff30,
    ImageCorruption = 0xff31,
    HeaderCorruption = 0xff32,
    VersionDowngrade = 0xff33,
    UsbIdNotMatch = 0xff34,
    CrcError = 0xff35,
    ReadFail = 0xff36,
    WriteFail = 0xff37,
    Fail = 0xff38,
    BrelvoNotBooted = 0xffba,
    I2cTimedOut = 0xffc2,
    ErrorAgain = 0xfff5,
    CommandFailed = 0xfffe,
    I2cReadError = 0xffff,
};

// The list that fills the name table, in its order.
inline constexpr enum_name_entry<zoltrik_errors_e> zoltrik_errors_e_names[] = {
    {zoltrik_errors_e::InvalidStringDescriptor, "InvalidStringDescriptor"},
    {zoltrik_errors_e::CmdCodeUnsupported, "CmdCodeUnsupported"},
    {zoltrik_errors_e::CmdModeUnsupported, "CmdModeUnsupported"},
    {zoltrik_errors_e::BadMagicNumber, "BadMagicNumber"},
    {zoltrik_errors_e::ModuleAllocFailure, "ModuleAllocFailure"},
    {zoltrik_errors_e::ModuleLibNotLoaded, "ModuleLibNotLoaded"},
    {zoltrik_errors_e::ModuleTypeHasNoApi, "ModuleTypeHasNoApi"},
    {zoltrik_errors_e::BadAppId, "BadAppId"},
    {zoltrik_errors_e::NullPointer, "NullPointer"},
    {zoltrik_errors_e::NullStreamPointer, "NullStreamPointer"},
    {zoltrik_errors_e::NullModulePointer, "NullModulePointer"},
    {zoltrik_errors_e::NullAppPointer, "NullAppPointer"},
    {zoltrik_errors_e::AlreadyExist, "AlreadyExist"},
    {zoltrik_errors_e::GenericFailure, "GenericFailure"},
    {zoltrik_errors_e::FirmwareIsNotSigned, "FirmwareIsNotSigned"},
    {zoltrik_errors_e::TaskNotRuning, "TaskNotRuning"},
    {zoltrik_errors_e::DigitalSignatureVerificationFailed, "DigitalSignatureVerificationFailed"},
    {zoltrik_errors_e::SignTransferCorruption, "SignTransferCorruption"},
    {zoltrik_errors_e::NotReady, "NotReady"},
    {zoltrik_errors_e::AlreadyActive, "AlreadyActive"},
    {zoltrik_errors_e::ImageCorruption, "ImageCorruption"},
    {zoltrik_errors_e::HeaderCorruption, "HeaderCorruption"},
    {zoltrik_errors_e::VersionDowngrade, "VersionDowngrade"},
    {zoltrik_errors_e::UsbIdNotMatch, "UsbIdNotMatch"},
    {zoltrik_errors_e::CrcError, "CrcError"},
    {zoltrik_errors_e::ReadFail, "ReadFail"},
    {zoltrik_errors_e::WriteFail, "WriteFail"},
    {zoltrik_errors_e::Fail, "Fail"},
    {zoltrik_errors_e::BrelvoNotBooted, "BrelvoNotBooted"},
    {zoltrik_errors_e::I2cTimedOut, "I2cTimedOut"},
    {zoltrik_errors_e::ErrorAgain, "ErrorAgain"},
    {zoltrik_errors_e::CommandFailed, "CommandFailed"},
    {zoltrik_errors_e::I2cReadError, "I2cReadError"},
};

template <>
struct enum_names<zoltrik_errors_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::zoltrik_errors_e";
    static const enum_name_table<zoltrik_errors_e>& table();
};

}  // namespace ulvor::dci
