/*
 * Gives HTTP failures and HTTP status codes two separate enums, and ties each to its printable
 * names through the library's enum_names mechanism. For each enum a constexpr array pairs the
 * enumerators with their texts, and a specialization of enum_names carries the type's own text and
 * declares the accessor for its lookup table. The enums live in ulvor::http_api, but the arrays
 * and specializations sit in ulvor::dci, beside those of the library's other enums. Nothing here
 * sends a request or maps a status code to a failure kind.
 */
#pragma once
// Failure kinds and status codes of the device library's HTTP requests.

#include <cstdint>

#include "dci/common/enum_names.h"

namespace ulvor::http_api {

// Failure kind of an HTTP request.
enum class error_e : std::int32_t {
    // Zero is a failure, and the enum has no success value. A value-initialized error_e therefore
    // reads as Failed, so success has to be expressed outside this type.
    Failed = 0,
    NoResponse = 1,
    UnexpectedResponse = 2,
    NoData = 3,
    JsonFailure = 4,
};

// HTTP status codes, each under its reason phrase.
enum class status_codes_e : std::int32_t {
    // The values are the numbers sent in an HTTP response, so a received number converts with a
    // plain static_cast. The fixed underlying type makes that cast well defined for unlisted codes
    // too: 299 becomes a valid status_codes_e that equals no enumerator. The hundreds digit gives
    // the class of a code, as in 404 / 100 == 4 for a client error.
    Continue = 100,
    SwitchingProtocols = 101,
    Processing = 102,
    EarlyHints = 103,
    // One of several 2xx codes. A comparison with OK alone turns down 201 or 204, which also
    // report success.
    OK = 200,
    Created = 201,
    Accepted = 202,
    NonAuthoritativeInformation = 203,
    NoContent = 204,
    ResetContent = 205,
    PartialContent = 206,
    MultiStatus = 207,
    AlreadyReported = 208,
    // The numbering has gaps, here from 208 to 226 and later from 305 to 307 or 431 to 451.
    // Counting up from one enumerator does not reliably reach the next.
    IMUsed = 226,
    MultipleChoices = 300,
    MovedPermanently = 301,
    Found = 302,
    SeeOther = 303,
    NotModified = 304,
    UseProxy = 305,
    TemporaryRedirect = 307,
    PermanentRedirect = 308,
    BadRequest = 400,
    Unauthorized = 401,
    PaymentRequired = 402,
    Forbidden = 403,
    NotFound = 404,
    MethodNotAllowed = 405,
    NotAcceptable = 406,
    ProxyAuthenticationRequired = 407,
    RequestTimeout = 408,
    Conflict = 409,
    Gone = 410,
    LengthRequired = 411,
    PreconditionFailed = 412,
    PayloadTooLarge = 413,
    URITooLong = 414,
    UnsupportedMediaType = 415,
    RangeNotSatisfiable = 416,
    ExpectationFailed = 417,
    ImATeapot = 418,
    MisdirectedRequest = 421,
    UnprocessableEntity = 422,
    Locked = 423,
    FailedDependency = 424,
    TooEarly = 425,
    UpgradeRequired = 426,
    PreconditionRequired = 428,
    TooManyRequests = 429,
    RequestHeaderFieldsTooLarge = 431,
    UnavailableForLegalReasons = 451,
    InternalServerError = 500,
    NotImplemented = 501,
    BadGateway = 502,
    ServiceUnavailable = 503,
    GatewayTimeout = 504,
    HTTPVersionNotSupported = 505,
    VariantAlsoNegotiates = 506,
    InsufficientStorage = 507,
    LoopDetected = 508,
    NotExtended = 510,
    NetworkAuthenticationRequired = 511,
};

}  // namespace ulvor::http_api

