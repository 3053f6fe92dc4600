#pragma once

#include <QString>
#include <array>
#include <optional>

namespace swipeloom_api {

// The public name of a market account: shown as the author of its schemes. Lengths are counted
// in Unicode characters, as the market counts them.
struct DisplayNameRules {
    static constexpr int minLength = 2;
    static constexpr int maxLength = 32;

    enum class Problem { none, length, controlCharacter, reserved };

    // The name as it is stored: the typed text without the white space at its ends.
    static QString normalised(const QString& typed);
    // What is wrong with a normalised name. Names of the form the market gives accounts that
    // chose none ("Swiper" and a number, in any letter case) are reserved: they would pass for
    // another account's.
    static Problem problemOf(const QString& name);
    // The key that makes names unique whatever their letter case.
    static QString folded(const QString& name);
    // The name of an account that chose none: neutral, made of its number alone.
    static QString generated(qint64 accountId);
    // The market's words for each problem.
    static QString message(Problem problem);
};

// Why a scheme is reported.
enum class ReportReason { harmful, misleading, offensive, spam, other };
inline constexpr std::array<ReportReason, 5> reportReasons{
    ReportReason::harmful, ReportReason::misleading, ReportReason::offensive, ReportReason::spam,
    ReportReason::other};
QString nameOf(ReportReason reason);
std::optional<ReportReason> reportReasonByName(const QString& name);

struct ReportRules {
    // The one line a report may carry (required with "other").
    static constexpr int maxTextLength = 200;

    // What is wrong with a report's text for the reason: empty when nothing. The text is taken
    // as normalised (without the white space at its ends).
    static QString problemOf(ReportReason reason, const QString& text);
    static QString normalised(const QString& typed) { return typed.trimmed(); }
};

} // namespace swipeloom_api
