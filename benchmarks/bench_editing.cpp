// Editing latency of the gesture editor on a scheme holding all 21 combinations:
//   - from a change in an editing cell (a drop-down choice) to the row drawn again, and
//   - from the end of an edit to the scheme file written.
// The editor runs as the window wires it (real holders, the local store on a temporary data
// directory), on the offscreen platform unless QT_QPA_PLATFORM says otherwise. It also counts
// the table's cell controls after every change: only the row in edit mode has controls, and a
// change updates them rather than making them anew.
//
//   bench_editing [iterations]     (default 300 of each)
//
// Build in Release for meaningful figures (scripts/benchmark-editing.sh does).

#include "latency_figures.h"
#include "window_bench_home.h"

#include "http/api.h"
#include "http/session.h"
#include "models/configs.h"
#include "models/content_layout.h"
#include "models/gesture_bindings_model.h"
#include "models/holders.h"
#include "models/local_schemes.h"
#include "models/local_schemes_model.h"
#include "models/scheme_actions.h"
#include "models/scheme_list_refresh_key.h"
#include "models/scheme_selection.h"
#include "models/settings.h"
#include "pages/gesture_editor.h"
#include "utils/apply_scheme_linux.h"
#include "utils/paths.h"
#include "widgets/dde_data_table.h"
#include "widgets/dde_dropdown.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void print(const char* what, const LatencyFigures& figures) {
    std::printf("%-46s median %7.0f us   p95 %7.0f us   max %7.0f us\n", what, figures.median,
                figures.p95, figures.max);
}

QString allCombinations() {
    QStringList bindings;
    const QStringList combinations{u"tap none"_s,   u"swipe up"_s,    u"swipe down"_s,
                                   u"swipe left"_s, u"swipe right"_s, u"pinch in"_s,
                                   u"pinch out"_s};
    for (int fingers : {3, 4, 5}) {
        for (const QString& combination : combinations) {
            const QStringList parts = combination.split(u' ');
            bindings << uR"({"gesture": "%1", "direction": "%2", "fingers": %3, )"
                        uR"("type": "built_in", "command": "ShowWorkspace", "remark": "r"})"_s
                            .arg(parts[0], parts[1])
                            .arg(fingers);
        }
    }
    return u'[' + bindings.join(u", "_s) + u']';
}

// Lets queued work and the repaint it asked for happen.
void drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Lets everything a step set off happen (the glass of new drop-downs is rendered on a later
// turn of the event loop), so that the next timed step starts from a quiet window.
void settle() {
    for (int i = 0; i < 3; ++i) {
        drain();
    }
}

} // namespace

