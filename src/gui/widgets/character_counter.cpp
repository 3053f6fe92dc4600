/*
 * A label that shows how much of a text limit is used, with static helpers that measure a text and
 * cut fresh input back. keepWithin() trims a field through cutFrom() and returns a count fit for
 * setCount(), which passes changes on to retranslate(); that rebuilds both texts and the
 * visibility from m_count and m_limit.
 */
#include "widgets/character_counter.h"

#include "swipeloom_api/upload_rules.h"
#include "utils/localization.h"

#include <QLineEdit>

using namespace Qt::StringLiterals;

CharacterCounter::CharacterCounter(int limit, QWidget* parent)
    : QLabel(parent)
    , m_limit(limit) {
    setObjectName(u"characterCounter"_s);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &CharacterCounter::retranslate);
    retranslate();
}

int CharacterCounter::characters(const QString& text) {
    return swipeloom_api::SchemeLimits::characters(text);
}

// Steps back one code point at a time: for two letters and an emoji (length 4) with start 0, end 4
// and excess 1, both halves of the emoji go and the result is 2.
qsizetype CharacterCounter::cutFrom(const QString& text, qsizetype start, qsizetype end,
                                    int excess) {
    // end first: start is clamped against it, and std::clamp needs ordered bounds.
    end = std::clamp(end, qsizetype(0), text.size());
    start = std::clamp(start, qsizetype(0), end);
    qsizetype from = end;
    for (; excess > 0 && from > start; --excess) {
        --from;
        if (from > start && text[from].isLowSurrogate() && text[from - 1].isHighSurrogate()) {
            --from;
        }
    }
    return from;
}

int CharacterCounter::keepWithin(QLineEdit* field, int allowed) {
    const QString text = field->text();
    const int characters = CharacterCounter::characters(text);
    if (characters <= allowed) {
        return characters;
    }
    // Text behind the cursor survives: "abcXYdef" with the cursor at 5 and 6 allowed loses "XY".
    const qsizetype end = field->cursorPosition();
    const qsizetype from = cutFrom(text, 0, end, characters - allowed);
    field->setText(text.left(from) + text.mid(end));
    field->setCursorPosition(int(from));
    return CharacterCounter::characters(field->text());
}

void CharacterCounter::setCount(int count) {
    if (count == m_count) {
        return;
    }
    m_count = count;
    retranslate();
}

void CharacterCounter::retranslate() {
    const QHash<QString, QString> args = {{u"count"_s, QString::number(m_count)},
                                          {u"max"_s, QString::number(m_limit)}};
    QLabel::setText(Localization::text(u"str.character_counter"_s, args));
    setAccessibleName(Localization::text(u"str.character_count"_s, args));
    // From 90 % of the limit on (an old text may even be longer than it).
    setVisible(qint64(m_count) * 100 >= qint64(m_limit) * shownFromPercent);
}
