/*
 * Defines the copy, move, default construction and destruction of UICCSettingsDetails out of line,
 * all defaulted, so a copy or move goes member by member.
 */
#include "UiBridge/UICCSettingsDetails.h"

namespace talv_sdk::uibridge {

UICCSettingsDetails::UICCSettingsDetails() = default;
UICCSettingsDetails::UICCSettingsDetails(const UICCSettingsDetails&) = default;
UICCSettingsDetails::UICCSettingsDetails(UICCSettingsDetails&&) noexcept = default;
UICCSettingsDetails& UICCSettingsDetails::operator=(const UICCSettingsDetails&) = default;
UICCSettingsDetails& UICCSettingsDetails::operator=(UICCSettingsDetails&&) noexcept = default;
UICCSettingsDetails::~UICCSettingsDetails() = default;

}  // namespace talv_sdk::uibridge
