/*
 * Puts live controls into the table row of the binding being edited and keeps them in step with
 * the held binding in m_h.gestureProp. sync() is the entry point: it finds the row, closes or
 * creates the controls as needed, and has refresh() fill them. The controls write back through
 * setProps() on the provider, drop-downs at the moment of choosing and text or shortcut cells
 * through handOver(). m_syncing is set while rows are closed, created or refreshed, so that values
 * given up by controls in that time are not written back.
 */
#include "pages/editing_row.h"

#include "models/gesture_bindings_model.h"
#include "models/scheme_tree.h"
#include "swipeloom_api/upload_rules.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"
#include "widgets/dde_data_table.h"
#include "widgets/dde_dropdown.h"
#include "widgets/table_cell_shortcut_listener.h"
#include "widgets/table_cell_text_field.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QScopedValueRollback>
#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

QString gestureLabel(Gesture gesture) {
    return Localization::text(u"gesture_editor.gestures."_s + EnumNames::of(gesture));
}

QString directionLabel(GestureDirection direction) {
    return Localization::text(u"gesture_editor.directions."_s + EnumNames::of(direction));
}

QString typeLabel(GestureType type) {
    return Localization::text(u"gesture_editor.types."_s + EnumNames::of(type));
}

// Enum values travel through the drop-downs as plain integers, and enumOf() turns them back. The
// cast is not range checked, so item data must come from valueOf().
template <typename E>
QVariant valueOf(E value) {
    return QVariant(static_cast<int>(value));
}

template <typename E>
std::optional<E> enumOf(const QVariant& value) {
    // An invalid variant stands for no value, the same convention refresh() uses when a field of
    // the binding is unset.
    if (!value.isValid()) {
        return std::nullopt;
    }
    return static_cast<E>(value.toInt());
}

} // namespace

EditingRow::EditingRow(const Holders& holders, DDataTable* table, GestureBindingsModel* model,
                       QObject* parent)
    : QObject(parent)
    , m_h(holders)
    , m_table(table)
    , m_model(model) {
    reserveColumns();
    connect(m_table, &DDataTable::columnWidthsChanged, this, &EditingRow::fitFlexibleCells);
}

// Measures the labels in the language in use, which is why rebuild() runs it again. Each column
// gets room for the widest label it could show, or for its design width.
void EditingRow::reserveColumns() {
    const auto labelsOf = [](auto label, const auto& values) {
        QStringList labels;
        for (const auto value : values) {
            labels << label(value);
        }
        return labels;
    };
    // These drop-downs exist only to supply their fonts, which are copied before the temporaries
    // go. The text scales must match those used for the real controls, or the reserved widths
    // would be measured in the wrong font.
    const QFont fingersFont = DDropdown(1.0).font();
    const QFont choiceFont = DDropdown(choiceTextScale).font();
    m_table->setColumnReserve(
        GestureBindingsModel::fingers,
        DDropdown::boxWidthFor({u"3"_s, u"4"_s, u"5"_s}, fingersFont, fingersWidth));
    m_table->setColumnReserve(
        GestureBindingsModel::gesture,
        DDropdown::boxWidthFor(labelsOf(gestureLabel, EnumNames::values<Gesture>()), choiceFont,
                               choiceWidth));
    m_table->setColumnReserve(
        GestureBindingsModel::direction,
        DDropdown::boxWidthFor(labelsOf(directionLabel, EnumNames::values<GestureDirection>()),
                               choiceFont, choiceWidth));
    m_table->setColumnReserve(
        GestureBindingsModel::type,
        DDropdown::boxWidthFor(labelsOf(typeLabel, EnumNames::values<GestureType>()), choiceFont,
                               choiceWidth));
    QStringList commands;
    for (const QString& name : GestureBindingsModel::builtInCommands()) {
        commands << Localization::text(u"built_in_commands."_s + name);
    }
    // The command and remark columns also pass a minimum width. They are the two whose controls
    // fitFlexibleCells() resizes when the table's widths change.
    m_table->setColumnReserve(GestureBindingsModel::command,
                              DDropdown::boxWidthFor(commands, choiceFont, commandWidth),
                              commandMinimumWidth);
    m_table->setColumnReserve(GestureBindingsModel::remark, remarkWidth, remarkMinimumWidth);
}

