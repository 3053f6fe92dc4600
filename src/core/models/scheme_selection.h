#pragma once

#include "models/local_schemes_model.h"

#include <QItemSelectionModel>
#include <functional>

class ConfigsProvider;
class GesturePropProvider;
class SchemeProvider;

// Which local scheme is selected, and the rule that the editor shows it: every change of the
// selected row ends the open edits (aboutToShowScheme()), copies its scheme into SchemeProvider
// and clears the editor's selected binding;
// a change of the selected entry itself (a save, the system default entry renamed on a language
// switch) copies it again. When someone else changes or deletes the selected scheme's file, the
// open edits end first (and, stored, win over the file); a file read again is shown afresh, and
// a deleted one is followed by the selection a delete here would make. Views share this selection
// model, so the list, the keyboard and the panels' actions all move one selection.
class SchemeSelection : public QItemSelectionModel {
    Q_OBJECT
public:
    SchemeSelection(LocalSchemesModel& model, ConfigsProvider& configs, SchemeProvider& scheme,
                    GesturePropProvider& gestureProp, QObject* parent = nullptr);

    // The selected entry; null before the store's first listing has arrived.
    LocalSchemeEntryPtr selectedEntry() const;
    // The selected entry's path ("" for the system default entry, which is also what is
    // selected before the first listing).
    QString selectedPath() const;
    int selectedRow() const;

    // Selects the row and shows its scheme in the editor.
    void selectRow(int row);
    void selectEntry(const LocalSchemeEntry* entry);

    LocalSchemesProvider& store() const { return m_model.store(); }
    int rowCount() const { return m_model.rowCount(); }
    // Runs a change of the list without showing the rows the current row moves through on the
    // way; the caller selects the row to show afterwards.
    void withoutFollowing(const std::function<void()>& change);

    // Asked before another scheme is shown; false keeps the shown one, and the selection goes
    // back to it. SchemeActions sets it: a draft that could not be stored holds the switch.
    using SwitchCheck = std::function<bool(const LocalSchemeEntryPtr& wanted)>;
    void setSwitchCheck(SwitchCheck check) { m_switchCheck = std::move(check); }
    // The row to select once the row at removedRow has gone from a list of count rows: the one
    // above it, but not the system default while another scheme remains.
    static int neighbourOfRemoved(int removedRow, int count);

    // True once the first listing is shown and its start-up selection made.
    bool isReady() const { return m_ready; }

Q_SIGNALS:
    // Sent before another scheme is shown in the editor, while the one whose edits may still
    // be open is shown: open edits end now (see SchemeActions).
    void aboutToShowScheme();
    // The store's first listing is shown and the applied scheme, when it is in the list, is
    // selected.
    void ready();

private:
    void mirror(const LocalSchemeEntryPtr& entry);
    void selectApplied();

    LocalSchemesModel& m_model;
    ConfigsProvider& m_configs;
    SchemeProvider& m_scheme;
    GesturePropProvider& m_gestureProp;
    SwitchCheck m_switchCheck;
    bool m_quiet = false;
    bool m_ready = false;
    bool m_vanishingSelected = false;
    bool m_quietBeforeVanishing = false;
};
