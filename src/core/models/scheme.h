#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

enum class Gesture { tap, swipe, pinch };
enum class GestureDirection { up, down, left, right, pinch_in, pinch_out, none };
enum class GestureType { built_in, commandline, shortcut };

// The 14 built-in operations a built_in binding names, in the editor's order.
const QStringList& builtInCommandNames();

// JSON names of the enumerations, in declaration order (the index of a value is its position).
class EnumNames {
public:
    static QString of(Gesture value);
    static QString of(GestureDirection value);
    static QString of(GestureType value);
    // The same names without a copy, for comparing while reading many files.
    static QLatin1StringView view(Gesture value);
    static QLatin1StringView view(GestureDirection value);
    static QLatin1StringView view(GestureType value);
    template <typename E>
    static const std::vector<E>& values();
};

class EnumByName {
public:
    // The first value, in declaration order, whose JSON name equals the text exactly.
    template <typename E>
    static std::optional<E> findByName(const QString& name) {
        for (E value : EnumNames::values<E>()) {
            if (EnumNames::view(value) == name) {
                return value;
            }
        }
        return std::nullopt;
    }

    // The lookups the JSON reader uses, each with its fallback for unknown names.
    static Gesture getGestureByName(const QString& name);         // swipe
    static GestureType getGestureTypeByName(const QString& name); // built_in
    // By "up", "down", "left", "right", "in", "out"; none for anything else, absent included.
    static GestureDirection getGestureDirectionByName(const std::optional<QString>& name);
    static std::optional<QString> getGestureDirectionName(std::optional<GestureDirection> value);
};

class GestureProp;
using GesturePropPtr = std::shared_ptr<GestureProp>;
// Bindings are shared objects: the editor changes a binding in place and the scheme, its store
// entry and the editor's holder all see the same object. A list is shared the same way; holders
// tell lists apart by object identity.
using GesturePropList = std::vector<GesturePropPtr>;
using GesturePropListPtr = std::shared_ptr<GesturePropList>;
using OrderedJson = nlohmann::ordered_json;

// One gesture binding: a value. Where several places must see the same binding (a scheme, its
// store entry and the editor), they share it through GesturePropPtr.
class GestureProp {
public:
    // A binding with the nil id and every data field absent: "nothing selected".
    static GestureProp empty();
    // Reads the binding form (an object, a JSON string holding one, or text holding one) and
    // gives the binding a fresh version 1 UUID. Throws std::runtime_error.
    static GesturePropPtr parse(const QByteArray& jsonText);
    static GesturePropPtr parse(const OrderedJson& value);

    // The binding's identity while the program runs. Bindings read as part of a scheme get
    // theirs from Scheme::drawBindingIds when the scheme is taken up for editing: drawing a
    // time-based UUID costs a round trip to the system's UUID service, far more than reading
    // the binding, and listing thousands of schemes never needs their bindings' ids. Empty
    // until drawn.
    const QString& id() const { return m_id; }
    bool hasId() const { return !m_id.isEmpty(); }
    void setId(const QString& id) { m_id = id; }

    std::optional<Gesture> gesture;
    std::optional<GestureDirection> direction;
    std::optional<int> fingers;
    std::optional<GestureType> type;
    std::optional<QString> command;
    std::optional<QString> remark;
    // Runs when editing of this binding ends (editMode written false); not part of the JSON form.
    std::function<void(const GestureProp&)> onEditEnd;

    bool editMode() const { return m_editMode; }
    // Stores the value (absent as false); writing false runs onEditEnd with this binding.
    void setEditMode(std::optional<bool> value);

