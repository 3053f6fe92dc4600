/*
 * Reads and writes the one-field sign-in record; a missing, null or non-string token makes parse
 * throw, so a parsed record holds a token string.
 */
#include "swipeloom_api/models/login_success.h"

namespace swipeloom_api {

LoginSuccess::LoginSuccess(QString token)
    : m_token(std::move(token)) {}

LoginSuccess LoginSuccess::parse(const OrderedJson& json) {
    const RecordReader reader(json, "LoginSuccess");
    return LoginSuccess(reader.requiredText("token"));
}

OrderedJson LoginSuccess::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["token"] = jsonText(m_token);
    return json;
}

} // namespace swipeloom_api
