#include "pages/home.h"

#include "models/holders.h"
#include "pages/content.h"
#include "pages/footer.h"
#include "utils/notificator.h"

#include "pages/gesture_editor.h"
#include "pages/local_manager.h"
#include "pages/market_or_me.h"
#include "themes/theme.h"
#include "widgets/dde_data_table.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A frame in the accent colour around the list or table that has the keyboard focus: item views
// have no focus look of their own in this window, while its buttons and fields draw theirs.
class FocusRing : public QWidget {
public:
    static constexpr int thickness = 2;

    explicit FocusRing(QWidget* host)
        : QWidget(host) {
        setObjectName(u"focusRing"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget*, QWidget* now) { follow(now); });
        connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
                qOverload<>(&QWidget::update));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        static const QSet<QEvent::Type> moves{QEvent::Move, QEvent::Resize, QEvent::Show,
                                              QEvent::Hide};
        if (moves.contains(event->type())) {
            place();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Theme::current().highlight);
        pen.setWidth(thickness);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }

private:
    void follow(QWidget* now) {
        for (const QPointer<QWidget>& watched : std::as_const(m_watched)) {
            if (watched) {
                watched->removeEventFilter(this);
            }
        }
        m_watched.clear();
        m_target = now && parentWidget()->isAncestorOf(now) && qobject_cast<QAbstractItemView*>(now)
                       ? now
                       : nullptr;
        // The view moves with the panel around it, which slides.
        for (QWidget* at = m_target; at && at != parentWidget(); at = at->parentWidget()) {
            at->installEventFilter(this);
            m_watched.append(at);
        }
        place();
    }

    void place() {
        if (!m_target || !m_target->isVisible()) {
            hide();
            return;
        }
        setGeometry(QRect(m_target->mapTo(parentWidget(), QPoint()), m_target->size()));
        raise();
        show();
        update();
    }

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
};

// Whether any of the widget is inside all its parents (a closed side panel is 0 wide, a control
// scrolled away lies outside its viewport). Covering children do not count, as they would for
// visibleRegion(): a text area lies under its own viewport.
bool onScreen(const QWidget* widget) {
    QRect area = widget->rect();
    for (const QWidget* at = widget; at && !at->isWindow(); at = at->parentWidget()) {
        area.translate(at->pos());
        area &= at->parentWidget()->rect();
        if (area.isEmpty()) {
            return false;
        }
    }
    return !area.isEmpty();
}

// A scrolling area around controls of its own (the description editor's text and toolbar) is
// no stop: the controls in it are, and the area would be one more stop without a name.
bool wrapsStops(const QWidget* widget) {
    const auto* area = qobject_cast<const QScrollArea*>(widget);
    if (!area || !area->widget()) {
        return false;
    }
    const QList<QWidget*> inside = area->widget()->findChildren<QWidget*>();
    return std::any_of(inside.begin(), inside.end(),
                       [](const QWidget* child) { return child->focusPolicy() & Qt::TabFocus; });
}

} // namespace

HomePage::HomePage(SettingsProvider& settings, ConfigsProvider& configs, Api& api, Session& session,
                   QWidget* parent)
    : QWidget(parent)
    , m_model(m_localSchemes, configs)
    , m_selection(m_model, configs, m_scheme, m_gestureProp)
    , m_actions(m_selection, m_gestureProp) {
    setObjectName(u"HomePage"_s);
    connect(&m_localSchemes, &LocalSchemesProvider::failed, this,
            [this](const QString& title, const QString& detail) {
                Notificator::error(this, title, detail);
            });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_content = new Content(PageHolders{settings, configs, m_scheme, m_gestureProp, m_localSchemes,
                                        m_model, m_selection, m_actions, m_applyUtil, api, session},
                            this);
    m_footer = new Footer(configs, api, this);
    layout->addWidget(m_content, 1);
    layout->addWidget(m_footer);
    new FocusRing(this);
}

QList<QWidget*> HomePage::tabStops() const {
    const QWidget* panels[] = {m_content->localManager(), m_content->gestureEditor(),
                               m_content->marketOrMe(), m_footer};
    struct Stop {
        QWidget* widget;
        int panel;
        QPoint centre;
    };
    std::vector<Stop> stops;
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isEnabled() ||
            !widget->isVisible() || widget->focusProxy() || !onScreen(widget) ||
            wrapsStops(widget)) {
            continue;
        }
        for (int panel = 0; panel < int(std::size(panels)); ++panel) {
            if (panels[panel]->isAncestorOf(widget)) {
                const QPoint centre = widget->mapTo(panels[panel], widget->rect().center());
                stops.push_back({widget, panel, centre});
                break;
            }
        }
    }
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return a.panel != b.panel ? a.panel < b.panel : a.centre.y() < b.centre.y();
    });
    // Controls whose middles lie within a few pixels of each other form a row, read from the
    // left.
    constexpr int rowTolerance = 6;
    for (auto row = stops.begin(); row != stops.end();) {
        auto end = std::find_if(row, stops.end(), [&row](const Stop& stop) {
            return stop.panel != row->panel || stop.centre.y() - row->centre.y() > rowTolerance;
        });
        std::stable_sort(row, end,
                         [](const Stop& a, const Stop& b) { return a.centre.x() < b.centre.x(); });
        row = end;
    }
    QList<QWidget*> ordered;
    for (const Stop& stop : stops) {
        ordered.append(stop.widget);
    }
    return ordered;
}

void HomePage::focusFirstStop() {
    const QList<QWidget*> stops = tabStops();
    auto* list = m_content->localManager()->findChild<QListView*>();
    if (list && stops.contains(list)) {
        list->setFocus(Qt::OtherFocusReason);
    } else if (stops.contains(m_content->gestureEditor()->table())) {
        m_content->gestureEditor()->table()->setFocus(Qt::OtherFocusReason);
    } else if (!stops.isEmpty()) {
        stops.front()->setFocus(Qt::OtherFocusReason);
    }
}

bool HomePage::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    const QList<QWidget*> stops = tabStops();
    if (!focus || !isAncestorOf(focus) || stops.isEmpty()) {
        return QWidget::focusNextPrevChild(next);
    }
    // The focus may be inside a stop's own children (a proxy, a popup's owner).
    qsizetype at = stops.indexOf(focus);
    for (qsizetype index = 0; at < 0 && index < stops.size(); ++index) {
        if (stops.at(index)->isAncestorOf(focus)) {
            at = index;
        }
    }
    const qsizetype count = stops.size();
    const qsizetype target =
        at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
    stops.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
