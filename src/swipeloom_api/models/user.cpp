/*
 * Reads an account from JSON, writes it back and derives the sign-in secret from its password.
 * parse() leaves the password empty and toJson() does not write it, so secret() needs a User
 * constructed with the password.
 */
#include "swipeloom_api/models/user.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>

namespace swipeloom_api {

namespace {

// Gives one byte for each UTF-16 unit: é (U+00E9) becomes the single byte E9, where UTF-8 would
// give two. Another encoding would change the secret for such text.
QByteArray lowBytes(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar unit : text) {
        bytes.append(static_cast<char>(unit.unicode() & 0xFF));
    }
    return bytes;
}

} // namespace

User::User(QString email, QString password, bool blocked, std::optional<QString> id,
           std::optional<QDateTime> createdAt, std::optional<QDateTime> updatedAt,
           nlohmann::json metadata)
    : BaseModel(std::move(id), std::move(createdAt), std::move(updatedAt), std::move(metadata))
    , m_email(std::move(email))
    , m_password(std::move(password))
    , m_blocked(blocked) {}

User User::parse(const OrderedJson& json) {
    const RecordReader reader(json, "User");
    QString email = reader.requiredText("email");
    bool blocked = false;
    // Absent or null means not blocked; any other value that is not a boolean, such as 1 or
    // "true", is an error.
    if (const OrderedJson* value = reader.find("blocked")) {
        if (!value->is_boolean()) {
            reader.fail("blocked", "a boolean");
        }
        blocked = value->get<bool>();
    }
    const BaseModel base = BaseModel::read(reader);
    return User(std::move(email), QString(), blocked, base.id(), base.createdAt(), base.updatedAt(),
                base.metadata());
}

OrderedJson User::toJson() const {
    OrderedJson json = OrderedJson::object();
    writeTo(json);
    json["email"] = jsonText(m_email);
    json["blocked"] = m_blocked;
    return json;
}

QString User::secret(const QString& passwordHashingKey) const {
    // The message comes first and the key second; swapping them gives a different secret.
    const QByteArray mac = QMessageAuthenticationCode::hash(
        lowBytes(m_password), lowBytes(passwordHashingKey), QCryptographicHash::Sha256);
    return QString::fromLatin1(mac.toBase64());
}

std::size_t User::hash() const {
    // Includes the password because the defaulted operator== compares it as well.
    return qHashMulti(hashBase(0), m_email, m_password, m_blocked);
}

} // namespace swipeloom_api
