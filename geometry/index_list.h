#pragma once
// A short list of 32-bit indices that keeps up to eight entries inside itself and moves to
// the heap only beyond. A mesh vertex holds two (the edges and the faces that meet there,
// about six each): as vectors they cost two heap blocks per vertex on every topology build
// and every copy of a mesh. The interface is the part of std::vector the mesh code uses.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qv {

class IndexList {
public:
    using value_type = std::int32_t;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::int32_t&;
    using const_reference = const std::int32_t&;
    using pointer = std::int32_t*;
    using const_pointer = const std::int32_t*;
    using iterator = std::int32_t*;
    using const_iterator = const std::int32_t*;

    static constexpr std::uint32_t kInline = 8;

    // The inline room is always written, so that it can be copied whole: a fixed-size copy
    // is a few moves, one of a varying size a library call.
    IndexList() noexcept : inline_{} {}
    IndexList(std::initializer_list<std::int32_t> items) : inline_{} { assign(items.begin(), items.size()); }
    IndexList(const IndexList& other) : inline_{} {
        if (other.onHeap()) {
            assign(other.data(), other.size());
        } else {
            std::memcpy(inline_, other.inline_, sizeof inline_);
            size_ = other.size_;
        }
    }
    IndexList(IndexList&& other) noexcept { take(other); }
    IndexList& operator=(const IndexList& other) {
        if (this != &other) assign(other.data(), other.size());
        return *this;
    }
    IndexList& operator=(IndexList&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    IndexList& operator=(std::initializer_list<std::int32_t> items) {
        assign(items.begin(), items.size());
        return *this;
    }
    ~IndexList() { release(); }

    std::int32_t* data() noexcept { return onHeap() ? heap_ : inline_; }
    const std::int32_t* data() const noexcept { return onHeap() ? heap_ : inline_; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size_; }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size_; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    size_type size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    size_type capacity() const noexcept { return capacity_; }

    std::int32_t& operator[](size_type i) noexcept { return data()[i]; }
    const std::int32_t& operator[](size_type i) const noexcept { return data()[i]; }
    std::int32_t& front() noexcept { return data()[0]; }
    const std::int32_t& front() const noexcept { return data()[0]; }
    std::int32_t& back() noexcept { return data()[size_ - 1]; }
    const std::int32_t& back() const noexcept { return data()[size_ - 1]; }

    void push_back(std::int32_t value) {
        if (size_ == capacity_) grow(static_cast<size_type>(size_) + 1, true);
        data()[size_++] = value;
    }
    // Keeps the storage, as std::vector does.
    void clear() noexcept { size_ = 0; }
    void reserve(size_type count) {
        if (count > capacity_) grow(count, true);
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        std::int32_t* const d = data();
        const auto from = static_cast<size_type>(first - d);
        const auto to = static_cast<size_type>(last - d);
        std::copy(d + to, d + size_, d + from);
        size_ -= static_cast<std::uint32_t>(to - from);
        return d + from;
    }

    friend bool operator==(const IndexList& a, const IndexList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const IndexList& a, const std::vector<std::int32_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bool onHeap() const noexcept { return capacity_ > kInline; }

    // Room for count entries; the entries held are kept when keep is set.
    void grow(size_type count, bool keep) {
        const size_type wanted = std::max<size_type>(count, 2 * static_cast<size_type>(capacity_));
        auto* block = new std::int32_t[wanted];
        if (keep && size_ > 0) std::memcpy(block, data(), size_ * sizeof(std::int32_t));
        release();
        heap_ = block;
        capacity_ = static_cast<std::uint32_t>(wanted);
    }
    void assign(const std::int32_t* items, size_type count) {
        if (count > capacity_) {
            size_ = 0;
            grow(count, false);
        }
        if (count > 0) std::memmove(data(), items, count * sizeof(std::int32_t));
        size_ = static_cast<std::uint32_t>(count);
    }
    void release() noexcept {
        if (onHeap()) delete[] heap_;
        capacity_ = kInline;
    }
    // Takes other's entries and leaves it empty (inline).
    void take(IndexList& other) noexcept {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.onHeap()) {
            heap_ = other.heap_;
            other.capacity_ = kInline;
        } else {
            std::memcpy(inline_, other.inline_, sizeof inline_);
        }
        other.size_ = 0;
    }

    union {
        std::int32_t inline_[kInline];
        std::int32_t* heap_;
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = kInline;
};

// Removes every entry equal to value (or for which pred holds), keeping the order of the
// rest, as std::erase and std::erase_if do for a vector. Returns how many went.
inline std::size_t erase(IndexList& list, std::int32_t value) {
    const auto from = std::remove(list.begin(), list.end(), value);
    const auto removed = static_cast<std::size_t>(list.end() - from);
    list.erase(from, list.end());
    return removed;
}

template <typename Pred>
std::size_t erase_if(IndexList& list, Pred pred) {
    const auto from = std::remove_if(list.begin(), list.end(), pred);
    const auto removed = static_cast<std::size_t>(list.end() - from);
    list.erase(from, list.end());
    return removed;
}

}  // namespace qv
