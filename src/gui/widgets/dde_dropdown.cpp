/*
 * Draws a combo box by hand as text and a down-arrow, and fills it from options that carry values.
 * setOptions() brings the list and the selection in line with what the owner passes, with the
 * box's signals blocked, and paintEvent() shows the resulting current text. boxWidthFor() adds up
 * the same spacing that paintEvent() lays out, so the two must change together. The first
 * drop-down built also installs an accessibility factory, whose interface reads the live state of
 * the box and opens its popup.
 */
#include "widgets/dde_dropdown.h"

#include "themes/theme.h"
#include "widgets/icons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

constexpr int bodyPixelSize = 14;

// A drop-down to screen readers: a combo box named by its accessible name (its column heading
// and value in the editor) whose value is the chosen option; pressing it opens the options.
// Qt's own combo box interface names a combo box by its value alone.
class DropdownAccessible : public QAccessibleWidget {
public:
    explicit DropdownAccessible(DDropdown* box)
        : QAccessibleWidget(box, QAccessible::ComboBox) {}

    // Without an accessible name the chosen option serves as the name too, so the control is not
    // announced nameless.
    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return box()->accessibleName().isEmpty() ? box()->currentText()
                                                     : box()->accessibleName();
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << showMenuAction() << pressAction();
    }

    // Showing the menu and pressing both open the popup; other actions, such as taking the focus,
    // stay with Qt.
    void doAction(const QString& actionName) override {
        if (actionName == showMenuAction() || actionName == pressAction()) {
            box()->showPopup();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    DDropdown* box() const { return static_cast<DDropdown*>(widget()); }
};

// Qt tries the class names of an object from the most derived upwards, so null for another name
// lets its search go on. Qt owns the interface returned here.
QAccessibleInterface* dropdownAccessible(const QString& className, QObject* object) {
    if (className == QLatin1StringView(DDropdown::staticMetaObject.className())) {
        if (auto* box = qobject_cast<DDropdown*>(object)) {
            return new DropdownAccessible(box);
        }
    }
    return nullptr;
}

} // namespace

DDropdown::DDropdown(qreal textScale, QWidget* parent)
    : QComboBox(parent) {
    setObjectName(QStringLiteral("dropdownBox"));
    QFont scaled = font();
    // Rounded to whole pixels: a scale of 0.8 gives 14 * 0.8 = 11.2, so 11.
    scaled.setPixelSize(qRound(bodyPixelSize * textScale));
    setFont(scaled);
    setFocusPolicy(Qt::StrongFocus);
    setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    // The static initialiser runs once per process, however many boxes are built.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&dropdownAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
            qOverload<>(&QWidget::update));
}

void DDropdown::setOptions(const QList<Option>& options, const QVariant& current) {
    bool changed = false;
    if (options != this->options()) {
        const QSignalBlocker blocker(this);
        clear();
        for (const Option& option : options) {
            addItem(option.first, option.second);
        }
        changed = true;
    }
    // Looked up after the refill, because adding to an empty box selects its first item. A value
    // that no option carries gives -1, which leaves the box with no choice and an empty text.
    const int index = findData(current);
    if (index != currentIndex()) {
        const QSignalBlocker blocker(this);
        setCurrentIndex(index);
        changed = true;
    }
    if (changed) {
        update();
    }
}

int DDropdown::boxWidthFor(const QStringList& labels, const QFont& font, int minimum) {
    const QFontMetrics metrics(font);
    int widest = 0;
    for (const QString& label : labels) {
        widest = std::max(widest, metrics.horizontalAdvance(label));
    }
    // The fixed parts add up to 40. A widest label of 60 gives a box of 100, a drop-down of 82
    // inside it and a text area of 82 - 21 = 61, one pixel to spare before eliding starts.
    const int needed = hostPadding + trailingGap + textInset + widest + 2 + arrowSize + 1;
    return std::max(minimum, needed);
}

QList<DDropdown::Option> DDropdown::options() const {
    QList<Option> result;
    for (int i = 0; i < count(); ++i) {
        result.append({itemText(i), itemData(i)});
    }
    return result;
}

void DDropdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = Theme::current();
    const QRect area = rect();
    // right() is the last pixel inside the box, so in a width of 82 the arrow starts at 65 and the
    // text area ends at 63.
    const QRect arrow(area.right() - arrowSize, area.center().y() - arrowSize / 2, arrowSize,
                      arrowSize);
    const QRect text = area.adjusted(textInset, 0, -arrowSize - 2, 0);
    painter.setFont(font());
    painter.setPen(isEnabled() ? theme.textColor : theme.divider);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(currentText(), Qt::ElideRight, text.width()));
    painter.drawPixmap(arrow, Icons::pixmap(QStringLiteral("expand_more"), arrowSize,
                                            theme.iconColor, 1.0, devicePixelRatioF()));
    if (hasFocus()) {
        // The pen is 2 wide and centred on the path, so an inset of 1 keeps the whole outline
        // inside the widget.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(area).adjusted(1, 1, -1, -1), 4, 4);
        painter.setPen(QPen(theme.highlight, 2));
        painter.drawPath(outline);
    }
}
