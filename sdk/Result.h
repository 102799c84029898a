#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zel {

// The error side of a Result: a message text for logs and toasts.
struct Failure {
    QString message;
};

// The outcome of an asynchronous operation: a value or a failure. Implicitly
// made from either, so a completion can be called as done(value) or
// done(Failure{"..."}).
template <class T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure)
        : m_state(std::in_place_index<1>, std::move(failure)) {}

    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(QString message) { return Result(Failure{std::move(message)}); }

    bool isOk() const { return m_state.index() == 0; }
    explicit operator bool() const { return isOk(); }

    // Only on success.
    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    T& operator*() & { return value(); }
    const T* operator->() const { return &value(); }
    T* operator->() { return &value(); }

    T valueOr(T fallback) const& { return isOk() ? value() : std::move(fallback); }
    // Empty on success.
    QString error() const { return isOk() ? QString() : std::get<1>(m_state).message; }

    // The value passed through f; a failure is passed on unchanged.
    template <class F>
    auto map(F&& f) const& -> Result<std::invoke_result_t<F, const T&>> {
        if (!isOk()) {
            return Failure{error()};
        }
        return std::invoke(std::forward<F>(f), value());
    }

private:
    std::variant<T, Failure> m_state;
};

// A completion with no value: success or a failure.
template <>
class [[nodiscard]] Result<void> {
public:
    using value_type = void;

    Result() = default;
    Result(Failure failure)
        : m_failed(true)
        , m_error(std::move(failure.message)) {}

    static Result success() { return Result(); }
    static Result failure(QString message) { return Result(Failure{std::move(message)}); }

    bool isOk() const { return !m_failed; }
    explicit operator bool() const { return isOk(); }
    QString error() const { return m_error; }

private:
    bool m_failed = false;
    QString m_error;
};

// How asynchronous results come back: called once, later or at once, on the
// core's event thread.
template <class T>
using Completion = std::function<void(Result<T>)>;

// Calls done when it is set; completions are optional for callers that only
// want the side effects.
template <class T>
void complete(const Completion<T>& done, Result<T> result) {
    if (done) {
        done(std::move(result));
    }
}

// A completion that runs f only while owner lives, so a result arriving after
// its receiver is gone is dropped instead of touching freed memory.
template <class T, class Owner, class F>
Completion<T> guarded(Owner* owner, F&& f) {
    return [guard = QPointer<Owner>(owner), f = std::forward<F>(f)](Result<T> result) mutable {
        if (guard) {
            f(std::move(result));
        }
    };
}

} // namespace zel
