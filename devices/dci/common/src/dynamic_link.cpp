#include "dci/common/dynamic_link.h"

#include <dlfcn.h>

#include "dci/common/logger.h"

namespace ulvor::dci {

LibraryHandle::LibraryHandle(const std::string& file_name) : handle_(dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        GlobalLogger::error("LibraryHandle:Unable to load library: '{}': {}", file_name,
                            reason ? reason : "unknown error");
    }
}

LibraryHandle::~LibraryHandle() {
    if (handle_ != nullptr && dlclose(handle_) != 0) {
        const char* reason = dlerror();
        GlobalLogger::error("LibraryHandle:Unable to free library: {}", reason ? reason : "unknown error");
    }
}

void* LibraryHandle::symbol(const std::string& name) const {
    return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}

}  // namespace ulvor::dci
