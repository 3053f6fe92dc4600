#pragma once

#include "models/scheme.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

class DesktopProvider;

// The bindings of the scheme shown in the editor as a table: one row per binding of
// SchemeProvider's list, in list order, and the editor's six columns. DisplayRole gives the
// texts a row shows (a shortcut as its key chips joined with "+"), EditRole the stored values
// (numbers, JSON names, texts), BindingIdRole the binding's id, ChipsRole the key chips of a
// shortcut's command, AccessibleTextRole "heading: value" for screen readers. The horizontal
// heading gives the column headings (the first four centred), the vertical one a name for each
// row. It follows the holder: a change of the list's content updates the rows it touches, a
// list in another order or with other bindings resets the table.
class GestureBindingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { fingers, gesture, direction, type, command, remark, columnCount_ };
    // UnheldRole: why the running desktop cannot hold the row's binding (see setDesktop), on
    // every cell of the row; absent when it can. The fingers cell also gives it as its tooltip
    // and after its accessible name, and so does the row's name.
    enum Role { BindingIdRole = Qt::UserRole + 1, ChipsRole, UnheldRole };

    // The built-in desktop operations, in the order the editor offers them. A built-in binding
    // stores the name; its label is the text of "built_in_commands.<name>".
    static const QStringList& builtInCommands();
    // The label of a built-in command; a name that is not one of them shows as ShowWorkspace.
    static QString builtInLabel(const std::optional<QString>& command);
    // The chips a shortcut shows: one per part of the command split at "+" (absent counts as
    // ""), each the key's display name or the text of "str.null" when no key has that name.
    static QStringList chipsOf(const std::optional<QString>& command);
    // The heading of a column in the current language.
    static QString headingText(int column);
    // What screen readers call a cell: its heading and its value.
    static QString cellAccessibleName(int column, const QString& value);

    explicit GestureBindingsModel(SchemeProvider& scheme, QObject* parent = nullptr);

    // The desktop whose limits the rows are marked with; none marks nothing.
    void setDesktop(DesktopProvider* desktop);

    GesturePropPtr bindingAt(int row) const;
    // -1 when no binding of the list has this id.
    int rowOfId(const QString& id) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void follow();
    QStringList idsOf(const GesturePropListPtr& list) const;
    std::optional<QString> unheld(const GestureProp& prop) const;
    void marksChanged();

    SchemeProvider& m_scheme;
    GesturePropListPtr m_list;
    QStringList m_ids;
    QPointer<DesktopProvider> m_desktop;
};
