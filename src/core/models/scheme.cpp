/*
 * Holds the data side of gesture schemes: the enumerations with their JSON names, a single
 * binding, the scheme with its list of bindings, and Qt holders that announce changes. Reading
 * JSON is handed to SchemeJsonReader, while writing happens here in toJson(). Lookups from value
 * to name and from name to value use the same arrays. Gesture lists are shared by pointer, so
 * copying a Scheme leaves both copies looking at the same bindings. The holders store the new
 * values first and then emit changed() at most once per call, and only when a comparison found a
 * difference.
 */
#include "models/scheme.h"

#include "extensions/compare_extension.h"
#include "models/scheme_json.h"
#include "models/scheme_tree.h"
#include "utils/localization.h"
#include "utils/uuid.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

// The JSON library keeps strings as UTF-8 in std::string, which is what toStdString() produces.
std::string utf8(const QString& text) {
    return text.toStdString();
}

// Absent text becomes JSON null, while text that is present but empty stays an empty string, so
// the two remain distinct in the file.
OrderedJson optionalText(const std::optional<QString>& text) {
    return text ? OrderedJson(utf8(*text)) : OrderedJson(nullptr);
}

template <typename E>
OrderedJson optionalName(const std::optional<E>& value) {
    return value ? OrderedJson(utf8(EnumNames::of(*value))) : OrderedJson(nullptr);
}

