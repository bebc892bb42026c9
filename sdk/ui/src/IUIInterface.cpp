/*
 * Defines the interface's default constructor, copy operations and destructor out of line, all
 * defaulted.
 */
#include "UiBridge/IUIInterface.h"

namespace talv_sdk::uibridge {

IUIInterface::IUIInterface() = default;
IUIInterface::IUIInterface(const IUIInterface&) = default;
IUIInterface& IUIInterface::operator=(const IUIInterface&) = default;
IUIInterface::~IUIInterface() = default;

}  // namespace talv_sdk::uibridge