// Works from whichever controls are there: at most one of the three command editors is set, and
// with no row open nothing happens.
void EditingRow::fitFlexibleCells() {
    const int command = m_table->cellContentWidth(GestureBindingsModel::command);
    if (m_cells.builtIn) {
        // A drop-down sits inside a box made by DButton::dropdown(), so both need a new width: the
        // box takes the cell's full content width and the drop-down the smaller part that fits
        // within it.
        if (auto* box = qobject_cast<DButton*>(m_cells.builtIn->parentWidget())) {
            box->setBoxWidth(command);
        }
        m_cells.builtIn->setFixedWidth(DDropdown::widthInBox(command));
    }
    if (m_cells.commandText) {
        m_cells.commandText->setFixedWidth(command);
    }
    if (m_cells.shortcut) {
        m_cells.shortcut->setFixedWidth(command);
    }
    if (m_cells.remark) {
        m_cells.remark->setFixedWidth(m_table->cellContentWidth(GestureBindingsModel::remark));
    }
}

// The completion callbacks hold a bare pointer to this object, so they must be emptied if the
// table and its cells are to live on without it. The drop-downs need no such step: their
// connections have this object as context, and Qt cuts them when it is destroyed.
void EditingRow::detach() {
    for (TableCellTextField* field : {m_cells.commandText.data(), m_cells.remark.data()}) {
        if (field) {
            field->setOnComplete({});
        }
    }
    if (m_cells.shortcut) {
        m_cells.shortcut->setOnComplete({});
    }
}

void EditingRow::rebuild() {
    reserveColumns();
    if (m_cells.row < 0) {
        return;
    }
    // Text still being typed is saved before the controls are replaced. This has to come before
    // close(), which clears m_cells.id and sets m_syncing; handOver() would then turn the values
    // away.
    GestureProp live = GestureProp::empty();
    live.copyFrom(m_h.gestureProp.value());
    takeLiveValues(live);
    handOver({.command = live.command, .remark = live.remark});
    close();
    // close() has cleared the row, so sync() finds no live controls and makes new ones with newly
    // built labels.
    sync();
}

void EditingRow::takeLiveValues(GestureProp& edited) const {
    // The cell that still has the focus has not handed its value over yet: it would when its
    // row's edit mode ends and it goes, so its value counts now.
    if (m_cells.id != edited.id()) {
        // The open controls belong to another binding, so their contents must not reach this one.
        return;
    }
    // Also while the window is not active: its focus widget is the one that will lose it.
    const auto holdsFocus = [](const QWidget* widget) {
        return widget && widget->window()->focusWidget() == widget;
    };
    if (holdsFocus(m_cells.remark)) {
        edited.remark = m_cells.remark->text();
    }
    // The command editor counts only while it fits the binding's type. If the type has just gone
    // from command line to shortcut and the old text field is still in place, its text is not a
    // shortcut and is left out. An unset type counts as built_in, as it does when the cell is
    // created.
    if (m_cells.commandType == edited.type.value_or(GestureType::built_in)) {
        if (holdsFocus(m_cells.commandText)) {
            edited.command = m_cells.commandText->text();
        } else if (holdsFocus(m_cells.shortcut)) {
            edited.command = m_cells.shortcut->shortcut();
        }
    }
}

void EditingRow::handOver(const GesturePropProvider::Props& props) {
    const GestureProp& held = m_h.gestureProp.value();
    // A value is dropped when it comes from a control that is being closed or replaced, when
    // editing is over, or when the held binding is no longer the one these cells were made for.
    if (m_syncing || !held.editMode() || held.id() != m_cells.id) {
        return;
    }
    GesturePropProvider::Props change = props;
    // Every write from this row sets edit mode, so that storing a value does not count as the end
    // of editing.
    change.editMode = true;
    m_h.gestureProp.setProps(change);
}

