/*
 * Declares an immutable value record around the token, with equality and hashing based on that
 * text alone, so that it can serve as a key in both Qt and standard containers.
 */
#pragma once

#include "swipeloom_api/models/record_json.h"

namespace swipeloom_api {

// The answer to a successful sign-in: the access token to keep.
class LoginSuccess {
public:
    explicit LoginSuccess(QString token);

    static LoginSuccess parse(const OrderedJson& json);
    OrderedJson toJson() const;

    const QString& token() const { return m_token; }

    bool operator==(const LoginSuccess& other) const = default;
    std::size_t hash() const { return qHash(m_token); }

private:
    QString m_token;
};

// Found by argument-dependent lookup when a Qt hash container needs it.
inline std::size_t qHash(const LoginSuccess& record, std::size_t seed = 0) {
    return record.hash() ^ seed;
}

} // namespace swipeloom_api

template <>
struct std::hash<swipeloom_api::LoginSuccess> {
    std::size_t operator()(const swipeloom_api::LoginSuccess& record) const {
        return record.hash();
    }
};
