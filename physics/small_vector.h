#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace spring {

/// A growable array that keeps its first N elements inside itself and moves to the heap only
/// beyond them: a force with few particles is one block of memory, not one per array.
/// Only for trivially copyable elements (pointers, index pairs), which are copied as bytes.
template <typename T, std::size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as bytes");
    static_assert(N > 0, "at least one element inside");

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;

    SmallVector() noexcept = default;
    SmallVector(const SmallVector& other) { assign(other); }
    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            size_ = 0;
            assign(other);
        }
        return *this;
    }
    ~SmallVector() {
        if (!isInline()) ::operator delete(heap_);
    }

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return isInline() ? inlineData() : heap_; }
    const T* data() const noexcept { return isInline() ? inlineData() : heap_; }

    T& operator[](std::size_t i) noexcept { return data()[i]; }
    const T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T& back() noexcept { return data()[size_ - 1]; }
    const T& back() const noexcept { return data()[size_ - 1]; }

    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + size_; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + size_; }

    void clear() noexcept { size_ = 0; }
    void push_back(const T& value) {
        if (size_ == capacity_) {
            const T copy = value;  // value may live in the storage that grow() frees
            grow(static_cast<std::size_t>(capacity_) * 2);
            heap_[size_++] = copy;
        } else {
            data()[size_++] = value;
        }
    }
    void reserve(std::size_t n) {
        if (n > capacity_) grow(n);
    }

private:
    // The heap is only ever larger than the inline storage, so the capacity tells which is used.
    bool isInline() const noexcept { return capacity_ == N; }
    T* inlineData() noexcept { return std::launder(reinterpret_cast<T*>(inline_)); }
    const T* inlineData() const noexcept { return std::launder(reinterpret_cast<const T*>(inline_)); }

    void grow(std::size_t n) {
        T* fresh = static_cast<T*>(::operator new(n * sizeof(T)));
        if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data(), size_ * sizeof(T));
        if (!isInline()) ::operator delete(heap_);
        heap_ = fresh;
        capacity_ = static_cast<std::uint32_t>(n);
    }
    void assign(const SmallVector& other) {
        reserve(other.size_);
        if (other.size_ != 0) std::memcpy(static_cast<void*>(data()), other.data(), other.size_ * sizeof(T));
        size_ = other.size_;
    }

    // Either the elements themselves or, beyond N, where they are: no pointer to the inside.
    union {
        alignas(T) unsigned char inline_[N * sizeof(T)];
        T* heap_;
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
};

}  // namespace spring
