#pragma once
// What the two halves of the layer share.
#include "platform/com/com.h"