    // A binding whose id is not drawn yet is written with a fresh one: ids are not read back,
    // they only have to be version 1 UUIDs.
    OrderedJson toJson() const;
    // Order of bindings: fewer fingers first, then tap, swipe, pinch, then the direction order.
    // A binding lacking a field sorts after those that have it, which keeps the order total.
    int compareTo(const GestureProp& other) const;
    // Copies the id and the six data fields; editMode and onEditEnd stay.
    void copyFrom(const GestureProp& other);
    // The six data fields are equal (ids, editMode and onEditEnd aside).
    bool sameData(const GestureProp& other) const;

    // Bindings are the same binding when their ids are equal; a binding without an id yet is
    // only itself.
    bool operator==(const GestureProp& other) const {
        return this == &other || (hasId() && m_id == other.m_id);
    }

private:
    QString m_id;
    bool m_editMode = false;
};

class SchemeTree;

class Scheme {
public:
    // Reads the scheme form (an object, or text holding one). Throws std::runtime_error naming
    // the member at fault.
    static std::shared_ptr<Scheme> parse(const QByteArray& jsonText);
    static std::shared_ptr<Scheme> parse(const OrderedJson& object);
    static std::shared_ptr<Scheme> create();
    static std::shared_ptr<Scheme> systemDefault();

    QString id;
    std::optional<bool> fromMarket;
    std::optional<bool> uploaded;
    std::optional<QString> name;
    std::optional<QString> description;
    GesturePropListPtr gestures; // null: absent
    // For a scheme downloaded from the market, the market's version of it (its id is the
    // market's uuid). Written only when known, so files of schemes without one keep their form.
    std::optional<int> marketVersion;

    bool readOnly() const;
    bool isSystemDefault() const;
    OrderedJson toJson() const;
    // The JSON form with a four-space indent and no final line break: a scheme file's content.
    QByteArray toJsonText() const;
    SchemeTree buildSchemeTree() const;
    // Gives every binding that has no id yet a fresh version 1 UUID.
    void drawBindingIds();

    // Sorts bindings by GestureProp::compareTo; bindings that compare equal keep their order.
    static void sortGestures(GesturePropList& gestures);
};

// The scheme shown in the editor.
class SchemeProvider : public QObject {
    Q_OBJECT
public:
    explicit SchemeProvider(QObject* parent = nullptr);

    const Scheme& value() const { return m_value; }

    struct Props {
        std::optional<QString> name = std::nullopt;
        std::optional<QString> description = std::nullopt;
        std::optional<GesturePropListPtr> gestures = std::nullopt;
    };
    void setProps(const Props& props);
    // Takes over every field, absent ones included; the gesture list is shared, not copied.
    void copyFrom(const Scheme& scheme);

Q_SIGNALS:
    void changed();

private:
    Scheme m_value;
};

// The binding selected or being edited in the editor.
class GesturePropProvider : public QObject {
    Q_OBJECT
public:
    explicit GesturePropProvider(QObject* parent = nullptr);

    const GestureProp& value() const { return m_value; }

    struct Props {
        std::optional<QString> id = std::nullopt;
        std::optional<Gesture> gesture = std::nullopt;
        std::optional<GestureDirection> direction = std::nullopt;
        std::optional<int> fingers = std::nullopt;
        std::optional<GestureType> type = std::nullopt;
        std::optional<QString> command = std::nullopt;
        std::optional<QString> remark = std::nullopt;
        std::optional<bool> editMode = std::nullopt;
    };
    // Turning editMode off runs the onEditEnd callback with the held binding before the
    // listeners hear of the change.
    void setProps(const Props& props);
    // Takes over the id and the data fields (absent ones included), then editMode through its
    // setter; onEditEnd is not copied.
    void copyFrom(const GestureProp& prop);
    // What runs when editing of the held binding ends.
    void setOnEditEnd(std::function<void(const GestureProp&)> onEditEnd);

Q_SIGNALS:
    void changed();

private:
    GestureProp m_value;
};

// The binding copied for pasting into any scheme.
class CopiedGesturePropProvider : public GesturePropProvider {
    Q_OBJECT
public:
    using GesturePropProvider::GesturePropProvider;
};
