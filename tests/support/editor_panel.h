#pragma once

// Header-only: for tests that link the window's library.

#include "models/gesture_bindings_model.h"
#include "pages/gesture_editor.h"
#include "themes/theme.h"
#include "utils/paths.h"
#include "widgets/dde_button.h"
#include "widgets/dde_data_table.h"
#include "widgets/dde_dropdown.h"

#include "support/wired_holders.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <optional>

// Everything the gesture editor reads and writes, with the editor itself, as the window wires
// them, and the ways a test taps its rows, presses its buttons and reads its state. The
// bindings model is checked by QAbstractItemModelTester for as long as the panel lives.
struct EditorPanel : WiredHolders {
    GestureEditor editor{holders};
    QAbstractItemModelTester bindingsTester{editor.model(),
                                            QAbstractItemModelTester::FailureReportingMode::QtTest};

    explicit EditorPanel(QSize size = {1100, 640}) {
        settings.setProps({.isDarkMode = false});
        layout.setProps({.localManagerOpened = true, .marketOrMeOpened = true});
        editor.resize(size);
        editor.show();
        activate();
    }

    // The editor's window has the focus, as a user's window would.
    void activate() {
        editor.activateWindow();
        QApplication::setActiveWindow(&editor);
        (void)QTest::qWaitForWindowActive(&editor);
    }

    bool waitUntilReady() {
        if (selection.isReady()) {
            return true;
        }
        QSignalSpy ready(&selection, &SchemeSelection::ready);
        return ready.wait();
    }

    // Shows the local scheme stored in the file, as a tap in the local manager does.
    void open(const QString& path) { selection.selectRow(localSchemes.rowOfPath(path)); }

    DDataTable* table() const { return editor.table(); }
    GestureBindingsModel* bindings() const { return editor.model(); }
    int rows() const { return bindings()->rowCount(); }
    QString cell(int row, int column) const {
        return bindings()->index(row, column).data().toString();
    }

    // "N", "S" or "E" per row: normal, selected, editing.
    QString states() const {
        QString result;
        for (int row = 0; row < rows(); ++row) {
            switch (editor.rowState(row)) {
            case GestureEditor::RowState::normal:
                result += u'N';
                break;
            case GestureEditor::RowState::selected:
                result += u'S';
                break;
            case GestureEditor::RowState::editing:
                result += u'E';
                break;
            }
        }
        return result;
    }

    // A point of the row that no control of an editing row covers: the first column's
    // leading padding.
    QPoint rowPoint(int row) const {
        const QRect rect = table()->visualRect(bindings()->index(row, 0));
        return {rect.left() + 4, rect.center().y()};
    }

