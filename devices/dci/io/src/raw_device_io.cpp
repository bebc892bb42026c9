#include "dci/io/raw_device_io.h"

namespace ulvor::dci {

std::string_view io_kind_name(io_kind_e kind) {
    switch (kind) {
        case io_kind_e::Read: return "read";
        case io_kind_e::Write: return "write";
        case io_kind_e::Ioctl: return "ioctl";
    }
    return "???";
}

}  // namespace ulvor::dci
