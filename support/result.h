#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace yarvo {

// The failure half of a Result; written `return Err{"text"};`.
template <class E = std::string>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;
Err(const char*)->Err<std::string>;

// A value or an error, for operations whose failure is an answer and not an
// exception (command bodies, readers, the keyring, the network).
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class F>
  Result(Err<F> err) : data_(std::in_place_index<1>, E(std::move(err.error))) {}
  // A result whose value converts to this one's class type (a Result<Json>
  // where a wider answer type is expected); an error passes as it is.
  template <class U, class = std::enable_if_t<std::is_class_v<T> && !std::is_same_v<U, T> &&
                                              std::is_convertible_v<U&&, T>>>
  Result(Result<U, E> other)
      : data_(other.ok() ? std::variant<T, E>(std::in_place_index<0>, T(std::move(other).value()))
                         : std::variant<T, E>(std::in_place_index<1>, std::move(other).error())) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(data_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const& {
    assert(!ok());
    return std::get<1>(data_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(data_));
  }

 private:
  std::variant<T, E> data_;
};

// Result of an operation that has nothing to give back on success.
struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

}  // namespace yarvo

// The value of `expr` (a Result), or a return of its error from the enclosing
// function, which must return a Result with the same error type:
//   std::string text = YARVO_TRY(read_text(path));
// A GNU statement expression, so that the early return needs no block of its
// own at every call.
#define YARVO_TRY(expr)                                                                \
  ({                                                                                   \
    auto yarvo_try_result_ = (expr);                                                   \
    if (!yarvo_try_result_) return ::yarvo::Err{std::move(yarvo_try_result_).error()}; \
    std::move(yarvo_try_result_).value();                                              \
  })