namespace ulvor::dci {

// The rows are kept by hand in the order of the enum. The compiler does not notice a missing one,
// so a new error_e value needs its row added here as well.
inline constexpr enum_name_entry<http_api::error_e> http_api_error_e_names[] = {
    {http_api::error_e::Failed, "Failed"},
    {http_api::error_e::NoResponse, "NoResponse"},
    {http_api::error_e::UnexpectedResponse, "UnexpectedResponse"},
    {http_api::error_e::NoData, "NoData"},
    {http_api::error_e::JsonFailure, "JsonFailure"},
};

// The specialization must be declared before any code uses enum_names for error_e, so code that
// wants the names has to include this header first.
template <>
struct enum_names<http_api::error_e> {
    // A hand-written literal with the full namespace, which does not follow a rename or move of
    // the enum.
    static constexpr std::string_view type_name = "enum ulvor::http_api::error_e";
    // Returns a reference to a const table, so callers share it and cannot change it.
    static const enum_name_table<http_api::error_e>& table();
};

// One row per status code, in ascending order. A row's position is not its code: index 4 holds OK,
// which is 200, so a name has to be found by matching the value. Codes outside the enum have no
// row.
inline constexpr enum_name_entry<http_api::status_codes_e> http_api_status_codes_e_names[] = {
    {http_api::status_codes_e::Continue, "Continue"},
    {http_api::status_codes_e::SwitchingProtocols, "SwitchingProtocols"},
    {http_api::status_codes_e::Processing, "Processing"},
    {http_api::status_codes_e::EarlyHints, "EarlyHints"},
    {http_api::status_codes_e::OK, "OK"},
    {http_api::status_codes_e::Created, "Created"},
    {http_api::status_codes_e::Accepted, "Accepted"},
    {http_api::status_codes_e::NonAuthoritativeInformation, "NonAuthoritativeInformation"},
    {http_api::status_codes_e::NoContent, "NoContent"},
    {http_api::status_codes_e::ResetContent, "ResetContent"},
    {http_api::status_codes_e::PartialContent, "PartialContent"},
    {http_api::status_codes_e::MultiStatus, "MultiStatus"},
    {http_api::status_codes_e::AlreadyReported, "AlreadyReported"},
    {http_api::status_codes_e::IMUsed, "IMUsed"},
    {http_api::status_codes_e::MultipleChoices, "MultipleChoices"},
    {http_api::status_codes_e::MovedPermanently, "MovedPermanently"},
    {http_api::status_codes_e::Found, "Found"},
    {http_api::status_codes_e::SeeOther, "SeeOther"},
    {http_api::status_codes_e::NotModified, "NotModified"},
    {http_api::status_codes_e::UseProxy, "UseProxy"},
    {http_api::status_codes_e::TemporaryRedirect, "TemporaryRedirect"},
    {http_api::status_codes_e::PermanentRedirect, "PermanentRedirect"},
    {http_api::status_codes_e::BadRequest, "BadRequest"},
    {http_api::status_codes_e::Unauthorized, "Unauthorized"},
    {http_api::status_codes_e::PaymentRequired, "PaymentRequired"},
    {http_api::status_codes_e::Forbidden, "Forbidden"},
    {http_api::status_codes_e::NotFound, "NotFound"},
    {http_api::status_codes_e::MethodNotAllowed, "MethodNotAllowed"},
    {http_api::status_codes_e::NotAcceptable, "NotAcceptable"},
    {http_api::status_codes_e::ProxyAuthenticationRequired, "ProxyAuthenticationRequired"},
    {http_api::status_codes_e::RequestTimeout, "RequestTimeout"},
    {http_api::status_codes_e::Conflict, "Conflict"},
    {http_api::status_codes_e::Gone, "Gone"},
    {http_api::status_codes_e::LengthRequired, "LengthRequired"},
    {http_api::status_codes_e::PreconditionFailed, "PreconditionFailed"},
    {http_api::status_codes_e::PayloadTooLarge, "PayloadTooLarge"},
    {http_api::status_codes_e::URITooLong, "URITooLong"},
    {http_api::status_codes_e::UnsupportedMediaType, "UnsupportedMediaType"},
    {http_api::status_codes_e::RangeNotSatisfiable, "RangeNotSatisfiable"},
    {http_api::status_codes_e::ExpectationFailed, "ExpectationFailed"},
    {http_api::status_codes_e::ImATeapot, "ImATeapot"},
    {http_api::status_codes_e::MisdirectedRequest, "MisdirectedRequest"},
    {http_api::status_codes_e::UnprocessableEntity, "UnprocessableEntity"},
    {http_api::status_codes_e::Locked, "Locked"},
    {http_api::status_codes_e::FailedDependency, "FailedDependency"},
    {http_api::status_codes_e::TooEarly, "TooEarly"},
    {http_api::status_codes_e::UpgradeRequired, "UpgradeRequired"},
    {http_api::status_codes_e::PreconditionRequired, "PreconditionRequired"},
    {http_api::status_codes_e::TooManyRequests, "TooManyRequests"},
    {http_api::status_codes_e::RequestHeaderFieldsTooLarge, "RequestHeaderFieldsTooLarge"},
    {http_api::status_codes_e::UnavailableForLegalReasons, "UnavailableForLegalReasons"},
    {http_api::status_codes_e::InternalServerError, "InternalServerError"},
    {http_api::status_codes_e::NotImplemented, "NotImplemented"},
    {http_api::status_codes_e::BadGateway, "BadGateway"},
    {http_api::status_codes_e::ServiceUnavailable, "ServiceUnavailable"},
    {http_api::status_codes_e::GatewayTimeout, "GatewayTimeout"},
    {http_api::status_codes_e::HTTPVersionNotSupported, "HTTPVersionNotSupported"},
    {http_api::status_codes_e::VariantAlsoNegotiates, "VariantAlsoNegotiates"},
    {http_api::status_codes_e::InsufficientStorage, "InsufficientStorage"},
    {http_api::status_codes_e::LoopDetected, "LoopDetected"},
    {http_api::status_codes_e::NotExtended, "NotExtended"},
    {http_api::status_codes_e::NetworkAuthenticationRequired, "NetworkAuthenticationRequired"},
};

// Kept apart from the error_e specialization, so the enum's type alone selects the right names
// even where numbers could be confused.
template <>
struct enum_names<http_api::status_codes_e> {
    // Names ulvor::http_api, where the enum is declared, and not the namespace around this
    // specialization.
    static constexpr std::string_view type_name = "enum ulvor::http_api::status_codes_e";
    static const enum_name_table<http_api::status_codes_e>& table();
};

}  // namespace ulvor::dci
