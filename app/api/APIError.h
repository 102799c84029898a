#pragma once

#include "sdk/Result.h"
#include <QString>
#include <functional>
#include <optional>

namespace zel {

// A failed business request: msg for the user, the HTTP status when there
// was a reply, and the underlying failure for logs.
struct APIError {
    QString msg;
    std::optional<int> status;
    QString error;
};

// The core's Result with the business error kept beside it: an APIResult is
// a Result (its failure text is msg), so it can be handed on to any core
// completion as it is.
template <class T>
class APIResult : public Result<T> {
public:
    APIResult(T value)
        : Result<T>(std::move(value)) {}
    APIResult(APIError error)
        : Result<T>(Failure{error.msg})
        , m_failed(true)
        , m_error(std::move(error)) {}

    // Set exactly when the call failed.
    const APIError* apiError() const { return m_failed ? &m_error : nullptr; }
    std::optional<int> status() const { return m_failed ? m_error.status : std::nullopt; }

private:
    bool m_failed = false;
    APIError m_error;
};

template <>
class APIResult<void> : public Result<void> {
public:
    APIResult() = default;
    APIResult(APIError error)
        : Result<void>(Failure{error.msg})
        , m_failed(true)
        , m_error(std::move(error)) {}

    const APIError* apiError() const { return m_failed ? &m_error : nullptr; }
    std::optional<int> status() const { return m_failed ? m_error.status : std::nullopt; }

private:
    bool m_failed = false;
    APIError m_error;
};

template <class T>
using APICompletion = std::function<void(APIResult<T>)>;

template <class T>
void complete(const APICompletion<T>& done, APIResult<T> result) {
    if (done) {
        done(std::move(result));
    }
}

// The failure of a result as an error value (msg only when it came from the
// core rather than from a reply).
template <class R>
APIError apiErrorOf(const R& result) {
    if constexpr (requires { result.apiError(); }) {
        if (result.apiError()) {
            return *result.apiError();
        }
    }
    return APIError{result.error(), std::nullopt, result.error()};
}

} // namespace zel
