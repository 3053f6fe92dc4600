#pragma once

#include "models/local_schemes_model.h"

#include <QItemSelectionModel>

class ConfigsProvider;
class GesturePropProvider;
class SchemeProvider;

// Which local scheme is selected, and the rule that the editor shows it: every change of the
// selected row copies its scheme into SchemeProvider and clears the editor's selected binding;
// a change of the selected entry itself (a save, the system default entry renamed on a language
// switch) copies it again. Views share this selection model, so the list, the keyboard and the
// panels' actions all move one selection.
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

    // The actions of the local schemes, each ending with the new selection. Failures reach the
    // store's failed() and leave the selection alone.
    LocalSchemeEntryPtr addScheme(std::shared_ptr<Scheme> scheme = nullptr);
    LocalSchemeEntryPtr duplicateSelected();
    // Deletes the selected scheme (never the system default one) and selects the one above it,
    // but not the system default while another scheme remains.
    void deleteSelected();

    // Ends every open edit (the editor's edit mode, the description being edited), so that an
    // unfinished edit is stored in the scheme it belongs to before anything else happens to
    // the schemes. Runs
    // before another scheme is shown, deleted or copied; the window runs it before applying and
    // closing.
    void finishEditing();

    // True once the first listing is shown and its start-up selection made.
    bool isReady() const { return m_ready; }

Q_SIGNALS:
    // Sent by finishEditing(), while the scheme whose edits are still open is shown: every
    // editor stores its open edit into that scheme now.
    void editsEnding();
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
    bool m_quiet = false;
    bool m_ready = false;
};
