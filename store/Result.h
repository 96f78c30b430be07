#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

// An error carried as a value: the text the caller shows after its own prefix.
struct Error {
    std::string message;
};

// A value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_data(std::move(value)) {}      // NOLINT: implicit by design
    Result(Error error) : m_data(std::move(error)) {}  // NOLINT

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(m_data); }
    const T &value() const & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() { return value(); }

    // The error text; empty on success, so that asking a success for its error is harmless.
    const std::string &error() const {
        static const std::string none;
        const Error *err = std::get_if<1>(&m_data);
        return err ? err->message : none;
    }

private:
    std::variant<T, Error> m_data;
};

// Success or an error, for operations with nothing to return.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : m_error(std::move(error.message)) {}  // NOLINT: implicit by design
    static Status success() { return {}; }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    // The error text; empty on success.
    const std::string &error() const {
        static const std::string none;
        return m_error ? *m_error : none;
    }

private:
    std::optional<std::string> m_error;
};

}  // namespace corvane