// For a drop-down this is the control itself and not the box around it that the table holds as its
// cell widget.
QWidget* EditingRow::cell(int column) const {
    switch (column) {
    case GestureBindingsModel::fingers:
        return m_cells.fingers;
    case GestureBindingsModel::gesture:
        return m_cells.gesture;
    case GestureBindingsModel::direction:
        return m_cells.direction;
    case GestureBindingsModel::type:
        return m_cells.type;
    case GestureBindingsModel::command:
        return commandControl();
    case GestureBindingsModel::remark:
        return m_cells.remark;
    default:
        return nullptr;
    }
}

// Only one of the three is set at a time, as createCommandCell() clears them all before it sets
// one. The result is null when no row is open.
QWidget* EditingRow::commandControl() const {
    if (m_cells.builtIn) {
        return m_cells.builtIn;
    }
    if (m_cells.commandText) {
        return m_cells.commandText;
    }
    return m_cells.shortcut;
}

bool EditingRow::hasFocus() const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || m_cells.row < 0) {
        return false;
    }
    for (int column = 0; column < GestureBindingsModel::columnCount_; ++column) {
        // Asks the table for its cell widgets instead of using m_cells, so that focus on a
        // surrounding box or on a child of a control counts too.
        const QWidget* cell = m_table->cellWidget(m_cells.row, column);
        if (cell && (cell == focus || cell->isAncestorOf(focus))) {
            return true;
        }
    }
    return false;
}

void EditingRow::sync() {
    // Closing, creating and refreshing can set off signals that lead back here. The outer call
    // finishes the work, so the inner one returns.
    if (m_syncing) {
        return;
    }
    const GestureProp& held = m_h.gestureProp.value();
    // A row is wanted only in edit mode, in a scheme that may be changed, and for a binding the
    // model knows. A negative row closes whatever is open.
    const int row =
        held.editMode() && !m_h.scheme.value().readOnly() ? m_model->rowOfId(held.id()) : -1;
    if (row < 0) {
        close();
        return;
    }
    const QWidget* shown = m_table->cellWidget(row, GestureBindingsModel::fingers);
    // The controls are kept only if they are for the same binding in the same row and still sit
    // visibly in the table's cell. The table can drop or replace cell widgets on its own, for
    // instance when the model is reset, so matching id and row are not enough.
    const bool alive = m_cells.id == held.id() && m_cells.row == row && m_cells.fingers && shown &&
                       shown->isAncestorOf(m_cells.fingers) && shown->isVisible();
    if (!alive) {
        close();
        create(row);
    }
    // Runs for new and kept controls alike. create() leaves the drop-downs without options, so a
    // new row depends on this call.
    refresh();
}

void EditingRow::close() {
    if (m_cells.row < 0) {
        return;
    }
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    // The table takes the focus before the controls go; otherwise Qt would pass it on to some
    // other widget. A text cell may hand over its value as it loses the focus, and m_syncing makes
    // handOver() ignore it.
    if (hasFocus()) {
        m_table->setFocus(Qt::OtherFocusReason);
    }
    const int row = m_cells.row;
    // The pointers are copied so that m_cells can be emptied before the widgets are removed.
    // Anything that runs during the removal then sees no open row.
    const QList<const QWidget*> controls{m_cells.fingers.data(),   m_cells.gesture.data(),
                                         m_cells.direction.data(), m_cells.type.data(),
                                         m_cells.builtIn.data(),   m_cells.commandText.data(),
                                         m_cells.shortcut.data(),  m_cells.remark.data()};
    m_cells = {};
    // After a reset of the model the row may hold another binding's cells, or none.
    const QWidget* shown = m_table->cellWidget(row, GestureBindingsModel::fingers);
    const bool ours =
        shown && std::any_of(controls.begin(), controls.end(), [shown](const QWidget* control) {
            return control && (control == shown || shown->isAncestorOf(control));
        });
    // Row widgets are removed only when the first cell still holds one of these controls, so
    // another binding's cells at the same row number are left alone.
    if (ours) {
        m_table->removeRowWidgets(row);
    }
}