    // Lets the deferred steps of a tap run.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    void tapRow(int row) const {
        table()->ensureLayout();
        table()->scrollTo(bindings()->index(row, 0));
        QWidget* target = table()->viewport()->childAt(rowPoint(row));
        if (!target) {
            target = table()->viewport();
        }
        QTest::mouseClick(target, Qt::LeftButton, {},
                          target->mapFrom(table()->viewport(), rowPoint(row)));
        settle();
    }

    // A tap in the table area below the rows.
    void tapEmpty() const {
        const QPoint below(4, table()->viewport()->height() - 4);
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, below);
        settle();
    }

    void tapHeading() const {
        QTest::mouseClick(table()->heading()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        settle();
    }

    DButton* button(const QString& name) const { return editor.findChild<DButton*>(name); }
    void click(const QString& buttonName) const {
        QTest::mouseClick(button(buttonName), Qt::LeftButton);
        settle();
    }

    DDropdown* dropdown(int column) const {
        return qobject_cast<DDropdown*>(editor.editingCell(column));
    }

    // Chooses the option with the given value in an editing cell's drop-down, as a user's pick
    // does (a pick is announced by QComboBox::activated).
    bool choose(int column, const QVariant& value) const {
        DDropdown* box = dropdown(column);
        if (!box) {
            return false;
        }
        const int index = box->findData(value);
        if (index < 0) {
            return false;
        }
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        settle();
        return true;
    }

    QStringList optionTexts(int column) const {
        QStringList texts;
        if (DDropdown* box = dropdown(column)) {
            for (const DDropdown::Option& option : box->options()) {
                texts << option.first;
            }
        }
        return texts;
    }

    // A scheme file in the store's directory with the given id and bindings (a JSON array),
    // and a description when one is given.
    static QString writeScheme(const QString& id, const QString& name, const QString& gestures,
                               bool fromMarket = false,
                               const std::optional<QString>& description = std::nullopt) {
        QDir().mkpath(Paths::schemesDirectory());
        const QString path = Paths::schemesDirectory() + u'/' + id + QStringLiteral(".json");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            qFatal("cannot write a scheme file");
        }
        const QString desc =
            description
                ? QString::fromUtf8(
                      QJsonDocument(QJsonArray{*description}).toJson(QJsonDocument::Compact))
                      .chopped(1)
                      .mid(1)
                : QStringLiteral("null");
        file.write(QStringLiteral(R"({"id": "%1", "fromMarket": %2, "uploaded": false, )"
                                  R"("name": "%3", "desc": %5, "gestures": %4})")
                       .arg(id, fromMarket ? QStringLiteral("true") : QStringLiteral("false"), name,
                            gestures, desc)
                       .toUtf8());
        return path;
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The file's bytes with the bindings' ids, which every read draws afresh, as "<id>".
    static QString maskedFile(const QString& path) {
        static const QRegularExpression bindingId(
            QStringLiteral(R"re((\n {12}"id": )"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-)re"
                           R"re([0-9a-f]{4}-[0-9a-f]{12}")re"));
        return QString::fromUtf8(read(path)).replace(bindingId, QStringLiteral(R"re(\1"<id>")re"));
    }

    // Where two texts first differ, line by line, for a readable failure.
    static QString difference(const QString& actual, const QString& expected) {
        const QStringList a = actual.split(u'\n');
        const QStringList e = expected.split(u'\n');
        for (qsizetype line = 0; line < std::max(a.size(), e.size()); ++line) {
            if (a.value(line) != e.value(line)) {
                return QStringLiteral("line %1: actual \"%2\", expected \"%3\"\nactual:\n%4")
                    .arg(line + 1)
                    .arg(a.value(line), e.value(line), actual);
            }
        }
        return {};
    }

    // The file holds exactly this text, the bindings' ids aside.
    static bool fileIs(const QString& path, const QString& expected, QString* why) {
        const QString actual = maskedFile(path);
        *why = difference(actual, expected);
        return actual == expected;
    }

    // The exact text of a scheme file, bindings given as "fingers gesture direction type
    // command remark" with "-" for null and "~" for a space.
    static QString schemeText(const QString& id, const QString& name, const QStringList& bindings,
                              bool fromMarket = false) {
        const auto text = [](const QString& value) {
            return value == QStringLiteral("-") ? QStringLiteral("null")
                                                : u'"' + QString(value).replace(u'~', u' ') + u'"';
        };
        QStringList objects;
        for (const QString& binding : bindings) {
            const QStringList f = binding.split(u' ');
            objects << QStringLiteral("        {\n"
                                      "            \"id\": \"<id>\",\n"
                                      "            \"gesture\": \"%1\",\n"
                                      "            \"direction\": \"%2\",\n"
                                      "            \"fingers\": %3,\n"
                                      "            \"type\": \"%4\",\n"
                                      "            \"command\": %5,\n"
                                      "            \"remark\": %6\n"
                                      "        }")
                           .arg(f[1], f[2], f[0], f[3], text(f[4]), text(f[5]));
        }
        const QString gestures = objects.isEmpty()
                                     ? QStringLiteral("[]")
                                     : QStringLiteral("[\n") + objects.join(QStringLiteral(",\n")) +
                                           QStringLiteral("\n    ]");
        return QStringLiteral("{\n"
                              "    \"id\": \"%1\",\n"
                              "    \"fromMarket\": %2,\n"
                              "    \"uploaded\": false,\n"
                              "    \"name\": \"%3\",\n"
                              "    \"desc\": null,\n"
                              "    \"gestures\": %4\n"
                              "}")
            .arg(id, fromMarket ? QStringLiteral("true") : QStringLiteral("false"), name, gestures);
    }
};
