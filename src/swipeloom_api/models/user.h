#pragma once

#include "swipeloom_api/models/base_model.h"

namespace swipeloom_api {

// A market account. The password never appears in the JSON form: the client only derives the
// secret that it sends at sign-in from it.
class User : public BaseModel {
public:
    User(QString email, QString password = QString(), bool blocked = false,
         std::optional<QString> id = std::nullopt,
         std::optional<QDateTime> createdAt = std::nullopt,
         std::optional<QDateTime> updatedAt = std::nullopt,
         nlohmann::json metadata = nlohmann::json::object());

    static User parse(const OrderedJson& json);
    // id, created_at, updated_at, metadata, email, blocked.
    OrderedJson toJson() const;

    const QString& email() const { return m_email; }
    const QString& password() const { return m_password; }
    bool blocked() const { return m_blocked; }

    // Base64 (44 characters) of HMAC-SHA256 over the password keyed with the deployment's
    // password-hashing key. Key and password are taken as their UTF-16 code units cut to the low
    // eight bits, which for ASCII text are its plain bytes.
    QString secret(const QString& passwordHashingKey) const;

    bool operator==(const User& other) const = default;
    std::size_t hash() const;

private:
    QString m_email;
    QString m_password;
    bool m_blocked;
};

inline std::size_t qHash(const User& record, std::size_t seed = 0) {
    return record.hash() ^ seed;
}

} // namespace swipeloom_api

template <>
struct std::hash<swipeloom_api::User> {
    std::size_t operator()(const swipeloom_api::User& record) const { return record.hash(); }
};
