/*
 * Presents the bindings held by a SchemeProvider as a Qt table and marks those that the running
 * desktop cannot hold. Changes arrive by signal: the scheme's go through follow(), which either
 * refreshes the cells or resets the table, the desktop's go through marksChanged(), and a change
 * of language announces the texts again. Views then call data() and headerData(), which look up
 * the row's binding and pass it to the helpers for shown or stored values. The list and its ids
 * are kept side by side and must describe the same rows.
 */
#include "models/gesture_bindings_model.h"

#include "models/desktop_provider.h"
#include "utils/keyboard_mapper.h"
#include "utils/localization.h"

using namespace Qt::StringLiterals;

const QStringList& GestureBindingsModel::builtInCommands() {
    return builtInCommandNames();
}

QString GestureBindingsModel::builtInLabel(const std::optional<QString>& command) {
    // An absent or unknown command falls back to whichever name comes first, so reordering the
    // list changes the fallback, and the list must not be empty.
    const QString name =
        command && builtInCommands().contains(*command) ? *command : builtInCommands().front();
    return Localization::text(u"built_in_commands."_s + name);
}

QStringList GestureBindingsModel::chipsOf(const std::optional<QString>& command) {
    QStringList chips;
    // A part that matches no key, or a key without a display name, still yields a chip, so the
    // chips stay aligned with the parts of the shortcut.
    for (const std::optional<KeyNames>& key :
         KeyboardMapper::keysOfShortcut(command.value_or(QString()))) {
        chips << (key && !key->displayName.isEmpty() ? key->displayName
                                                     : Localization::text(u"str.null"_s));
    }
    return chips;
}

QString GestureBindingsModel::headingText(int column) {
    // Indexed by Column, so the order must follow the enum. A column added there raises
    // columnCount_ and needs its key here too, or the bounds check below would let an index past
    // the end of the array.
    static const char* const keys[] = {"gesture_editor.fingers",   "gesture_editor.gesture",
                                       "gesture_editor.direction", "gesture_editor.type",
                                       "gesture_editor.command",   "gesture_editor.remark"};
    if (column < 0 || column >= columnCount_) {
        return {};
    }
    return Localization::text(QString::fromLatin1(keys[column]));
}

QString GestureBindingsModel::cellAccessibleName(int column, const QString& value) {
    return Localization::text(u"gesture_editor.cell_accessible_name"_s,
                              {{u"column"_s, headingText(column)}, {u"value"_s, value}});
}

// m_ids is built from m_list, so m_list has to stay declared before it in the class. The scheme is
// held by reference and must outlive the model.
GestureBindingsModel::GestureBindingsModel(SchemeProvider& scheme, QObject* parent)
    : QAbstractTableModel(parent)
    , m_scheme(scheme)
    , m_list(scheme.value().gestures)
    , m_ids(idsOf(m_list)) {
    connect(&scheme, &SchemeProvider::changed, this, &GestureBindingsModel::follow);
    connect(&Localization::instance(), &Localization::localeChanged, this, [this] {
        // With no rows, rowCount() - 1 is -1 and would give an invalid index. The column headings
        // exist even then, so they are announced without this check.
        if (rowCount() > 0) {
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1),
                               {Qt::DisplayRole});
        }
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount_ - 1);
        if (rowCount() > 0) {
            Q_EMIT headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
        }
    });
}

// Gives one entry per binding, an empty one where a binding has no id yet, so that positions match
// rows. A null list counts as empty.
QStringList GestureBindingsModel::idsOf(const GesturePropListPtr& list) const {
    QStringList ids;
    if (list) {
        for (const GesturePropPtr& prop : *list) {
            ids << prop->id();
        }
    }
    return ids;
}