// Compares two optional values; a present value sorts before an absent one.
template <typename T>
int compareOptional(const std::optional<T>& a, const std::optional<T>& b) {
    if (a && b) {
        // The cast orders enumeration values by declaration, so tap (0) comes before swipe (1),
        // and finger counts by number.
        const int x = static_cast<int>(*a);
        const int y = static_cast<int>(*b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // The case of two present values has been dealt with, so equal here means both are absent, and
    // two absent values rank the same.
    if (a.has_value() == b.has_value()) {
        return 0;
    }
    return a ? -1 : 1;
}

} // namespace

// --- Enumerations ---------------------------------------------------------------------------

namespace {

// Each enumeration's JSON names, in declaration order: a value's index is its position.
constexpr std::array<const char*, 3> gestureNames{"tap", "swipe", "pinch"};
// The names "in" and "out" at positions 4 and 5 belong to pinch_in and pinch_out. An array's size
// also sets how many values allValues() yields, so an enumerator added without a name here would
// not be found by name.
constexpr std::array<const char*, 7> directionNames{"up", "down", "left", "right",
                                                    "in", "out",  "none"};
constexpr std::array<const char*, 3> typeNames{"built_in", "commandline", "shortcut"};

// Each instantiation builds its list on first use and then returns the same one. The cast from
// position to value needs enumerators that count up from 0 without gaps.
template <typename E, std::size_t N>
const std::vector<E>& allValues() {
    static const std::vector<E> all = [] {
        std::vector<E> values;
        for (std::size_t i = 0; i < N; ++i) {
            values.push_back(static_cast<E>(i));
        }
        return values;
    }();
    return all;
}

template <std::size_t N>
QLatin1StringView nameAt(const std::array<const char*, N>& names, int index) {
    // at() throws std::out_of_range for a value beyond the names instead of reading past the
    // array. The view stays valid because it points at a string literal.
    return QLatin1StringView(names.at(static_cast<std::size_t>(index)));
}

} // namespace

QString EnumNames::of(Gesture value) {
    return view(value);
}

const QStringList& builtInCommandNames() {
    static const QStringList commands{u"ShowWorkspace"_s,
                                      u"Handle4Or5FingersSwipeUp"_s,
                                      u"Handle4Or5FingersSwipeDown"_s,
                                      u"ToggleMaximize"_s,
                                      u"Minimize"_s,
                                      u"ShowWindow"_s,
                                      u"ShowAllWindow"_s,
                                      u"SwitchApplication"_s,
                                      u"ReverseSwitchApplication"_s,
                                      u"SwitchWorkspace"_s,
                                      u"ReverseSwitchWorkspace"_s,
                                      u"SplitWindowLeft"_s,
                                      u"SplitWindowRight"_s,
                                      u"MoveWindow"_s};
    return commands;
}

QLatin1StringView EnumNames::view(Gesture value) {
    return nameAt(gestureNames, static_cast<int>(value));
}

QString EnumNames::of(GestureDirection value) {
    return view(value);
}

QLatin1StringView EnumNames::view(GestureDirection value) {
    return nameAt(directionNames, static_cast<int>(value));
}

QString EnumNames::of(GestureType value) {
    return view(value);
}

QLatin1StringView EnumNames::view(GestureType value) {
    return nameAt(typeNames, static_cast<int>(value));
}

// The three specialisations tie each enumeration to the size of its own name array;
// EnumByName::findByName walks the resulting list.
template <>
const std::vector<Gesture>& EnumNames::values<Gesture>() {
    return allValues<Gesture, gestureNames.size()>();
}

template <>
const std::vector<GestureDirection>& EnumNames::values<GestureDirection>() {
    return allValues<GestureDirection, directionNames.size()>();
}

template <>
const std::vector<GestureType>& EnumNames::values<GestureType>() {
    return allValues<GestureType, typeNames.size()>();
}

Gesture EnumByName::getGestureByName(const QString& name) {
    // The match is case-sensitive, so "Pinch" is unknown and also ends up as swipe.
    return EnumByName::findByName<Gesture>(name).value_or(Gesture::swipe);
}

GestureType EnumByName::getGestureTypeByName(const QString& name) {
    return EnumByName::findByName<GestureType>(name).value_or(GestureType::built_in);
}

GestureDirection EnumByName::getGestureDirectionByName(const std::optional<QString>& name) {
    // Absent and "none" are answered without a search. The fallback below gives the same result
    // for unknown names, so a caller cannot tell these cases apart.
    if (!name || *name == u"none"_s) {
        return GestureDirection::none;
    }
    return EnumByName::findByName<GestureDirection>(*name).value_or(GestureDirection::none);
}

// Unlike the lookup by name, this keeps absent and none apart: absent stays absent, and none gives
// "none".
std::optional<QString> EnumByName::getGestureDirectionName(std::optional<GestureDirection> value) {
    if (!value) {
        return std::nullopt;
    }
    return EnumNames::of(*value);
}

// --- GestureProp ----------------------------------------------------------------------------

GestureProp GestureProp::empty() {
    GestureProp prop;
    prop.m_id = Uuid::nil;
    return prop;
}

GesturePropPtr GestureProp::parse(const QByteArray& jsonText) {
    return SchemeJsonReader::readGesture(jsonText);
}

GesturePropPtr GestureProp::parse(const OrderedJson& object) {
    return SchemeJsonReader::readGesture(object);
}

void GestureProp::setEditMode(std::optional<bool> value) {
    m_editMode = value.value_or(false);
    // An absent value is stored as false but does not equal false here, so it ends edit mode
    // without running the callback. The old mode is not looked at, so writing false twice runs the
    // callback twice. The flag is already stored when it runs.
    if (value == false && onEditEnd) {
        onEditEnd(*this);
    }
}

OrderedJson GestureProp::toJson() const {
    // The ordered JSON type keeps keys in the order they are first assigned, so the order of these
    // lines is the order in the file.
    OrderedJson json = OrderedJson::object();
    // The fresh id is not stored in the binding, so two calls on a binding without an id write
    // different ids.
    json["id"] = utf8(hasId() ? m_id : Uuid::v1());
    json["gesture"] = optionalName(gesture);
    json["direction"] = optionalName(direction);
    json["fingers"] = fingers ? OrderedJson(*fingers) : OrderedJson(nullptr);
    json["type"] = optionalName(type);
    json["command"] = optionalText(command);
    json["remark"] = optionalText(remark);
    return json;
}

// The first field that differs decides. For two three-finger swipes, up and left, fingers and
// gesture tie and direction gives -1, as up (0) precedes left (2). Type, command and remark play
// no part, so a result of 0 does not mean equal data.
int GestureProp::compareTo(const GestureProp& other) const {
    if (const int byFingers = compareOptional(fingers, other.fingers)) {
        return byFingers;
    }
    if (const int byGesture = compareOptional(gesture, other.gesture)) {
        return byGesture;
    }
    return compareOptional(direction, other.direction);
}

void GestureProp::copyFrom(const GestureProp& other) {
    m_id = other.m_id;
    gesture = other.gesture;
    direction = other.direction;
    fingers = other.fingers;
    type = other.type;
    command = other.command;
    remark = other.remark;
}

// GesturePropProvider::copyFrom() relies on this to notice changes, so a new data field has to be
// added both here and in copyFrom(), or it would be lost or change unannounced.
bool GestureProp::sameData(const GestureProp& other) const {
    return gesture == other.gesture && direction == other.direction && fingers == other.fingers &&
           type == other.type && command == other.command && remark == other.remark;
}

// --- Scheme ---------------------------------------------------------------------------------

std::shared_ptr<Scheme> Scheme::parse(const QByteArray& jsonText) {
    return SchemeJsonReader::readScheme(jsonText);
}

std::shared_ptr<Scheme> Scheme::parse(const OrderedJson& object) {
    return SchemeJsonReader::readScheme(object);
}

std::shared_ptr<Scheme> Scheme::create() {
    auto scheme = std::make_shared<Scheme>();
    scheme->id = Uuid::v1();
    // Setting the flags to false instead of leaving them absent makes toJson() write false and not
    // null. Likewise the empty list is written as an empty array.
    scheme->fromMarket = false;
    scheme->uploaded = false;
    scheme->name = Localization::text(u"str.new_scheme"_s);
    scheme->gestures = std::make_shared<GesturePropList>();
    return scheme;
}

std::shared_ptr<Scheme> Scheme::systemDefault() {
    auto scheme = std::make_shared<Scheme>();
    // The nil id is the whole mark of the system default: isSystemDefault() tests nothing else,
    // and readOnly() follows from it.
    scheme->id = Uuid::nil;
    scheme->name = Localization::text(u"local_manager.default_scheme.label"_s);
    scheme->description = Localization::text(u"local_manager.default_scheme.description"_s);
    scheme->gestures = std::make_shared<GesturePropList>();
    return scheme;
}

bool Scheme::readOnly() const {
    // An absent fromMarket does not equal true, so such a scheme stays editable unless it is the
    // system default.
    return fromMarket == true || isSystemDefault();
}

bool Scheme::isSystemDefault() const {
    return id == Uuid::nil;
}

OrderedJson Scheme::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["id"] = utf8(id);
    json["fromMarket"] = fromMarket ? OrderedJson(*fromMarket) : OrderedJson(nullptr);
    json["uploaded"] = uploaded ? OrderedJson(*uploaded) : OrderedJson(nullptr);
    json["name"] = optionalText(name);
    json["desc"] = optionalText(description);
    // A null list is written as null and an empty one as an empty array. The list itself must hold
    // no null pointers, since the entries are dereferenced here, when drawing ids and when
    // sorting.
    if (gestures) {
        OrderedJson list = OrderedJson::array();
        for (const GesturePropPtr& prop : *gestures) {
            list.push_back(prop->toJson());
        }
        json["gestures"] = std::move(list);
    } else {
        json["gestures"] = nullptr;
    }
    if (marketVersion) {
        json["marketVersion"] = *marketVersion;
    }
    return json;
}

