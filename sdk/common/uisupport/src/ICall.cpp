/*
 * Defines the abstract call interface's defaulted constructors, copy assignment and destructor.
 */
#include "UiSupport/ICall.h"

namespace PelNarCall {

ICall::ICall() = default;
ICall::ICall(const ICall&) = default;
ICall& ICall::operator=(const ICall&) = default;
ICall::~ICall() = default;

}  // namespace PelNarCall