// Chooses between refreshing and resetting by comparing ids. Going from a, b to a, b with b edited
// refreshes the cells, which keeps a view's selection; going to b, a or to a, b, c resets the
// table.
void GestureBindingsModel::follow() {
    const GesturePropListPtr list = m_scheme.value().gestures;
    const QStringList ids = idsOf(list);
    // Bindings without ids yet cannot be matched up; only the same bindings in the same order
    // are the same rows.
    const bool sameRows = ids == m_ids && !ids.contains(QString());
    if (!sameRows) {
        // rowCount() counts m_ids while bindingAt() reads m_list, so both are replaced between the
        // begin and end calls, where views do not expect the old rows to hold.
        beginResetModel();
        m_list = list;
        m_ids = ids;
        endResetModel();
        return;
    }
    // The ids are equal here, so only the list is replaced. Naming no roles in the signal tells
    // views that all of them may have changed.
    m_list = list;
    if (!m_ids.isEmpty()) {
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
    }
}

// The old desktop is disconnected first, so passing the same one twice does not leave two
// connections. A null desktop is allowed and clears the marks.
void GestureBindingsModel::setDesktop(DesktopProvider* desktop) {
    if (m_desktop) {
        disconnect(m_desktop, nullptr, this, nullptr);
    }
    m_desktop = desktop;
    if (desktop) {
        connect(desktop, &DesktopProvider::changed, this, &GestureBindingsModel::marksChanged);
    }
    marksChanged();
}

// Announces just the roles that carry the mark, plus the row names, which have it appended. The
// shown and stored values do not depend on the desktop.
void GestureBindingsModel::marksChanged() {
    if (rowCount() == 0) {
        return;
    }
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1),
                       {UnheldRole, Qt::ToolTipRole, Qt::AccessibleTextRole});
    Q_EMIT headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

std::optional<QString> GestureBindingsModel::unheld(const GestureProp& prop) const {
    return m_desktop ? m_desktop->cannotHold(prop) : std::nullopt;
}

// Returns null for a row outside the list or when there is no list; data() and headerData() rely
// on that instead of checking the range themselves.
GesturePropPtr GestureBindingsModel::bindingAt(int row) const {
    if (!m_list || row < 0 || row >= static_cast<int>(m_list->size())) {
        return nullptr;
    }
    return (*m_list)[static_cast<std::size_t>(row)];
}

int GestureBindingsModel::rowOfId(const QString& id) const {
    // Bindings without an id have empty entries in m_ids, so searching for an empty id would
    // wrongly find the first of them.
    return id.isEmpty() ? -1 : static_cast<int>(m_ids.indexOf(id));
}

int GestureBindingsModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a cell has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_ids.size());
}

int GestureBindingsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

namespace {

// The text a person reads for a cell, shared by the display role, the accessible names and the row
// names. An absent field gives an empty text, except for the command column.
QString displayOf(const GestureProp& prop, int column) {
    switch (column) {
    case GestureBindingsModel::fingers:
        return prop.fingers ? QString::number(*prop.fingers) : QString();
    case GestureBindingsModel::gesture:
        return prop.gesture ? Localization::text(u"gesture_editor.gestures."_s +
                                                 EnumNames::of(*prop.gesture))
                            : QString();
    case GestureBindingsModel::direction:
        return prop.direction ? Localization::text(u"gesture_editor.directions."_s +
                                                   EnumNames::of(*prop.direction))
                              : QString();
    case GestureBindingsModel::type:
        return prop.type
                   ? Localization::text(u"gesture_editor.types."_s + EnumNames::of(*prop.type))
                   : QString();
    case GestureBindingsModel::command:
        // An absent type is treated as built-in, so a binding with neither type nor command shows
        // the first built-in label here while its type cell stays empty.
        switch (prop.type.value_or(GestureType::built_in)) {
        case GestureType::built_in:
            return GestureBindingsModel::builtInLabel(prop.command);
        case GestureType::shortcut:
            return GestureBindingsModel::chipsOf(prop.command).join(u'+');
        case GestureType::commandline:
            return prop.command.value_or(QString());
        }
        return {};
    case GestureBindingsModel::remark:
        return prop.remark.value_or(QString());
    default:
        return {};
    }
}

// A name that a screen reader says with the desktop's mark after it.
QString withMark(const QString& name, const QString& mark) {
    return Localization::text(u"gesture_editor.marked_accessible_name"_s,
                              {{u"name"_s, name}, {u"mark"_s, mark}});
}

// An absent value becomes an invalid QVariant, which a caller can tell apart from an empty text.
template <typename E>
QVariant nameOf(const std::optional<E>& value) {
    return value ? QVariant(EnumNames::of(*value)) : QVariant();
}

// Unlike displayOf(), this returns untranslated values: an absent remark is an invalid QVariant
// and an empty one a valid empty text, though both look the same on screen.
QVariant editOf(const GestureProp& prop, int column) {
    switch (column) {
    case GestureBindingsModel::fingers:
        return prop.fingers ? QVariant(*prop.fingers) : QVariant();
    case GestureBindingsModel::gesture:
        return nameOf(prop.gesture);
    case GestureBindingsModel::direction:
        return nameOf(prop.direction);
    case GestureBindingsModel::type:
        return nameOf(prop.type);
    case GestureBindingsModel::command:
        return prop.command ? QVariant(*prop.command) : QVariant();
    case GestureBindingsModel::remark:
        return prop.remark ? QVariant(*prop.remark) : QVariant();
    default:
        return {};
    }
}

} // namespace

