/*
 * Defines the status codes as signed 32-bit integers, so that a sign test tells success from
 * failure. nt() turns an unsigned bit pattern into its signed value, and NT_SUCCESS and
 * USBD_SUCCESS read the sign back.
 */
#pragma once
// The NTSTATUS and USBD status values the dongle driver and its users speak, with
// the kernel's numbering (user mode and the bus see these exact numbers).
#include <cstdint>

namespace ulvor::platform::wdm {

using NTSTATUS = std::int32_t;
using USBD_STATUS = std::int32_t;

// Patterns from 0x80000000 up become negative with the same bits: 0xC0000001 gives -1073741823.
constexpr NTSTATUS nt(std::uint32_t v) { return static_cast<NTSTATUS>(v); }

constexpr NTSTATUS STATUS_SUCCESS = nt(0x00000000);
// Counts as success for NT_SUCCESS, since 0x103 is positive; to learn whether a request is still
// open, compare with this value itself.
constexpr NTSTATUS STATUS_PENDING = nt(0x00000103);
// The top bit is set, so NT_SUCCESS is false for a busy device.
constexpr NTSTATUS STATUS_DEVICE_BUSY = nt(0x80000011);
constexpr NTSTATUS STATUS_UNSUCCESSFUL = nt(0xC0000001);
constexpr NTSTATUS STATUS_INVALID_HANDLE = nt(0xC0000008);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = nt(0xC000000D);
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = nt(0xC000000E);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = nt(0xC0000010);
constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = nt(0xC0000016);
constexpr NTSTATUS STATUS_NO_MEMORY = nt(0xC0000017);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = nt(0xC0000023);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = nt(0xC0000034);
constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = nt(0xC0000035);
constexpr NTSTATUS STATUS_DATA_OVERRUN = nt(0xC000003C);
constexpr NTSTATUS STATUS_DELETE_PENDING = nt(0xC0000056);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = nt(0xC000009A);
constexpr NTSTATUS STATUS_DEVICE_DATA_ERROR = nt(0xC000009C);
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = nt(0xC000009D);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = nt(0xC00000BB);
constexpr NTSTATUS STATUS_CANCELLED = nt(0xC0000120);
constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = nt(0xC0000184);

// Both aliases name the same integer type, so the compiler does not catch a USBD value used as an
// NTSTATUS.
constexpr USBD_STATUS USBD_STATUS_SUCCESS = nt(0x00000000);
// Positive as well: USBD_SUCCESS is true while a transfer is still pending.
constexpr USBD_STATUS USBD_STATUS_PENDING = nt(0x40000000);
constexpr USBD_STATUS USBD_STATUS_STALL_PID = nt(0xC0000004);
constexpr USBD_STATUS USBD_STATUS_DEV_NOT_RESPONDING = nt(0xC0000005);
constexpr USBD_STATUS USBD_STATUS_CANCELED = nt(0xC0010000);

// Success and informational values have the top bit clear.
constexpr bool NT_SUCCESS(NTSTATUS s) { return s >= 0; }
constexpr bool USBD_SUCCESS(USBD_STATUS s) { return s >= 0; }

}  // namespace ulvor::platform::wdm