QByteArray Scheme::toJsonText() const {
    // Passing false leaves non-ASCII text as UTF-8 instead of escaping it. The replace handler
    // puts a replacement character in place of invalid UTF-8, where the default handler would
    // throw.
    const std::string text = toJson().dump(4, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

SchemeTree Scheme::buildSchemeTree() const {
    return SchemeTree::build(*this);
}

// Ids already drawn are kept, so calling this again changes nothing. The ids go into the shared
// binding objects, so other holders of the same bindings see them too.
void Scheme::drawBindingIds() {
    if (!gestures) {
        return;
    }
    for (const GesturePropPtr& prop : *gestures) {
        if (!prop->hasId()) {
            prop->setId(Uuid::v1());
        }
    }
}

// The list is reordered in place, which everyone sharing it will see. The comparison must stay
// strict (below 0), as the sort requires that an element never precedes its equal.
void Scheme::sortGestures(GesturePropList& gestures) {
    std::stable_sort(
        gestures.begin(), gestures.end(),
        [](const GesturePropPtr& a, const GesturePropPtr& b) { return a->compareTo(*b) < 0; });
}

// --- Holders --------------------------------------------------------------------------------

SchemeProvider::SchemeProvider(QObject* parent)
    : QObject(parent)
    , m_value(*Scheme::systemDefault()) {}

void SchemeProvider::setProps(const Props& props) {
    bool changedAny = false;
    if (CompareExtension::diff(props.name, m_value.name)) {
        m_value.name = props.name;
        changedAny = true;
    }
    if (CompareExtension::diff(props.description, m_value.description)) {
        m_value.description = props.description;
        changedAny = true;
    }
    // A list is replaced as a whole by sharing the given pointer. The dereference relies on diff()
    // reporting a difference only when a list was given.
    if (CompareExtension::diff(props.gestures, m_value.gestures)) {
        m_value.gestures = *props.gestures;
        changedAny = true;
    }
    if (changedAny) {
        Q_EMIT changed();
    }
}

void SchemeProvider::copyFrom(const Scheme& scheme) {
    // The comparison has to come before the assignment, which would make both sides equal. Lists
    // are compared by pointer: bindings changed inside the same list do not count as a change,
    // while a different list with equal content does.
    const bool changedAny = m_value.id != scheme.id || m_value.fromMarket != scheme.fromMarket ||
                            m_value.uploaded != scheme.uploaded || m_value.name != scheme.name ||
                            m_value.description != scheme.description ||
                            m_value.gestures != scheme.gestures ||
                            m_value.marketVersion != scheme.marketVersion;
    m_value = scheme;
    if (changedAny) {
        Q_EMIT changed();
    }
}

GesturePropProvider::GesturePropProvider(QObject* parent)
    : QObject(parent)
    , m_value(GestureProp::empty()) {}

void GesturePropProvider::setProps(const Props& props) {
    bool changedAny = false;
    // The dereference means a data field can be replaced here but not made absent; copyFrom() can
    // do that.
    auto assign = [&changedAny](auto& field, const auto& value) {
        if (CompareExtension::diff(value, field)) {
            field = *value;
            changedAny = true;
        }
    };
    if (CompareExtension::diff(props.id, m_value.id())) {
        m_value.setId(*props.id);
        changedAny = true;
    }
    assign(m_value.gesture, props.gesture);
    assign(m_value.direction, props.direction);
    assign(m_value.fingers, props.fingers);
    assign(m_value.type, props.type);
    assign(m_value.command, props.command);
    assign(m_value.remark, props.remark);
    // Edit mode comes after the data fields, so when one call sets a command and turns editing
    // off, onEditEnd already sees the new command.
    if (CompareExtension::diff(props.editMode, m_value.editMode())) {
        m_value.setEditMode(props.editMode);
        changedAny = true;
    }
    if (changedAny) {
        Q_EMIT changed();
    }
}

void GesturePropProvider::copyFrom(const GestureProp& prop) {
    // Taken before the copy, while the old values are still there. The id is compared separately
    // because sameData() leaves it out.
    const bool dataChanged = m_value.id() != prop.id() || !m_value.sameData(prop);
    m_value.copyFrom(prop);
    bool changedAny = dataChanged;
    // The setter is called only when the mode differs, so copying between two bindings that are
    // not being edited does not run onEditEnd. When it does run, it is the held callback, and it
    // receives the values just copied in.
    if (m_value.editMode() != prop.editMode()) {
        m_value.setEditMode(prop.editMode());
        changedAny = true;
    }
    if (changedAny) {
        Q_EMIT changed();
    }
}

// Replaces the earlier callback. An empty function switches it off, as setEditMode() checks for
// one before calling.
void GesturePropProvider::setOnEditEnd(std::function<void(const GestureProp&)> onEditEnd) {
    m_value.onEditEnd = std::move(onEditEnd);
}

// Its own object file for the meta-objects, so that a program that links only this part of the
// core (the gesture agent) does not pull in every other class the core declares.
#include "moc_scheme.cpp"
