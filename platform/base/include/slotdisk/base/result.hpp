#pragma once
// A value or an error: the shape every fallible call below the programs
// returns. fat::Result and dos::DosResult add how their errors read.

#include <type_traits>
#include <utility>
#include <variant>

namespace slotdisk::base {

template <class T, class E>
class [[nodiscard]] Expected {
public:
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

protected:
    // The error, or nullptr on success.
    const E* stored_error() const { return std::get_if<1>(&v_); }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    Expected(E error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }

protected:
    const E* stored_error() const { return ok_ ? nullptr : &error_; }

private:
    E error_{};
    bool ok_ = true;
};

}  // namespace slotdisk::base
