/*
 * Gives ISFEventListener its defaulted constructor, copy operations and destructor out of line, so
 * that users link to these definitions.
 */
#include "SoftphoneHub/ISFEventListener.h"

namespace talv_sdk::softphone_hub {

ISFEventListener::ISFEventListener() = default;
ISFEventListener::ISFEventListener(const ISFEventListener&) = default;
ISFEventListener& ISFEventListener::operator=(const ISFEventListener&) = default;
ISFEventListener::~ISFEventListener() = default;

}  // namespace talv_sdk::softphone_hub
