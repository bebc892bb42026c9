#pragma once
// A non-owning view of received or outgoing bytes, given by its first byte and its end.
// Copyable; the owner of the bytes keeps them alive while a view is in use.

#include <cstddef>
#include <cstdint>
#include <span>

namespace ulvor::dci {

class BufferView {
public:
    BufferView() = default;
    BufferView(const std::uint8_t* begin, const std::uint8_t* end) : begin_(begin), end_(end) {}
    BufferView(const std::uint8_t* data, std::size_t length) : begin_(data), end_(data ? data + length : data) {}

    // Throws dci_exception InvalidParameter for an index at or past the end.
    std::uint8_t operator[](std::size_t index) const;

    const std::uint8_t* data() const { return begin_; }
    const std::uint8_t* end() const { return end_; }
    std::size_t size() const { return begin_ ? static_cast<std::size_t>(end_ - begin_) : 0; }
    bool empty() const { return size() == 0; }
    std::span<const std::uint8_t> span() const { return {begin_, size()}; }

private:
    const std::uint8_t* begin_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

}  // namespace ulvor::dci