QVariant GestureBindingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || index.parent().isValid()) {
        return {};
    }
    const GesturePropPtr prop = bindingAt(index.row());
    if (!prop) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return displayOf(*prop, index.column());
    case Qt::AccessibleTextRole: {
        const QString name = cellAccessibleName(index.column(), displayOf(*prop, index.column()));
        // Only the first column speaks the mark, so a screen reader moving along the row does not
        // repeat it in each of the six cells.
        const std::optional<QString> mark =
            index.column() == fingers ? unheld(*prop) : std::nullopt;
        return mark ? withMark(name, *mark) : name;
    }
    case Qt::ToolTipRole:
        if (index.column() == fingers) {
            if (const std::optional<QString> mark = unheld(*prop)) {
                return *mark;
            }
        }
        return {};
    case UnheldRole:
        if (const std::optional<QString> mark = unheld(*prop)) {
            return *mark;
        }
        return {};
    case ChipsRole:
        // A binding without a type does not compare equal to shortcut, so it gets no chips, in
        // keeping with displayOf() showing it as built-in.
        if (index.column() == command && prop->type == GestureType::shortcut) {
            return chipsOf(prop->command);
        }
        return {};
    case Qt::EditRole:
        return editOf(*prop, index.column());
    case Qt::TextAlignmentRole:
        // Relies on the enum's order: columns 0 to 3, fingers to type, are centred, while command
        // and remark, 4 and 5, are left-aligned.
        return QVariant::fromValue(Qt::Alignment(
            index.column() <= type ? Qt::AlignCenter : Qt::AlignVCenter | Qt::AlignLeft));
    case BindingIdRole:
        return prop->id();
    default:
        return {};
    }
}

QVariant GestureBindingsModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation == Qt::Vertical) {
        const GesturePropPtr prop = bindingAt(section);
        // Other roles, and rows without a binding, go to the base class, whose default display
        // text is the section number counted from 1.
        if (!prop || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
            return QAbstractTableModel::headerData(section, orientation, role);
        }
        const QString name = Localization::text(u"gesture_editor.row_accessible_name"_s,
                                                {{u"fingers"_s, displayOf(*prop, fingers)},
                                                 {u"gesture"_s, displayOf(*prop, gesture)},
                                                 {u"direction"_s, displayOf(*prop, direction)}});
        const std::optional<QString> mark = unheld(*prop);
        return mark ? withMark(name, *mark) : name;
    }
    if (section < 0 || section >= columnCount_) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (role) {
    case Qt::DisplayRole:
        return headingText(section);
    case Qt::TextAlignmentRole:
        // The same split as in data(), so that each heading lines up with its cells.
        return QVariant::fromValue(
            Qt::Alignment(section <= type ? Qt::AlignCenter : Qt::AlignVCenter | Qt::AlignLeft));
    default:
        return QAbstractTableModel::headerData(section, orientation, role);
    }
}
