#include "dci/common/buffer_view.h"

#include <fmt/format.h>

#include "dci/common/errors.h"

namespace ulvor::dci {

std::uint8_t BufferView::operator[](std::size_t index) const {
    if (index >= size()) {
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("BufferView::operator[]: Index {} is out of range, size is {}", index, size()));
    }
    return begin_[index];
}

}  // namespace ulvor::dci
