#include "dci/common/deferred_call.h"

#include <exception>

#include "dci/common/logger.h"

namespace ulvor::dci {

void deferred_call::run() {
    if (!f_) {
        return;
    }
    auto f = std::move(f_);
    f_ = nullptr;
    try {
        f();
    } catch (const std::exception& e) {
        GlobalLogger::critical("~deferred_call: caught deferred function exception - fix in source code: {}", e.what());
    } catch (...) {
        GlobalLogger::critical("~deferred_call: caught deferred function exception - fix in source code: {}",
                               "unknown exception");
    }
}

}  // namespace ulvor::dci
