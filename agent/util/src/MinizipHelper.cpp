#include "CoreUtil/MinizipHelper.h"

namespace ulvor::ulvorlink {
int MinizipHelper::zipAdd(const char*, const char*, const char*) { return -1; }
bool MinizipHelper::extractZip(const char*, const char*) { return false; }
bool MinizipHelper::doExtractZip(const char*, const char*, ZipContents&) { return false; }
}  // namespace ulvor::ulvorlink
