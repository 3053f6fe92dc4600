/*
 * Checks a scheme's bindings against the tree of possible combinations and words each finding as
 * one line of text. problemsOf walks the list once: the tree says what exists, a set of the
 * combinations met so far finds repeats, and shortcut commands go through a pattern. The list's
 * length is looked at last. No problem stops the walk, so a caller gets all findings of the kinds
 * it asked for, and nothing is kept between calls.
 */
#include "models/scheme_validator.h"

#include "models/scheme_tree.h"

#include <QRegularExpression>
#include <algorithm>
#include <set>
#include <tuple>

using namespace Qt::StringLiterals;

// Works on half-filled bindings too: an absent field prints as "?" and an absent command as
// "null", so problemsOf can name a binding before it has checked its fields.
QString SchemeValidator::describe(const GestureProp& prop) {
    return (prop.fingers ? QString::number(*prop.fingers) : u"?"_s) + u" fingers "_s +
           (prop.gesture ? EnumNames::of(*prop.gesture) : u"?"_s) + u' ' +
           (prop.direction ? EnumNames::of(*prop.direction) : u"?"_s) + u" -> "_s +
           (prop.type ? EnumNames::of(*prop.type) : u"?"_s) + u' ' +
           prop.command.value_or(u"null"_s);
}

QStringList SchemeValidator::summarize(const QStringList& lines,
                                       const std::function<QString(qsizetype)>& andMore,
                                       qsizetype shown) {
    // Saying "and 1 more" takes the line the problem itself would.
    if (lines.size() <= shown + 1) {
        return lines;
    }
    QStringList result = lines.first(shown);
    // andMore is never asked about a single line: with shown at 3, four lines come back whole,
    // while five become three and andMore(2).
    result << andMore(lines.size() - shown);
    return result;
}

bool SchemeValidator::isSafeShortcut(const std::optional<QString>& command) {
    // The outer optional group lets an empty command through. A "+" has to stand between two
    // names: "Control_L+t" matches, "Control_L++t" does not.
    static const QRegularExpression keys(u"^(?:[A-Za-z0-9_]+(?:\\+[A-Za-z0-9_]+)*)?$"_s);
    return !command || keys.match(*command).hasMatch();
}

std::vector<SchemeValidator::Problem> SchemeValidator::problemsOf(const Scheme& scheme) {
    return problemsOf(scheme, {Kind::impossibleCombination, Kind::duplicateCombination,
                               Kind::tooManyBindings, Kind::unsafeShortcut});
}

std::vector<SchemeValidator::Problem>
SchemeValidator::problemsOf(const Scheme& scheme, std::initializer_list<Kind> kinds) {
    const auto wanted = [&kinds](Kind kind) {
        return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
    };
    std::vector<Problem> problems;
    if (!scheme.gestures) {
        return problems;
    }
    const SchemeTree tree;
    std::set<std::tuple<int, int, int>> seen;
    int index = 0;
    for (const GesturePropPtr& prop : *scheme.gestures) {
        const QString binding = describe(*prop);
        if (!tree.leaf(prop->fingers, prop->gesture, prop->direction)) {
            if (wanted(Kind::impossibleCombination)) {
                QString reason;
                // Only the first reason that applies is given. The order matters: the last branch
                // dereferences gesture and direction, which the one before it has found present.
                if (!prop->fingers || !tree.child(*prop->fingers)) {
                    reason = u"the finger count must be 3, 4 or 5"_s;
                } else if (!prop->gesture || !prop->direction) {
                    reason = u"the gesture and its direction must both be given"_s;
                } else {
                    reason = EnumNames::of(*prop->gesture) + u" has no direction \""_s +
                             EnumNames::of(*prop->direction) + u'"';
                }
                problems.push_back(
                    {Kind::impossibleCombination, index, binding + u": "_s + reason});
            }
        } else {
            const auto key = std::make_tuple(*prop->fingers, static_cast<int>(*prop->gesture),
                                             static_cast<int>(*prop->direction));
            // The first binding of a combination passes and each later one is reported at its own
            // index, so three alike give two problems.
            if (!seen.insert(key).second && wanted(Kind::duplicateCombination)) {
                problems.push_back({Kind::duplicateCombination, index,
                                    binding + u": this combination is bound more than once"_s});
            }
        }
        // Independent of the combination check, so one binding can give two problems.
        if (prop->type == GestureType::shortcut && !isSafeShortcut(prop->command) &&
            wanted(Kind::unsafeShortcut)) {
            problems.push_back(
                {Kind::unsafeShortcut, index,
                 binding + u": a shortcut must be key names joined with \"+\" (letters, digits "
                           "and \"_\" only)"_s});
        }
        ++index;
    }
    if (static_cast<int>(scheme.gestures->size()) > maxBindings && wanted(Kind::tooManyBindings)) {
        // Indices start at 0, so maxBindings is the position of the first binding too many: with
        // 22 bindings, index 21 is the last one.
        problems.push_back({Kind::tooManyBindings, maxBindings,
                            u"the scheme has "_s + QString::number(scheme.gestures->size()) +
                                u" bindings; at most "_s + QString::number(maxBindings) +
                                u" combinations exist"_s});
    }
    return problems;
}