void EditingRow::create(int row) {
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    const GestureProp& held = m_h.gestureProp.value();
    m_cells = {};
    // The id and row are recorded before any control exists, since handOver() and sync() use them
    // to tell whose cells these are.
    m_cells.id = held.id();
    m_cells.row = row;

    // Every drop-down is as wide as the column's design asks, or wider when a label of the
    // language in use would not fit whole.
    const auto dropdown = [this, row](int column, qreal textScale, int width,
                                      const QStringList& labels,
                                      const std::function<void(const QVariant&)>& choose) {
        auto* box = new DDropdown(textScale);
        const int boxWidth = DDropdown::boxWidthFor(labels, box->font(), width);
        box->setFixedSize(DDropdown::widthInBox(boxWidth), DDropdown::height);
        // QComboBox sends activated only for a choice made by the user, so the options set in
        // refresh() do not come back as edits.
        connect(box, &QComboBox::activated, this, [this, box, choose](int index) {
            Guard::run("Choosing in a binding's cell", [&] { choose(box->itemData(index)); });
        });
        // The table gets the surrounding box, while the caller gets the drop-down inside it, which
        // is what m_cells keeps.
        m_table->setCellWidget(row, column, DButton::dropdown(box, boxWidth));
        return box;
    };
    // The widths are taken from all the labels of each enum and not just from the options open to
    // this binding, so they stay the same as other choices change.
    QStringList gestureLabels;
    for (Gesture value : EnumNames::values<Gesture>()) {
        gestureLabels << gestureLabel(value);
    }
    QStringList directionLabels;
    for (GestureDirection value : EnumNames::values<GestureDirection>()) {
        directionLabels << directionLabel(value);
    }
    QStringList typeLabels;
    for (GestureType value : EnumNames::values<GestureType>()) {
        typeLabels << typeLabel(value);
    }
    m_cells.fingers = dropdown(GestureBindingsModel::fingers, 1.0, fingersWidth,
                               {u"3"_s, u"4"_s, u"5"_s}, [this](const QVariant& value) {
                                   const GestureProp& current = m_h.gestureProp.value();
                                   // New fingers may not go with the present gesture and
                                   // direction. Choosing 4 asks for a combination of 4 with those
                                   // two, leaving this binding's own id out of the question of who
                                   // else uses what, and the result may differ in any of the
                                   // three. All three are therefore written together.
                                   const GestureCombination to = SchemeTree::freeCombination(
                                       m_h.scheme.value(), current.id(),
                                       {value.toInt(), current.gesture, current.direction}, false);
                                   m_h.gestureProp.setProps({.gesture = to.gesture,
                                                             .direction = to.direction,
                                                             .fingers = to.fingers,
                                                             .editMode = true});
                               });
    m_cells.gesture =
        dropdown(GestureBindingsModel::gesture, choiceTextScale, choiceWidth, gestureLabels,
                 [this](const QVariant& value) {
                     const GestureProp& current = m_h.gestureProp.value();
                     const GestureCombination to = SchemeTree::freeCombination(
                         m_h.scheme.value(), current.id(),
                         {current.fingers, enumOf<Gesture>(value), current.direction}, true);
                     m_h.gestureProp.setProps({.gesture = to.gesture,
                                               .direction = to.direction,
                                               .fingers = to.fingers,
                                               .editMode = true});
                 });
    m_cells.direction =
        dropdown(GestureBindingsModel::direction, choiceTextScale, choiceWidth, directionLabels,
                 [this](const QVariant& value) {
                     // Needs no search for a free combination, because the list was filled from
                     // the directions offered for the present fingers and gesture.
                     m_h.gestureProp.setProps(
                         {.direction = enumOf<GestureDirection>(value), .editMode = true});
                 });
    m_cells.type = dropdown(GestureBindingsModel::type, choiceTextScale, choiceWidth, typeLabels,
                            [this](const QVariant& value) {
                                const std::optional<GestureType> type = enumOf<GestureType>(value);
                                // Choosing the type the row already has keeps its command.
                                if (type != m_h.gestureProp.value().type) {
                                    // A command of one type has no meaning in another, a shortcut
                                    // being no command line, so a change of type starts with an
                                    // empty command.
                                    m_h.gestureProp.setProps(
                                        {.type = type, .command = QString(), .editMode = true});
                                }
                            });
    m_typeByKeyboard = false;
    // The filter goes on the drop-down and on its list, because the list receives the keys and
    // clicks while it is open.
    m_cells.type->installEventFilter(this);
    m_cells.type->view()->installEventFilter(this);
    createCommandCell(row, held.type.value_or(GestureType::built_in));
    auto* remark = new TableCellTextField(
        held.remark, Localization::text(u"gesture_editor.hints.remark"_s),
        [this](const QString& text) { handOver({.remark = text}); }, remarkWidth);
    remark->setObjectName(u"remarkField"_s);
    // The field stops at the length the upload rules allow for a remark.
    remark->setCharacterLimit(swipeloom_api::SchemeLimits::maxRemarkLength);
    connect(remark, &TableCellTextField::finishRequested, this, &EditingRow::finishRequested);
    m_table->setCellWidget(row, GestureBindingsModel::remark, remark);
    m_cells.remark = remark;
    // The order is set once all the cells are in the table, since Qt can chain only widgets of the
    // same window. It follows the columns from left to right.
    QWidget::setTabOrder(m_cells.fingers, m_cells.gesture);
    QWidget::setTabOrder(m_cells.gesture, m_cells.direction);
    QWidget::setTabOrder(m_cells.direction, m_cells.type);
    QWidget::setTabOrder(m_cells.type, commandControl());
    QWidget::setTabOrder(commandControl(), m_cells.remark);
}

