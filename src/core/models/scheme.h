#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

enum class Gesture { tap, swipe, pinch };
enum class GestureDirection { up, down, left, right, pinch_in, pinch_out, none };
enum class GestureType { built_in, commandline, shortcut };

// JSON names of the enumerations, in declaration order (the index of a value is its position).
class EnumNames {
public:
    static QString of(Gesture value);
    static QString of(GestureDirection value);
    static QString of(GestureType value);
    template <typename E>
    static const std::vector<E>& values();
};

class EnumByName {
public:
    // The first value, in declaration order, whose JSON name equals the text exactly.
    template <typename E>
    static std::optional<E> findByName(const QString& name) {
        for (E value : EnumNames::values<E>()) {
            if (EnumNames::of(value) == name) {
                return value;
            }
        }
        return std::nullopt;
    }
};

class GestureProp;
using GesturePropPtr = std::shared_ptr<GestureProp>;
// Bindings are shared objects: the editor changes a binding in place and the scheme, its store
// entry and the editor's holder all see the same object. A list is shared the same way; holders
// tell lists apart by object identity.
using GesturePropList = std::vector<GesturePropPtr>;
using GesturePropListPtr = std::shared_ptr<GesturePropList>;
using OrderedJson = nlohmann::ordered_json;

// One gesture binding.
class GestureProp {
public:
    GestureProp() = default;
    virtual ~GestureProp() = default;
    GestureProp(const GestureProp& other);
    GestureProp& operator=(const GestureProp& other);

    // A binding with the nil id and every data field absent: "nothing selected".
    static GestureProp empty();
    // Reads the binding form (an object, or text holding one). Throws std::runtime_error.
    static GesturePropPtr parse(const QByteArray& jsonText);
    static GesturePropPtr parse(const OrderedJson& object);

    // Every binding read or made gets a fresh version 1 UUID. It is drawn on first use: listing
    // thousands of schemes never asks for their bindings' ids, and drawing a time-based UUID
    // costs a round trip to the system's UUID service.
    const QString& id() const;
    void setId(const QString& id) { m_id = id; }

    std::optional<Gesture> gesture;
    std::optional<GestureDirection> direction;
    std::optional<int> fingers;
    std::optional<GestureType> type;
    std::optional<QString> command;
    std::optional<QString> remark;
    std::function<void(GestureProp&)> onEditEnd;

    bool editMode() const { return m_editMode; }
    // Stores the value (absent as false); writing false runs onEditEnd with this binding.
    void setEditMode(std::optional<bool> value);

    OrderedJson toJson() const;
    // Order of bindings: fewer fingers first, then tap, swipe, pinch, then the direction order.
    // A binding lacking a field sorts after those that have it, which keeps the order total.
    int compareTo(const GestureProp& other) const;
    // Copies the id and the six data fields; editMode and onEditEnd stay.
    void copyFrom(const GestureProp& other);

    // Bindings are the same binding when their ids are equal.
    bool operator==(const GestureProp& other) const { return id() == other.id(); }

private:
    mutable QString m_id;
    bool m_editMode = false;
};

class SchemeTree;

class Scheme {
public:
    Scheme() = default;
    virtual ~Scheme() = default;
    Scheme(const Scheme&) = default;
    Scheme& operator=(const Scheme&) = default;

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

    bool readOnly() const;
    bool isSystemDefault() const;
    OrderedJson toJson() const;
    // The JSON form with a four-space indent and no final line break: a scheme file's content.
    QByteArray toJsonText() const;
    SchemeTree buildSchemeTree() const;

    // Sorts bindings by GestureProp::compareTo; bindings that compare equal keep their order.
    static void sortGestures(GesturePropList& gestures);
};

// The scheme shown in the editor.
class SchemeProvider : public QObject, public Scheme {
    Q_OBJECT
public:
    explicit SchemeProvider(QObject* parent = nullptr);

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
};

// The binding selected or being edited in the editor.
class GesturePropProvider : public QObject, public GestureProp {
    Q_OBJECT
public:
    explicit GesturePropProvider(QObject* parent = nullptr);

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
    void setProps(const Props& props);
    // Takes over the id and the data fields (absent ones included), then editMode through its
    // setter; onEditEnd is not copied.
    void copyFrom(const GestureProp& prop);

Q_SIGNALS:
    void changed();
};

// The binding copied for pasting into any scheme.
class CopiedGesturePropProvider : public GesturePropProvider {
    Q_OBJECT
public:
    using GesturePropProvider::GesturePropProvider;
};
