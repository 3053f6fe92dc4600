#pragma once

#include "models/scheme_update.h"
#include "swipeloom_api/models/record_json.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace swipeloom_api {

// One version of a market scheme, as the versions list shows it. Counts of the bindings it
// added, removed and changed are against the version before it (a first version adds all).
class SchemeVersion {
public:
    SchemeVersion(qint64 version, QDateTime createdAt, QString note, qint64 bindings,
                  qint64 commandLines, qint64 added, qint64 removed, qint64 changed);

    // "version", "created_at" (ISO 8601), "note" (text, may be empty), "bindings",
    // "commandLines", "added", "removed", "changed": all required. Throws std::runtime_error.
    static SchemeVersion parse(const OrderedJson& json);
    OrderedJson toJson() const;

    qint64 version() const { return m_version; }
    const QDateTime& createdAt() const { return m_createdAt; }
    const QString& note() const { return m_note; }
    qint64 bindings() const { return m_bindings; }
    qint64 commandLines() const { return m_commandLines; }
    qint64 added() const { return m_added; }
    qint64 removed() const { return m_removed; }
    qint64 changed() const { return m_changed; }

    bool operator==(const SchemeVersion&) const = default;

private:
    qint64 m_version;
    QDateTime m_createdAt;
    QString m_note;
    qint64 m_bindings;
    qint64 m_commandLines;
    qint64 m_added;
    qint64 m_removed;
    qint64 m_changed;
};

// A downloaded scheme as the update check asks about it: its uuid and the version held.
struct HeldScheme {
    QString uuid;
    qint64 version = 1;
};

// The market's answer for one held scheme.
class SchemeUpdate {
public:
    SchemeUpdate(QString uuid, MarketUpdateState state, std::optional<qint64> version);

    // "uuid" and "state" (required; a state name of MarketUpdateNames), "version" (the newest
    // version, for newer and current). Throws std::runtime_error.
    static SchemeUpdate parse(const OrderedJson& json);
    OrderedJson toJson() const;

    const QString& uuid() const { return m_uuid; }
    MarketUpdateState state() const { return m_state; }
    const std::optional<qint64>& version() const { return m_version; }

    bool operator==(const SchemeUpdate&) const = default;

private:
    QString m_uuid;
    MarketUpdateState m_state;
    std::optional<qint64> m_version;
};

// The body of an update check: {"schemes": [{"uuid": ..., "version": ...}, ...]}, at most
// maxHeldPerCheck entries.
struct SchemeUpdatesRequest {
    static constexpr int maxHeldPerCheck = 500;
    static OrderedJson bodyOf(const std::vector<HeldScheme>& held);
};

} // namespace swipeloom_api