int main(int argc, char** argv) {
    const WindowBenchHome home;
    QApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 300;
    WindowBenchHome::setUpWindow();

    QDir().mkpath(Paths::schemesDirectory());
    const QString schemeId = u"6d1f2a3c-0000-1000-8000-00000000b001"_s;
    const QString path = Paths::schemesDirectory() + u'/' + schemeId + u".json"_s;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            std::fputs("cannot write the scheme file\n", stderr);
            return 1;
        }
        file.write(
            (uR"({"id": "%1", "name": "Full", "gestures": %2})"_s.arg(schemeId, allCombinations()))
                .toUtf8());
    }

    SettingsProvider settings;
    ConfigsProvider configs;
    SchemeProvider scheme;
    GesturePropProvider gestureProp;
    LocalSchemesProvider store;
    // Connected before anything else follows the store, so that it hears of a save first: the
    // store announces a save right after the file is in place.
    QElapsedTimer timer;
    qint64 written = -1;
    QObject::connect(&store, &LocalSchemesProvider::entryChanged, &store,
                     [&] { written = timer.nsecsElapsed(); });
    LocalSchemesModel model(store, configs);
    SchemeSelection selection(model, configs, scheme, gestureProp);
    SchemeActions actions(selection, gestureProp);
    SchemeApplyUtil applyUtil;
    ContentLayoutProvider layout;
    CopiedGesturePropProvider copied;
    SchemeListRefreshKeyProvider refreshKey;
    Api api;
    Session session(api, configs);
    const Holders holders{{settings, configs, scheme, gestureProp, store, model, selection, actions,
                           applyUtil, api, session},
                          layout,
                          copied,
                          refreshKey};
    GestureEditor editor(holders);
    editor.resize(1200, 800);
    editor.show();
    if (!selection.isReady()) {
        QEventLoop loop;
        QObject::connect(&selection, &SchemeSelection::ready, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    selection.selectRow(store.rowOfPath(path));
    drain();
    if (editor.model()->rowCount() != 21) {
        std::fputs("the scheme did not open\n", stderr);
        return 1;
    }

    // The row in the middle of the table, opened as two taps open it.
    const int row = 10;
    const GesturePropPtr binding = editor.model()->bindingAt(row);
    editor._onSelectToggle(row, true);
    drain();
    editor._onSelectToggle(row, false);
    drain();
    QWidget* viewport = editor.table()->viewport();
    const auto controls = [&] { return viewport->findChildren<DDataCell*>().size(); };
    std::printf("cell controls in the table with one row in edit mode: %lld (6 per editing row)\n",
                static_cast<long long>(controls()));

    const QStringList commands = GestureBindingsModel::builtInCommands();
    std::vector<double> commandChoice;
    std::vector<double> typeChoice;
    std::vector<double> endOfEdit;
    std::vector<double> endOfEditReturned;
    qsizetype mostControls = 0;
    const auto choose = [&](int column, const QVariant& value) {
        auto* box = qobject_cast<DDropdown*>(editor.editingCell(column));
        const int index = box->findData(value);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    };
    for (int i = 0; i < iterations; ++i) {
        // A built-in command chosen: the row's controls are updated in place.
        timer.start();
        choose(GestureBindingsModel::command, commands[(i + 1) % commands.size()]);
        drain();
        commandChoice.push_back(double(timer.nsecsElapsed()) / 1000.0);
        mostControls = std::max(mostControls, controls());
        settle();

        // The type changed to a command line and back: the command cell gets a new control.
        timer.start();
        choose(GestureBindingsModel::type, int(GestureType::commandline));
        drain();
        typeChoice.push_back(double(timer.nsecsElapsed()) / 1000.0);
        settle();
        choose(GestureBindingsModel::type, int(GestureType::built_in));
        settle();
        mostControls = std::max(mostControls, controls());

        // The edit ended: the file is written before setProps returns.
        written = -1;
        timer.start();
        gestureProp.setProps({.editMode = false});
        const qint64 returned = timer.nsecsElapsed();
        if (written < 0) {
            std::fputs("the scheme file was not written\n", stderr);
            return 1;
        }
        endOfEdit.push_back(double(written) / 1000.0);
        endOfEditReturned.push_back(double(returned) / 1000.0);
        settle();
        editor._onSelectToggle(editor.model()->rowOfId(binding->id()), false);
        settle();
    }
    // The store's write alone, for comparison: what part of the end of an edit is the file.
    std::vector<double> writeAlone;
    const LocalSchemeEntryPtr entry = store.entryWithSchemeId(schemeId);
    for (int i = 0; i < iterations; ++i) {
        timer.start();
        store.save(entry);
        writeAlone.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    std::printf("most cell controls during the changes: %lld\n",
                static_cast<long long>(mostControls));
    std::printf("%d iterations, %s build, platform %s\n", iterations,
#ifdef NDEBUG
                "optimised",
#else
                "debug",
#endif
                qPrintable(QGuiApplication::platformName()));
    print("choice in a cell -> row drawn (command)", LatencyFigures::of(commandChoice));
    print("choice in a cell -> row drawn (type, new cell)", LatencyFigures::of(typeChoice));
    print("end of edit -> scheme file written", LatencyFigures::of(endOfEdit));
    print("end of edit -> row shown as stored", LatencyFigures::of(endOfEditReturned));
    print("the store's write of the file alone", LatencyFigures::of(writeAlone));
    return 0;
}
