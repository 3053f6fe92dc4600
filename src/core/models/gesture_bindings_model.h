#pragma once

#include "models/scheme.h"

#include <QAbstractTableModel>
#include <QStringList>

// The bindings of the scheme shown in the editor as a table: one row per binding of
// SchemeProvider's list, in list order, and the editor's six columns. DisplayRole gives the
// texts a row shows, EditRole the stored values (numbers, JSON names, texts), BindingIdRole the
// binding's id. It follows the holder: a change of the list's content updates the rows it
// touches, a list in another order or with other bindings resets the table.
class GestureBindingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { fingers, gesture, direction, type, command, remark, columnCount_ };
    enum Role { BindingIdRole = Qt::UserRole + 1 };

    // The built-in desktop operations, in the order the editor offers them. A built-in binding
    // stores the name; its label is the text of "built_in_commands.<name>".
    static const QStringList& builtInCommands();
    // The label of a built-in command; a name that is not one of them shows as ShowWorkspace.
    static QString builtInLabel(const std::optional<QString>& command);

    explicit GestureBindingsModel(SchemeProvider& scheme, QObject* parent = nullptr);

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

    SchemeProvider& m_scheme;
    GesturePropListPtr m_list;
    QStringList m_ids;
};
