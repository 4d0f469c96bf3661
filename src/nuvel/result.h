// Result<T>: the value-or-error return type used across the framework.
//
// Errors are values: every operation that can fail returns a Result, and
// nothing is thrown across the event loop or a command boundary. The error
// type defaults to nuvel::Error (the framework's error kinds, error.h).
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "nuvel/error.h"

namespace nuvel {

class Error;  // error.h, included below

// Carries an error into a Result: `return err(Error::window_not_found());`
template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> err(E&& e) {
  return {std::forward<E>(e)};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Unexpected<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Unexpected<F> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<std::monostate, E> v_;
};

using Status = Result<void>;

}  // namespace nuvel

// Evaluates an expression yielding a Result and returns its error from the
// enclosing function when it failed.
#define NUVEL_TRY(expr)                                           \
  do {                                                            \
    auto&& nuvel_try_result_ = (expr);                            \
    if (!nuvel_try_result_.ok())                                  \
      return ::nuvel::err(std::move(nuvel_try_result_).error());  \
  } while (0)
