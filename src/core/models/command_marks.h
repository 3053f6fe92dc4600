#pragma once

#include "models/scheme.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What a command line would do that a user should know before running someone else's scheme.
// In the order they are shown: the gravest first.
enum class CommandMark {
    // Fetches code from the network and runs it: curl … | sh, bash <(wget -O- …).
    runsDownloaded,
    // Deletes or overwrites files: rm, dd of=, shred, find -delete, > ~/.profile.
    deletesFiles,
    // Asks for more rights: sudo, pkexec, su, doas.
    asksRights,
    // Changes the system: services, packages, recursive permissions, writes under /etc.
    changesSystem,
    // Sends data away: curl -d @file, nc, scp to another host.
    sendsData,
    // Hides what it runs: eval, decoded text run as code, long escaped strings.
    hidesCode,
};

// One mark and the part of the command that caused it, as written in the command.
struct CommandFinding {
    CommandMark mark;
    QString cause;

    bool operator==(const CommandFinding&) const = default;
};

// Reads command lines the way a POSIX shell splits them (quotes, escapes, ; && || | & and line
// breaks, $( ), backticks, <( ), redirections, and the code given to sh -c, eval, su -c, sudo
// and terminals, nested) and marks what the commands would do. It reads the words the shell
// would run, so `echo "rm -rf ~"` is harmless and `r\m -rf ~` is not. It informs: it never
// decides whether something may run.
class CommandMarks {
public:
    // Findings of one command line: at most one per mark and cause, marks in the order of the
    // enumeration, causes in the order they appear.
    static std::vector<CommandFinding> ofCommandLine(const QString& line);
    // A command line's findings; a shortcut is a key chord the desktop sends with
    // "xdotool key <keys>" through a shell, so it is marked only when it is not plain key names
    // (then it would run as shell code); built-in operations do nothing of the sort.
    static std::vector<CommandFinding> ofBinding(const GestureProp& binding);
    // The distinct marks of every binding, in the order of the enumeration.
    static std::vector<CommandMark>
    marksOf(const std::vector<std::shared_ptr<const GestureProp>>& gestures);
    static std::vector<CommandMark> marksOf(const GesturePropList& gestures);
    static std::vector<CommandMark> marksOf(const std::vector<CommandFinding>& findings);

    static const std::vector<CommandMark>& all();
    // "runs_downloaded", "deletes_files", "asks_rights", "changes_system", "sends_data",
    // "hides_code": how the market names the marks.
    static QString nameOf(CommandMark mark);
    static std::optional<CommandMark> byName(const QString& name);
    static QStringList namesOf(const std::vector<CommandMark>& marks);
    // The known names of a list, in the order of the enumeration, each once; unknown names (a
    // newer market's) are left out.
    static std::vector<CommandMark> fromNames(const QStringList& names);

    // The short text shown beside a mark's icon, and the sentence read to screen readers, in
    // the interface's language.
    static QString shortText(CommandMark mark);
    static QString accessibleText(CommandMark mark);
    // The icon's name (see the icon table).
    static QString iconName(CommandMark mark);
    // "Deletes or overwrites files: rm -rf ~/x", one line per finding.
    static QStringList describe(const std::vector<CommandFinding>& findings);

    // A cause longer than this is cut (with "…"): a line must stay readable.
    static constexpr int maxCauseLength = 160;
};
