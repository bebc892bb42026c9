#pragma once
// The agent core is told of update offers through the configuration store's listener.
#include "platform/confstore/ICloudUpdateListener.h"
