#pragma once

#include "models/scheme.h"
#include "models/scheme_update.h"

#include <QDialog>
#include <functional>
#include <optional>

class QListWidget;

// What an update of a downloaded scheme changes, binding by binding, with Update and Not now;
// or, for a scheme that left the market, what became of it with Close only. Opened with open():
// the choice comes back through the callback, never a nested event loop.
class SchemeUpdateDialog : public QDialog {
    Q_OBJECT
public:
    // An update from the scheme held to the newer one (its name, bindings and version).
    SchemeUpdateDialog(const Scheme& held, const Scheme& newer, std::function<void()> onUpdate,
                       QWidget* parent = nullptr);
    // A scheme that left the market: the text says how.
    SchemeUpdateDialog(const Scheme& held, const MarketUpdate& update, QWidget* parent = nullptr);

    // A binding written out: fingers, gesture and direction, then its action (the command line
    // or the shortcut as it is).
    static QString bindingText(const GestureProp& prop);
    // One line per change: risk marks first, then removed and changed bindings, then added ones.
    static QStringList changeLines(const GesturePropList& before, const GesturePropList& after);

private:
    void build(const QString& title, const QString& summary, const QStringList& lines,
               bool offersUpdate);

    std::function<void()> m_onUpdate;
    QListWidget* m_changes = nullptr;
};