bool EditingRow::eventFilter(QObject* watched, QEvent* event) {
    // Only notes whether the type was last handled by key or by mouse; refresh() uses that to
    // place the focus. The events themselves are passed on unchanged.
    if (m_cells.type && (watched == m_cells.type || watched == m_cells.type->view())) {
        switch (event->type()) {
        case QEvent::KeyPress:
            m_typeByKeyboard = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            m_typeByKeyboard = false;
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void EditingRow::createCommandCell(int row, GestureType type, bool takeFocus) {
    const GestureProp& held = m_h.gestureProp.value();
    m_cells.commandType = type;
    // All three are cleared first, so that commandControl() cannot return the editor of the
    // previous type. Taking the old widget out of the table is left to the caller.
    m_cells.builtIn = nullptr;
    m_cells.commandText = nullptr;
    m_cells.shortcut = nullptr;
    switch (type) {
    case GestureType::commandline: {
        auto* field = new TableCellTextField(
            held.command, Localization::text(u"gesture_editor.hints.command"_s),
            [this](const QString& text) { handOver({.command = text}); }, commandWidth);
        field->setObjectName(u"commandField"_s);
        field->setCharacterLimit(swipeloom_api::SchemeLimits::maxCommandLineLength);
        connect(field, &TableCellTextField::finishRequested, this, &EditingRow::finishRequested);
        m_cells.commandText = field;
        m_table->setCellWidget(row, GestureBindingsModel::command, field);
        break;
    }
    case GestureType::shortcut: {
        auto* listener = new TableCellShortcutListener(
            commandWidth, held.command.value_or(QString()),
            [this](const QString& shortcut) { handOver({.command = shortcut}); });
        // Set before the listener is put into the table, as it has to be known by the time the
        // listener is shown.
        listener->setTakesFocusWhenShown(takeFocus);
        // Pressed keys and the start or stop of recording change what a screen reader should say
        // without any refresh(), so the names are updated here directly.
        connect(listener, &TableCellShortcutListener::keysChanged, this,
                [this] { updateAccessibleNames(); });
        connect(listener, &TableCellShortcutListener::recordingChanged, this,
                [this] { updateAccessibleNames(); });
        connect(listener, &TableCellShortcutListener::finishRequested, this,
                &EditingRow::finishRequested);
        m_cells.shortcut = listener;
        m_table->setCellWidget(row, GestureBindingsModel::command, listener);
        break;
    }
    case GestureType::built_in: {
        auto* box = new DDropdown(choiceTextScale);
        QStringList labels;
        for (const QString& name : GestureBindingsModel::builtInCommands()) {
            labels << Localization::text(u"built_in_commands."_s + name);
        }
        const int boxWidth = DDropdown::boxWidthFor(labels, box->font(), commandWidth);
        box->setFixedSize(DDropdown::widthInBox(boxWidth), DDropdown::height);
        connect(box, &QComboBox::activated, this, [this, box](int index) {
            Guard::run("Choosing a built-in command", [&] {
                // What is stored is the command's own name from the item data, not the translated
                // label the user sees.
                m_h.gestureProp.setProps(
                    {.command = box->itemData(index).toString(), .editMode = true});
            });
        });
        m_cells.builtIn = box;
        m_table->setCellWidget(row, GestureBindingsModel::command,
                               DButton::dropdown(box, boxWidth));
        break;
    }
    }
}

void EditingRow::refresh() {
    // Filling the controls must not count as editing, so hand-overs are ignored until this
    // function returns.
    const QScopedValueRollback<bool> syncing(m_syncing, true);
    const GestureProp& held = m_h.gestureProp.value();
    const SchemeTree tree = m_h.scheme.value().buildSchemeTree();

    QList<DDropdown::Option> fingers;
    // The binding's present value is passed along with each request for options, and the gesture
    // and direction lists also depend on the choices before them: gestures on the fingers,
    // directions on the fingers and the gesture.
    for (int value : tree.fingerOptions(held.fingers)) {
        fingers.append({QString::number(value), value});
    }
    // An invalid variant tells the drop-down that the binding has no value here.
    m_cells.fingers->setOptions(fingers, held.fingers ? QVariant(*held.fingers) : QVariant());

    QList<DDropdown::Option> gestures;
    for (Gesture value : tree.gestureOptions(held.fingers, held.gesture)) {
        gestures.append({gestureLabel(value), valueOf(value)});
    }
    m_cells.gesture->setOptions(gestures, held.gesture ? valueOf(*held.gesture) : QVariant());

    QList<DDropdown::Option> directions;
    for (GestureDirection value :
         tree.directionOptions(held.fingers, held.gesture, held.direction)) {
        directions.append({directionLabel(value), valueOf(value)});
    }
    m_cells.direction->setOptions(directions,
                                  held.direction ? valueOf(*held.direction) : QVariant());

    QList<DDropdown::Option> types;
    for (GestureType value : EnumNames::values<GestureType>()) {
        types.append({typeLabel(value), valueOf(value)});
    }
    m_cells.type->setOptions(types, held.type ? valueOf(*held.type) : QVariant());

    // A change of type brings the command editor of the new type, starting from the emptied
    // command.
    const GestureType type = held.type.value_or(GestureType::built_in);
    if (m_cells.commandType != type) {
        // Both focus states are read before the old cell is removed, because removing it can take
        // the focus away.
        const bool hadFocus = hasFocus();
        const bool typeHasFocus =
            m_cells.type && (m_cells.type->hasFocus() || m_cells.type->view()->isVisible());
        m_table->removeCellWidget(m_cells.row, GestureBindingsModel::command);
        // A new shortcut listener takes the focus unless the type is being chosen by keyboard.
        // Someone stepping through the types with the arrow keys would otherwise be pulled out of
        // the list at the shortcut entry and have the next keys recorded.
        createCommandCell(m_cells.row, type, !(typeHasFocus && m_typeByKeyboard));
        // The new control is not yet part of the Tab chain, so the links on both sides of it are
        // set again.
        QWidget::setTabOrder(m_cells.type, commandControl());
        QWidget::setTabOrder(commandControl(), m_cells.remark);
        // If the focus was in the removed cell and nothing has taken it, the type drop-down gets
        // it, so that the keyboard stays in the row.
        if (hadFocus && !QApplication::focusWidget()) {
            m_cells.type->setFocus(Qt::OtherFocusReason);
        }
    }
    if (m_cells.builtIn) {
        QList<DDropdown::Option> commands;
        for (const QString& name : GestureBindingsModel::builtInCommands()) {
            commands.append({Localization::text(u"built_in_commands."_s + name), name});
        }
        // An empty or unknown command, as after a change of type, shows the first built-in one.
        // This sets only what is displayed, and it needs the list of built-in commands not to be
        // empty.
        const QString current =
            held.command && GestureBindingsModel::builtInCommands().contains(*held.command)
                ? *held.command
                : GestureBindingsModel::builtInCommands().front();
        m_cells.builtIn->setOptions(commands, current);
    }
    if (m_cells.commandText) {
        // Only the hint is renewed. The field's text is left alone, so a refresh does not
        // overwrite what is being typed.
        m_cells.commandText->setPlaceholderText(
            Localization::text(u"gesture_editor.hints.command"_s));
    }
    if (m_cells.remark) {
        m_cells.remark->setPlaceholderText(Localization::text(u"gesture_editor.hints.remark"_s));
    }
    // Comes after the options are set, because the names are read from the texts the controls now
    // show.
    updateAccessibleNames();
    // The table settles its widths first and the cells are fitted to them. The direct call also
    // gives a newly made command editor its width when the columns themselves have not changed.
    m_table->updateColumnWidths();
    fitFlexibleCells();
}

void EditingRow::updateAccessibleNames() {
    const auto name = [](QWidget* control, int column, const QString& value) {
        if (control) {
            control->setAccessibleName(GestureBindingsModel::cellAccessibleName(column, value));
        }
    };
    for (auto [control, column] :
         {std::pair{m_cells.fingers.data(), int(GestureBindingsModel::fingers)},
          std::pair{m_cells.gesture.data(), int(GestureBindingsModel::gesture)},
          std::pair{m_cells.direction.data(), int(GestureBindingsModel::direction)},
          std::pair{m_cells.type.data(), int(GestureBindingsModel::type)},
          std::pair{m_cells.builtIn.data(), int(GestureBindingsModel::command)}}) {
        // The built-in drop-down is missing while the command is a command line or a shortcut, and
        // currentText() must not be called on a null control.
        if (control) {
            name(control, column, control->currentText());
        }
    }
    if (m_cells.commandText) {
        name(m_cells.commandText, GestureBindingsModel::command, m_cells.commandText->text());
    }
    if (m_cells.shortcut) {
        // The keys are joined as they are shown, so the chips Ctrl, Alt and T are read as
        // "Ctrl+Alt+T".
        name(m_cells.shortcut, GestureBindingsModel::command,
             m_cells.shortcut->chipTexts().join(u'+'));
        // The description depends on whether the listener is recording, since a screen reader user
        // cannot see that state.
        m_cells.shortcut->setAccessibleDescription(Localization::text(
            m_cells.shortcut->isRecording() ? u"gesture_editor.hints.shortcut"_s
                                            : u"gesture_editor.hints.shortcut_stopped"_s));
    }
    if (m_cells.remark) {
        name(m_cells.remark, GestureBindingsModel::remark, m_cells.remark->text());
    }
}
