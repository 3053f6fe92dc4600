/*
 * Runs the swipeloom-cli tool: Cli::run takes the first argument as a command name, looks it up in
 * the table of commands(), and runCommand parses the rest and calls the function the table names.
 * That function returns the exit status or throws InputError (status 1) or UsageError (status 2),
 * which Cli::run turns into a message on standard error. Commands that name a scheme find it
 * through findScheme, which asks the index first and reads the scheme folder when the index has no
 * answer. The text table has to be initialised before commands() is first called, because the
 * table keeps its sentences in the language of that moment.
 */
#include "cli/cli.h"

#include "extensions/sout_extension.h"
#include "models/command_marks.h"
#include "models/configs.h"
#include "models/local_schemes.h"
#include "models/local_schemes_linux.h"
#include "models/scheme.h"
#include "models/scheme_index.h"
#include "models/scheme_validator.h"
#include "utils/agent_client.h"
#include "utils/apply_scheme_linux.h"
#include "utils/dde_desktop.h"
#include "utils/desktop_gestures.h"
#include "utils/file_io.h"
#include "utils/gesture_service.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/package_info.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Bad input or nothing found: exit status 1.
class InputError : public std::runtime_error {
public:
    // The message is kept as UTF-8, so whoever catches it must decode what() with
    // QString::fromUtf8, as the handlers here do.
    explicit InputError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// A command line that does not fit the command: exit status 2.
class UsageError : public std::runtime_error {
public:
    // A sibling of InputError, not a kind of it: a handler for one lets the other pass. Both are
    // runtime errors, so Cli::run has to catch this one before std::exception to tell status 2
    // from status 1.
    explicit UsageError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// The tool's own sentence under "cli.<key>" of the text table, in the app's language.
QString say(const QString& key, const QHash<QString, QString>& args = {}) {
    // The prefix is added here, so callers leave it out: say("list.market") looks up
    // "cli.list.market".
    return Localization::text(u"cli."_s + key, args);
}

// "1 binding", "2 bindings": the sentence under key ".one" or ".other", with {count}.
QString sayCount(const QString& key, qsizetype count) {
    // Only exactly 1 takes the singular; 0 reads as the plural, like 2.
    return say(key + (count == 1 ? u".one"_s : u".other"_s),
               {{u"count"_s, QString::number(count)}});
}

// Writes the bytes by their length instead of as a C string, so a zero byte does not cut the
// output short. The flush after each call keeps results in step with messages that go to standard
// error.
void writeOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// Encodes as UTF-8 whatever the locale of the terminal is.
void printLine(const QString& line) {
    writeOut(line.toUtf8() + '\n');
}

// The tool's name is put before the first line alone; a message of several lines carries its own
// indentation for the rest. Nothing is flushed, since standard error is not fully buffered.
void printError(const QString& message) {
    const QByteArray bytes = u"swipeloom-cli: "_s.toUtf8() + message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

// One row of the table in commands(). The three texts are finished sentences, not keys, so they
// are looked up when the table is built.
struct Command {
    QString synopsis;
    QString summary;
    QString details;
    std::vector<QCommandLineOption> options;
    // Both limits are inclusive and count positional arguments; options such as --json do not
    // count.
    int minArguments;
    int maxArguments; // -1: any number
    // Gets the positional arguments after runCommand has checked their number, which is why the
    // commands read arguments.at(0) without a test of their own. Returns the exit status, or
    // throws InputError or UsageError.
    std::function<int(const QCommandLineParser&, const QStringList&)> run;
};

// --- Shared steps --------------------------------------------------------------------------

// What is said about files of the scheme folder that are no schemes: each of them by `list`,
// whose business they are, and one line at most by every other command.
enum class Skipped { eachFile, oneLine };

// Reads the whole scheme folder, refreshes the index from what it found and returns the list the
// commands work on. Skipped files are told before the listing's own error is thrown, so they are
// reported even when the command then fails.
LocalSchemeEntryList loadStore(Skipped tell = Skipped::oneLine) {
    Localization::instance().init();
    LocalSchemesListing listing = LocalSchemes::listDirectory();
    if (tell == Skipped::eachFile) {
        // std::as_const keeps the loop from detaching the list, which would copy it.
        for (const SkippedSchemeFile& skipped : std::as_const(listing.skipped)) {
            SoutExtension::sout(
                say(u"list.skipped"_s, {{u"path"_s, skipped.path}, {u"reason"_s, skipped.reason}}));
        }
    } else if (!listing.skipped.isEmpty()) {
        SoutExtension::sout(sayCount(u"note.skipped"_s, listing.skipped.size()));
    }
    // Thrown before the index is saved, so a listing that failed does not replace what the index
    // holds.
    if (!listing.error.isEmpty()) {
        throw InputError(listing.error);
    }
    // Must come before the next line, which moves the entries out of the listing.
    SchemeIndex::save(listing);
    return LocalSchemes::initialList(std::move(listing.entries));
}

// The names a scheme answers to: its own, and for the system default scheme its name in either
// interface language.
QStringList namesOf(const LocalSchemeEntry& entry) {
    // May return several names or none. A scheme without a name of its own, unless it is the
    // system default, can be reached by its id alone.
    QStringList names;
    if (entry.scheme->name) {
        names << *entry.scheme->name;
    }
    if (entry.scheme->isSystemDefault()) {
        // Both languages are looked up by locale instead of through the current one, so a script
        // that uses the default scheme's name goes on working after the interface language
        // changes.
        for (SupportedLocale locale : Constants::supportedLocales()) {
            names << Localization::rawLookup(Constants::localeName(locale),
                                             u"local_manager.default_scheme.label"_s);
        }
    }
    return names;
}

// The names new schemes have to keep clear of, as input for DesktopGestures::freeName. The default
// scheme's labels count as taken too.
QStringList takenNames(const LocalSchemeEntryList& entries) {
    QStringList names;
    for (const LocalSchemeEntryPtr& entry : entries) {
        names << namesOf(*entry);
    }
    return names;
}

// The scheme a command line names: an id first, then a name (see namesOf).
LocalSchemeEntryPtr resolve(const LocalSchemeEntryList& entries, const QString& idOrName) {
    // The ids of the whole list are tried before any name. If one scheme is named "x" and a later
    // one has the id "x", then "x" means the later one.
    for (const LocalSchemeEntryPtr& entry : entries) {
        if (entry->scheme->id == idOrName) {
            return entry;
        }
    }
    // Collects schemes, not matching names: a scheme that has the same name twice, as the default
    // would if both languages used one label, still counts once and is not ambiguous with itself.
    std::vector<LocalSchemeEntryPtr> named;
    for (const LocalSchemeEntryPtr& entry : entries) {
        if (namesOf(*entry).contains(idOrName)) {
            named.push_back(entry);
        }
    }
    if (named.empty()) {
        throw InputError(say(u"error.not_found"_s, {{u"name"_s, idOrName}}));
    }
    // No guess is made between schemes of the same name. The message lists their ids, any of which
    // can be given instead.
    if (named.size() > 1) {
        QStringList candidates;
        for (const LocalSchemeEntryPtr& entry : named) {
            candidates << entry->scheme->id;
        }
        throw InputError(say(u"error.ambiguous"_s,
                             {{u"name"_s, idOrName}, {u"ids"_s, candidates.join(u", "_s)}}));
    }
    return named.front();
}

// The scheme a command line names, as resolve finds it in the whole store. The index answers
// without reading every scheme file when it can; the system default scheme, which has no file,
// is among the candidates, so that a name both it and a file have stays ambiguous.
LocalSchemeEntryPtr findScheme(const QString& idOrName) {
    // An empty optional means that the index cannot answer, and the search goes on below. A list
    // it does return still passes through resolve, so the order of id before name and the errors
    // are the same on both ways.
    if (std::optional<LocalSchemeEntryList> indexed = SchemeIndex::find(idOrName)) {
        return resolve(LocalSchemes::initialList(std::move(*indexed)), idOrName);
    }
    // The default scheme's id is settled here without reading the folder. Its name is not, since a
    // file may bear the same name and only the full list can show that.
    const LocalSchemeEntryPtr systemDefault = LocalSchemeEntryLinux::systemDefault();
    if (systemDefault->scheme->id == idOrName) {
        return systemDefault;
    }
    // The slow way: loadStore reads the folder and also saves the index, so later lookups can
    // profit from it.
    return resolve(loadStore(), idOrName);
}

// Scheme files named on the command line are read by the store's own rules: regular files of
// at most LocalSchemes::maxFileSize bytes.
std::shared_ptr<Scheme> readSchemeFile(const QString& path) {
    // The path goes in front of the reason, so that with several files on the command line the
    // message tells which one failed.
    try {
        return LocalSchemes::readSchemeFile(path);
    } catch (const std::runtime_error& e) {
        throw InputError(path + u": "_s + QString::fromUtf8(e.what()));
    }
}

// Keeps the texts and their order, dropping the rest of each problem, so that they fit summaryOf.
QStringList messagesOf(const std::vector<SchemeValidator::Problem>& problems) {
    QStringList messages;
    for (const SchemeValidator::Problem& problem : problems) {
        messages << problem.message;
    }
    return messages;
}

// An empty list means that the validator has nothing against the scheme; import and validate
// decide on that.
QStringList problemsOf(const Scheme& scheme) {
    return messagesOf(SchemeValidator::problemsOf(scheme));
}

// "N problems", then the first few, indented, and how many more: thousands of bindings make
// a few lines.
QStringList summaryOf(const QStringList& problems) {
    // The count line is there even for an empty list. refuse and importCommand rely on it: they
    // replace the front line with a longer sentence that contains it.
    QStringList lines{sayCount(u"problems"_s, problems.size())};
    // How many problems are shown is up to summarize; the lambda only words the line for those
    // that are left over.
    for (const QString& line : SchemeValidator::summarize(problems, [](qsizetype more) {
             return say(u"problems.more"_s, {{u"count"_s, QString::number(more)}});
         })) {
        lines << u"  "_s + line;
    }
    return lines;
}

// Applying goes no further than the validator lets it, on either desktop.
[[noreturn]] void refuse(const SchemeApplyUtil::Outcome& outcome) {
    // Unsafe shortcuts are listed in full, each on its line, while other problems are shortened by
    // summaryOf. Both end in one InputError whose lines are joined, so the command stops here with
    // status 1.
    if (outcome.status == SchemeApplyUtil::Outcome::Status::unsafeShortcut) {
        QStringList lines{say(u"apply.unsafe"_s)};
        for (const SchemeValidator::Problem& problem : outcome.unsafe) {
            lines << u"  "_s + problem.message;
        }
        throw InputError(lines.join(u'\n'));
    }
    QStringList lines = summaryOf(messagesOf(outcome.problems));
    // The count line becomes part of the sentence: "3 problems" is passed on as {problems} and the
    // result takes its place at the front.
    lines.front() = say(u"apply.invalid"_s, {{u"problems"_s, lines.front()}});
    throw InputError(lines.join(u'\n'));
}

// The applied mark lives in the preference store, which the window reads at start. The
// configuration record is the window's own; the token is never loaded here, and the record
// leaves a token it has not loaded alone.
ConfigsProvider& configs() {
    // Built on the first call and kept for the rest of the run, so a command that does not ask for
    // the applied mark does not open the preference store. The application object has to exist by
    // then, as its instance is handed to the provider.
    static ConfigsProvider* provider = [] {
        H::instance().openPreferenceStore();
        return new ConfigsProvider(QCoreApplication::instance());
    }();
    return *provider;
}

// Empty when no scheme is recorded as applied. Comparing an empty optional with an id gives false,
// so listCommand needs no test for that case.
std::optional<QString> appliedSchemeId() {
    return configs().value().appliedSchemeId;
}

// --- Commands ------------------------------------------------------------------------------

int listCommand(const QCommandLineParser& parser, const QStringList&) {
    // The one command that reports each skipped file by path and reason; the others settle for a
    // count.
    const LocalSchemeEntryList entries = loadStore(Skipped::eachFile);
    const std::optional<QString> applied = appliedSchemeId();
    if (parser.isSet(u"json"_s)) {
        OrderedJson list = OrderedJson::array();
        for (const LocalSchemeEntryPtr& entry : entries) {
            const Scheme& scheme = *entry->scheme;
            OrderedJson item = OrderedJson::object();
            item["id"] = scheme.id.toStdString();
            // A scheme without a name gets null here, not an empty string, so a reader of the JSON
            // can tell the two apart.
            item["name"] = scheme.name ? OrderedJson(scheme.name->toStdString()) : OrderedJson();
            item["path"] = entry->path.toStdString();
            // The two marks may be absent from a scheme; absent is reported as false, so the keys
            // are there for every entry.
            item["fromMarket"] = scheme.fromMarket.value_or(false);
            item["uploaded"] = scheme.uploaded.value_or(false);
            item["applied"] = applied == scheme.id;
            item["bindings"] = scheme.gestures ? scheme.gestures->size() : 0;
            // The number of problems, not their texts. Above 0 it means the same as the "cannot
            // apply" mark in the plain list.
            item["problems"] = SchemeValidator::problemsOf(scheme).size();
            list.push_back(std::move(item));
        }
        // Indented by 4 with non-ASCII characters left as they are. Bytes that are no valid UTF-8
        // are replaced instead of making dump throw, so one odd name does not cost the whole list.
        const std::string text = list.dump(4, ' ', false, OrderedJson::error_handler_t::replace);
        writeOut(QByteArray::fromStdString(text) + '\n');
        return Cli::success;
    }
    for (const LocalSchemeEntryPtr& entry : entries) {
        const Scheme& scheme = *entry->scheme;
        QStringList marks;
        // The mark is an optional bool, and comparing it with true makes an absent one count as
        // false.
        if (scheme.fromMarket == true) {
            marks << say(u"list.market"_s);
        }
        // A download from someone else's shared scheme is marked "uploaded" too; it is not one
        // the user uploaded.
        if (scheme.uploaded == true && scheme.fromMarket != true) {
            marks << say(u"list.uploaded"_s);
        }
        const qsizetype count =
            scheme.gestures ? static_cast<qsizetype>(scheme.gestures->size()) : 0;
        // Added for every scheme, also with 0 bindings, so the brackets at the end of the line are
        // not left empty.
        marks << sayCount(u"bindings"_s, count);
        // A scheme that reads fine may still be one that applying refuses.
        const qsizetype problems =
            static_cast<qsizetype>(SchemeValidator::problemsOf(scheme).size());
        if (problems > 0) {
            marks << say(u"list.cannot_apply"_s,
                         {{u"problems"_s, sayCount(u"problems"_s, problems)}});
        }
        // The applied scheme starts with "* ", the others with two spaces, which keeps the ids in
        // one column. A missing name leaves its place empty.
        printLine((applied == scheme.id ? u"* "_s : u"  "_s) + scheme.id + u"  "_s +
                  scheme.name.value_or(QString()) + u"  ["_s + marks.join(u", "_s) + u']');
    }
    return Cli::success;
}

int showCommand(const QCommandLineParser&, const QStringList& arguments) {
    // The text ends its line on a terminal; the file export writes stays byte for byte.
    writeOut(findScheme(arguments.at(0))->scheme->toJsonText() + '\n');
    return Cli::success;
}

// Prints what the gesture file would contain for this scheme, without looking at the desktop or
// writing anything to it.
int configCommand(const QCommandLineParser&, const QStringList& arguments) {
    const std::shared_ptr<Scheme> scheme = findScheme(arguments.at(0))->scheme;
    // Stands in for a scheme that has no gestures at all, so that it is turned into text like an
    // empty list.
    const GesturePropList none;
    // The file's text, then the end of the line (the file itself has none).
    writeOut(
        SchemeApplyUtil::transGesturePropsToConfig(scheme->gestures ? *scheme->gestures : none) +
        '\n');
    return Cli::success;
}

// The generation as the README names it.
QString generationCode(DesktopGeneration generation) {
    // Each generation has its own case and there is no default; the empty string at the end is for
    // a value outside the enumeration.
    switch (generation) {
    case DesktopGeneration::gestureFile:
        return u"A"_s;
    case DesktopGeneration::gestureDaemon:
        return u"B"_s;
    case DesktopGeneration::shortcutService:
        return u"C"_s;
    }
    return {};
}

// Tells where the gestures are kept: for the file generation the path of the file, for the other
// two the name and object path of the service.
QString generationSummary(DesktopGeneration generation) {
    switch (generation) {
    case DesktopGeneration::gestureFile:
        return say(u"desktop.file_summary"_s, {{u"path"_s, Paths::gestureConfigFile()}});
    case DesktopGeneration::gestureDaemon:
        return say(u"desktop.daemon_summary"_s, {{u"service"_s, GestureService::serviceName},
                                                 {u"path"_s, GestureService::objectPath}});
    case DesktopGeneration::shortcutService:
        return say(u"desktop.shortcut_summary"_s, {{u"service"_s, GestureService::serviceName},
                                                   {u"path"_s, GestureService::objectPath}});
    }
    return {};
}

// Passes on the service's failure as an InputError, so desktopCommand stops before it has printed
// a partial answer.
DdeDesktop currentDesktop(const GestureService& service) {
    try {
        return service.current();
    } catch (const std::runtime_error& e) {
        throw InputError(QString::fromUtf8(e.what()));
    }
}

// Adds the description in brackets when it says more than the name: name "a" with description
// "Show desktop" gives "a (Show desktop)", while an empty or equal description gives "a".
QString actionText(const DesktopAction& action) {
    return action.description.isEmpty() || action.description == action.name
               ? action.name
               : action.name + u" ("_s + action.description + u')';
}

int desktopCommand(const QCommandLineParser& parser, const QStringList&) {
    Localization::instance().init();
    const DdeDesktop desktop = currentDesktop(GestureService());
    // Decides most of what follows: on a live desktop changes work at once and the agent is used;
    // otherwise they wait for the next login and the slots take command lines and shortcuts as
    // well.
    const bool live = DdeDesktop::isLive(desktop.generation);
    if (parser.isSet(u"json"_s)) {
        OrderedJson slots = OrderedJson::array();
        for (const DesktopSlot& slot : desktop.slots) {
            OrderedJson item = OrderedJson::object();
            item["fingers"] = slot.fingers;
            item["gesture"] = EnumNames::of(slot.gesture).toStdString();
            item["direction"] = EnumNames::of(slot.direction).toStdString();
            item["id"] = slot.id.toStdString();
            item["action"] = slot.action.toStdString();
            item["changeable"] = slot.changeable;
            OrderedJson accepts = OrderedJson::array();
            for (const DesktopAction& action : slot.accepted) {
                OrderedJson entry = OrderedJson::object();
                entry["name"] = action.name.toStdString();
                entry["description"] = action.description.toStdString();
                accepts.push_back(std::move(entry));
            }
            item["accepts"] = std::move(accepts);
            // Not a property of the slot but of the desktop, so this value and the next are the
            // same for every slot. The plain text adds the same two to its list when the desktop
            // is not live.
            item["commandLines"] = !live;
            item["shortcuts"] = !live;
            slots.push_back(std::move(item));
        }
        OrderedJson result = OrderedJson::object();
        result["generation"] = generationCode(desktop.generation).toStdString();
        result["name"] = DdeDesktop::displayName(desktop.generation).toStdString();
        result["live"] = live;
        result["slots"] = std::move(slots);
        OrderedJson agent = OrderedJson::object();
        agent["used"] = live;
        // Asked on every desktop, so "running" can be true while "used" is false. The plain text
        // asks only on a live one.
        agent["running"] = AgentClient().running();
        agent["sendsKeys"] = DdeDesktop::canSendKeys();
        result["agent"] = std::move(agent);
        const std::string text = result.dump(4, ' ', false, OrderedJson::error_handler_t::replace);
        writeOut(QByteArray::fromStdString(text) + '\n');
        return Cli::success;
    }
    printLine(say(u"desktop.name"_s, {{u"name"_s, DdeDesktop::displayName(desktop.generation)}}));
    printLine(
        say(u"desktop.generation"_s, {{u"code"_s, generationCode(desktop.generation)},
                                      {u"summary"_s, generationSummary(desktop.generation)}}));
    printLine(say(live ? u"desktop.at_once"_s : u"desktop.next_login"_s));
    printLine(say(u"desktop.slots"_s));
    for (const DesktopSlot& slot : desktop.slots) {
        QStringList accepts;
        for (const DesktopAction& action : slot.accepted) {
            accepts << actionText(action);
        }
        // Added after the named actions, so the line ends with what this kind of desktop takes
        // besides them.
        if (!live) {
            accepts << say(u"desktop.command_lines"_s) << say(u"desktop.shortcuts"_s);
        }
        QString line = u"  "_s + slot.label() + u": "_s;
        // The current action is told in the text form for live desktops only; the JSON form has it
        // for all.
        if (live) {
            line += slot.describe(slot.action) + u"; "_s;
        }
        // A slot that cannot be changed gets the fixed sentence, and the list gathered above is
        // not shown for it.
        line += slot.changeable ? say(u"desktop.accepts"_s, {{u"list"_s, accepts.join(u", "_s)}})
                                : say(u"desktop.fixed"_s);
        printLine(line);
    }
    if (live) {
        printLine(
            say(u"desktop.agent_live"_s,
                {{u"state"_s, say(AgentClient().running() ? u"desktop.agent_running"_s
                                                          : u"desktop.agent_stopped"_s)},
                 {u"shortcuts"_s, say(DdeDesktop::canSendKeys() ? u"desktop.with_shortcuts"_s
                                                                : u"desktop.no_shortcuts"_s)}}));
    } else {
        printLine(say(u"desktop.agent_unused"_s));
    }
    return Cli::success;
}

// After a failure that could not be put back all the way: what each gesture does now.
QString holdsNowLines(const SchemeApplyUtil::Outcome& outcome) {
    // Reading the desktop back can fail as well. Then the reason is given instead of a list, so
    // the user is not shown a state nobody has confirmed. Either text begins with a line break, as
    // it is appended to the sentence about the failure.
    if (!outcome.holdsNow) {
        return u'\n' + say(u"apply.holds_unknown"_s, {{u"reason"_s, outcome.holdsNowFailure}});
    }
    QStringList lines{u'\n' + say(u"apply.holds_now"_s)};
    for (const DesktopSlot& slot : outcome.holdsNow->slots) {
        lines << u"  "_s + slot.label() + u": "_s + slot.describe(slot.action);
    }
    lines << say(u"apply.agent_keeps"_s);
    return lines.join(u'\n');
}

// The gesture service's side: the plan is shown, and bindings the desktop cannot hold are left
// out only when --yes says so.
int applyToService(const ApplyPlan& plan, const QCommandLineParser& parser,
                   const GestureService& service) {
    // Both lists come from the plan, before anything is carried out, and are used again by the dry
    // run, by the refusal without --yes and by the final report.
    const QStringList changes = plan.service.changeLines();
    const QStringList leftOut = plan.service.leftOutLines();
    // Who carries out each binding: the desktop (as which of its actions), the gesture agent.
    const auto printRoutes = [&plan] {
        for (const QString& line : plan.service.heldLines()) {
            printLine(say(u"apply.route_desktop"_s, {{u"line"_s, line}}));
        }
        for (const QString& line : plan.service.agentLines()) {
            printLine(say(u"apply.route_agent"_s, {{u"line"_s, line}}));
        }
    };
    // Returns before the question of --yes comes up: a dry run shows the bindings left out on
    // standard output, as part of its result, and ends with success even when there are some.
    if (parser.isSet(u"dry-run"_s)) {
        for (const QString& line : changes) {
            printLine(say(u"apply.change"_s, {{u"line"_s, line}}));
        }
        printRoutes();
        for (const QString& line : leftOut) {
            printLine(say(u"apply.left_out"_s, {{u"line"_s, line}}));
        }
        return Cli::success;
    }
    // The gate before any change. With bindings left out and no --yes, the message names them and
    // then what would have changed, and nothing is carried out.
    if (!leftOut.isEmpty() && !parser.isSet(u"yes"_s)) {
        const QString count = QString::number(leftOut.size());
        // The singular is chosen here instead of by sayCount, because this sentence needs the
        // desktop's name besides the count.
        QStringList lines{
            say(leftOut.size() == 1 ? u"apply.cannot_carry_out.one"_s
                                    : u"apply.cannot_carry_out.other"_s,
                {{u"desktop"_s, DdeDesktop::displayName(plan.generation)}, {u"count"_s, count}})};
        for (const QString& line : leftOut) {
            lines << u"  "_s + say(u"apply.left_out"_s, {{u"line"_s, line}});
        }
        for (const QString& line : changes) {
            lines << u"  "_s + say(u"apply.would_change"_s, {{u"line"_s, line}});
        }
        throw InputError(lines.join(u'\n'));
    }
    // Carrying out comes first, then conclude with the preference record. The status is looked at
    // only after both, so the switch below covers a mark that could not be saved as well as a
    // desktop that failed.
    SchemeApplyUtil::Outcome outcome = SchemeApplyUtil::carryOutOnDesktop(plan, service);
    SchemeApplyUtil::conclude(plan, outcome, configs());
    // Takes the outcome by reference and is called from the switch, so it describes the gestures
    // as they were found after the failure.
    const auto notPutBack = [&outcome](const QString& reason) {
        return say(u"apply.not_put_back"_s, {{u"reason"_s, reason}}) + holdsNowLines(outcome);
    };
    const auto restored = [](const QString& reason) {
        return say(u"apply.restored"_s, {{u"reason"_s, reason}});
    };
    // Failures that leave nothing to report throw from here. The cases that break go on to the
    // report below, markFailed among them: its changes are on the desktop and have to be told
    // before the error.
    switch (outcome.status) {
    case SchemeApplyUtil::Outcome::Status::desktopChanged:
        throw InputError(say(u"apply.desktop_changed"_s));
    case SchemeApplyUtil::Outcome::Status::serviceFailed:
        // The outcome says whether the former state was put back. If so, one sentence is enough;
        // if not, the message goes on with what each gesture does now.
        throw InputError(outcome.restored ? restored(outcome.detail) : notPutBack(outcome.detail));
    case SchemeApplyUtil::Outcome::Status::agentPlanFailed: {
        // One sentence inside another: the failure of the agent's plan is worded first and then
        // becomes the {reason} of the sentence about restoring.
        const QString reason = say(u"apply.plan_failed"_s, {{u"reason"_s, outcome.detail}});
        throw InputError(outcome.restored ? restored(reason) : notPutBack(reason));
    }
    case SchemeApplyUtil::Outcome::Status::unsafeShortcut:
    case SchemeApplyUtil::Outcome::Status::invalid:
        // refuse does not return, so control cannot fall through into the cases below.
        refuse(outcome);
    case SchemeApplyUtil::Outcome::Status::markFailed:
    case SchemeApplyUtil::Outcome::Status::applied:
    case SchemeApplyUtil::Outcome::Status::fileFailed:
        break;
    }
    for (const QString& line : changes) {
        printLine(say(u"apply.changed"_s, {{u"line"_s, line}}));
    }
    printRoutes();
    // On standard error here, unlike in the dry run: the changes are this command's result, and
    // what was left out is a warning beside it.
    for (const QString& line : leftOut) {
        printError(say(u"apply.left_out"_s, {{u"line"_s, line}}));
    }
    if (outcome.agentStart) {
        // The tool ends here, so it waits for the bus's answer (bounded by the call's timeout).
        QDBusPendingCall start = *outcome.agentStart;
        // Has to finish before agentStartFailure looks at the call, which would otherwise find no
        // answer yet. A start that failed is told as an error message, but the exit status does
        // not change for it.
        start.waitForFinished();
        if (const std::optional<QString> failure = SchemeApplyUtil::agentStartFailure(start)) {
            printError(say(u"apply.agent_not_started"_s, {{u"reason"_s, *failure}}));
        } else {
            printLine(say(u"apply.agent_started"_s));
        }
    }
    // This sentence lies outside the "cli." keys, so it is fetched from the text table directly
    // and not through say. The count is that of the bindings given to the agent.
    if (outcome.agentDeaf) {
        printError(Localization::text(u"info.apply_service.agent_deaf"_s,
                                      {{u"count"_s, QString::number(outcome.plan.agent.size())}}));
    }
    // Logging out is part of the file way in applyCommand. Here the option is answered with a
    // note, no logout is requested, and the command goes on.
    if (parser.isSet(u"logout"_s)) {
        printError(say(u"apply.no_logout"_s));
    }
    // Comes last on purpose of order: the changes, the routes and the agent's state are already
    // printed, so the failure with status 1 is read as "applied, but not recorded".
    if (outcome.status == SchemeApplyUtil::Outcome::Status::markFailed) {
        throw InputError(say(u"apply.not_recorded"_s, {{u"reason"_s, outcome.detail}}));
    }
    return Cli::success;
}

// Finds the scheme, has a plan made and then takes one of two ways: applyToService where a gesture
// service holds the gestures, or the code below, which ends in a file. A refusal and a failed
// reading come before the split and hold for both.
int applyCommand(const QCommandLineParser& parser, const QStringList& arguments) {
    const std::shared_ptr<Scheme> scheme = findScheme(arguments.at(0))->scheme;
    // The same plan the window presents, worked out the same way; the tool has no event loop
    // to keep going, so it waits for it.
    const GestureService service;
    const ApplyPlan plan = SchemeApplyUtil::planOf(*scheme, service);
    // Checked before --dry-run is looked at, so a dry run of a scheme that would be refused fails
    // in the same way as the real one.
    if (plan.refusal) {
        refuse(*plan.refusal);
    }
    if (plan.readFailure) {
        throw InputError(say(u"apply.not_applied"_s, {{u"reason"_s, *plan.readFailure}}));
    }
    // From here on the plan concerns the gesture file, and plan.path is where it goes.
    if (plan.onService()) {
        return applyToService(plan, parser, service);
    }
    // Leaves before carryOutOnDesktop, so neither the file nor the applied mark is touched.
    if (parser.isSet(u"dry-run"_s)) {
        printLine(say(u"apply.would_write"_s, {{u"path"_s, plan.path}}));
        return Cli::success;
    }
    SchemeApplyUtil::Outcome outcome = SchemeApplyUtil::carryOutOnDesktop(plan, service);
    SchemeApplyUtil::conclude(plan, outcome, configs());
    switch (outcome.status) {
    case SchemeApplyUtil::Outcome::Status::unsafeShortcut:
    case SchemeApplyUtil::Outcome::Status::invalid:
        // refuse does not return, so the next case is not reached from here.
        refuse(outcome);
    case SchemeApplyUtil::Outcome::Status::fileFailed:
        throw InputError(say(u"apply.not_applied"_s, {{u"reason"_s, outcome.detail}}));
    case SchemeApplyUtil::Outcome::Status::markFailed:
        // The desktop has the scheme now; only remembering it failed.
        printLine(outcome.path);
        throw InputError(say(u"apply.not_recorded"_s, {{u"reason"_s, outcome.detail}}));
    case SchemeApplyUtil::Outcome::Status::applied:
    case SchemeApplyUtil::Outcome::Status::serviceFailed:
    case SchemeApplyUtil::Outcome::Status::desktopChanged:
    case SchemeApplyUtil::Outcome::Status::agentPlanFailed:
        break;
    }
    // Just the path on standard output, without a sentence around it, so that a script can use it.
    printLine(outcome.path);
    // Reached only past the switch: a file that could not be written or a mark that could not be
    // saved has thrown by now, and the session is left running.
    if (parser.isSet(u"logout"_s)) {
        SchemeApplyUtil::requestLogout();
    }
    return Cli::success;
}

int importDesktopCommand(const QCommandLineParser&, const QStringList& arguments) {
    // Declared outside the try block because the rest of the function uses it; the block covers
    // only the reading of the desktop.
    DesktopGestures::Import imported;
    try {
        imported = GestureService().importCurrent();
    } catch (const std::runtime_error& e) {
        throw InputError(QString::fromUtf8(e.what()));
    }
    // Gestures that could not be taken over do not stop the import. They are told on standard
    // error, so standard output holds just the new id.
    for (const QString& line : std::as_const(imported.skipped)) {
        printError(line);
    }
    const QStringList names = takenNames(loadStore());
    // Without an argument the scheme gets a name from the text table, in the interface language.
    const QString wanted = arguments.isEmpty()
                               ? Localization::text(u"local_manager.desktop_gestures"_s)
                               : arguments.constFirst();
    // A name of nothing but spaces is a fault of the command line, hence status 2. It is found
    // before anything is written. The trimmed text serves this test alone; the name itself is
    // passed on as it was typed.
    if (wanted.trimmed().isEmpty()) {
        throw UsageError(say(u"import.empty_name"_s));
    }
    // The name may come back changed if a scheme already has it. The id printed below is therefore
    // the sure way to refer to the new scheme.
    imported.scheme->name = DesktopGestures::freeName(wanted, names);
    FileIo::writeAtomically(LocalSchemes::newSchemePath(), imported.scheme->toJsonText());
    printLine(imported.scheme->id);
    return Cli::success;
}

int importCommand(const QCommandLineParser&, const QStringList& files) {
    // Everything is read and checked before anything is written: one unreadable file, or one
    // that validating refuses, imports nothing.
    std::vector<std::shared_ptr<Scheme>> schemes;
    // Collects the files that validation refuses, so that one run reports all of them. An
    // unreadable file is different: readSchemeFile throws at the first one.
    QStringList refused;
    for (const QString& file : files) {
        schemes.push_back(readSchemeFile(file));
        const QStringList problems = problemsOf(*schemes.back());
        if (!problems.isEmpty()) {
            QStringList lines = summaryOf(problems);
            // The count line becomes the sentence that names the file; the indented problems stay
            // below it.
            lines.front() =
                say(u"import.refused_file"_s, {{u"file"_s, file}, {u"problems"_s, lines.front()}});
            refused << lines;
        }
    }
    if (!refused.isEmpty()) {
        throw InputError(say(u"import.refused"_s) + u'\n' + refused.join(u'\n'));
    }
    // Read only once all files have passed, so a refused import does not touch the store or its
    // index.
    const LocalSchemeEntryList entries = loadStore();
    QSet<QString> taken;
    for (const LocalSchemeEntryPtr& entry : entries) {
        taken.insert(entry->scheme->id);
    }
    // A name stays one scheme's, so that naming it picks that scheme.
    QStringList names = takenNames(entries);
    // Goes through the files in the order of the command line, with both the ids and the names
    // growing along the way. Two files with the same id "x" show why: if the store has no "x", the
    // first keeps it and the second gets a new id, instead of both being stored as "x".
    for (std::size_t i = 0; i < schemes.size(); ++i) {
        const std::shared_ptr<Scheme>& scheme = schemes[i];
        if (taken.contains(scheme->id)) {
            scheme->id = Uuid::v1();
        }
        taken.insert(scheme->id);
        if (scheme->name) {
            // Compared with the store and with the files already done in this run. A scheme
            // without a name skips this and stays nameless.
            const QString name = DesktopGestures::freeName(*scheme->name, names);
            if (name != *scheme->name) {
                // Told on standard error, since the user would otherwise look for the scheme under
                // a name that now means another one.
                printError(
                    say(u"import.renamed"_s, {{u"file"_s, files.at(static_cast<qsizetype>(i))},
                                              {u"name"_s, *scheme->name},
                                              {u"new"_s, name}}));
                scheme->name = name;
            }
            // Added also when the name did not change; the next file has to see it as taken.
            names << name;
        }
        // The id is printed right after its own file is written, so standard output lists what has
        // been stored, in the order of the command line, even if a later write fails.
        FileIo::writeAtomically(LocalSchemes::newSchemePath(), scheme->toJsonText());
        printLine(scheme->id);
    }
    return Cli::success;
}

int deleteCommand(const QCommandLineParser&, const QStringList& arguments) {
    const LocalSchemeEntryPtr entry = findScheme(arguments.at(0));
    // The default scheme has no file, so there is nothing that could be moved.
    if (entry->isSystemDefault()) {
        throw InputError(say(u"delete.system_default"_s));
    }
    // Recoverable, as deleting in the window is.
    QString inTrash;
    // If the trash does not take the file, the command fails; there is no fallback that deletes it
    // for good.
    if (!LocalSchemes::moveToTrash(entry->path, inTrash)) {
        throw InputError(say(u"delete.no_trash"_s, {{u"path"_s, entry->path}}));
    }
    printLine(entry->scheme->id);
    return Cli::success;
}

int exportCommand(const QCommandLineParser&, const QStringList& arguments) {
    // The text is made before the target is chosen, so an unknown scheme fails without creating or
    // replacing a file.
    const QByteArray text = findScheme(arguments.at(0))->scheme->toJsonText();
    // Without a file name the bytes go out as they are, with no line break added, so redirecting
    // the output gives the same content as naming the file.
    if (arguments.size() < 2) {
        writeOut(text);
        return Cli::success;
    }
    // Only the writing is covered; an error from findScheme passes by with its own message.
    try {
        FileIo::writeAtomically(arguments.at(1), text);
    } catch (const std::runtime_error& e) {
        throw InputError(QString::fromUtf8(e.what()));
    }
    return Cli::success;
}

int validateCommand(const QCommandLineParser&, const QStringList& files) {
    // Starts as success and can only turn to failure. Every file is looked at, so one bad file at
    // the front does not hide the findings of those after it.
    int status = Cli::success;
    for (const QString& file : files) {
        std::shared_ptr<Scheme> scheme;
        try {
            scheme = readSchemeFile(file);
        } catch (const InputError& e) {
            printLine(say(u"validate.unreadable"_s, {{u"reason"_s, QString::fromUtf8(e.what())}}));
            // Remembered instead of thrown, unlike in importCommand, and the loop goes on with the
            // next file.
            status = Cli::failure;
            continue;
        }
        const QStringList problems = problemsOf(*scheme);
        const qsizetype count = static_cast<qsizetype>(scheme->gestures->size());
        if (problems.isEmpty()) {
            printLine(say(u"validate.ok"_s,
                          {{u"file"_s, file}, {u"bindings"_s, sayCount(u"bindings"_s, count)}}));
        } else {
            status = Cli::failure;
            printLine(say(
                u"validate.problems"_s,
                {{u"file"_s, file}, {u"problems"_s, sayCount(u"problems"_s, problems.size())}}));
            // All problems are printed, without the shortening that apply and import use, as
            // showing them is the purpose of this command.
            for (const QString& problem : problems) {
                printLine(u"  "_s + problem);
            }
        }
        // What the commands would do: told, never a failure of its own.
        for (const GesturePropPtr& binding : *scheme->gestures) {
            // One binding can give several lines, one for each finding. The status is left alone,
            // so a scheme with marks but no problems still ends in success.
            for (const CommandFinding& finding : CommandMarks::ofBinding(*binding)) {
                printLine(u"  "_s + say(u"validate.mark"_s,
                                        {{u"mark"_s, CommandMarks::nameOf(finding.mark)},
                                         {u"binding"_s, SchemeValidator::describe(*binding)},
                                         {u"cause"_s, finding.cause}}));
            }
        }
    }
    return status;
}

// Members of the agent's answer, read without trusting their types: any program of the session
// could own the agent's name.
QString textAt(const OrderedJson& object, const char* key) {
    // A value that is no object is treated like an object without the key: the answer is an empty
    // string, not an exception.
    const auto found = object.is_object() ? object.find(key) : object.end();
    if (found == object.end()) {
        return QString();
    }
    // Taken out as a string because dump would put it in quotes.
    if (found->is_string()) {
        return QString::fromStdString(found->get<std::string>());
    }
    // A number 5 becomes "5" and a boolean becomes "true" or "false", which agentCommand compares
    // with. Null, lists and objects give an empty string.
    return found->is_number() || found->is_boolean() ? QString::fromStdString(found->dump())
                                                     : QString();
}

// Returns a reference, so the result lives as long as the object passed in. The empty list is
// static for the same reason: it has to outlive the call when the key is missing or holds no list.
const OrderedJson& listAt(const OrderedJson& object, const char* key) {
    static const OrderedJson none = OrderedJson::array();
    const auto found = object.is_object() ? object.find(key) : object.end();
    return found != object.end() && found->is_array() ? *found : none;
}

// "5 fingers swipe up"; the gesture's name is under gestureKey.
QString slotText(const OrderedJson& item, const char* gestureKey) {
    // The key is a parameter because the agent's answer uses two: "gesture" in the plan's bindings
    // and "name" in the recent events.
    return say(u"agent.slot"_s, {{u"fingers"_s, textAt(item, "fingers")},
                                 {u"gesture"_s, textAt(item, gestureKey)},
                                 {u"direction"_s, textAt(item, "direction")}});
}

int agentCommand(const QCommandLineParser& parser, const QStringList&) {
    const AgentClient agent;
    const bool running = agent.running();
    // The agent is asked for its status only when it runs. Otherwise the value is null, and the
    // JSON form prints it as such.
    const OrderedJson status = running ? agent.status() : OrderedJson();
    if (parser.isSet(u"json"_s)) {
        OrderedJson result = OrderedJson::object();
        result["running"] = running;
        result["status"] = status;
        writeOut(QByteArray::fromStdString(result.dump(4)) + '\n');
        // The same rule as in the plain form: an agent that does not run gives status 1, so a
        // script can test for it without reading the output.
        return running ? Cli::success : Cli::failure;
    }
    if (!running) {
        printLine(say(u"agent.not_running"_s));
        return Cli::failure;
    }
    printLine(say(u"agent.running"_s));
    // The test comes first because reading a missing key of a constant JSON value is not allowed.
    // The result is a temporary that the reference keeps alive to the end of the function, so the
    // lists taken from it stay valid.
    const OrderedJson& plan = status.contains("plan") ? status["plan"] : OrderedJson();
    const QString state = textAt(plan, "state");
    // The version and the number of bindings are told only for a plan that is running; any other
    // state, also an empty one, is shown with the path alone.
    printLine(state == u"running"_s
                  ? say(u"agent.plan_running"_s, {{u"path"_s, textAt(plan, "path")},
                                                  {u"state"_s, state},
                                                  {u"version"_s, textAt(plan, "version")},
                                                  {u"count"_s, textAt(plan, "bindingCount")}})
                  : say(u"agent.plan"_s, {{u"path"_s, textAt(plan, "path")}, {u"state"_s, state}}));
    // Looked at whatever the state is, so a running plan can report a problem too.
    if (!textAt(plan, "problem").isEmpty()) {
        printLine(u"  "_s + textAt(plan, "problem"));
    }
    for (const OrderedJson& binding : listAt(plan, "bindings")) {
        printLine(u"  "_s + slotText(binding, "gesture") + u": "_s + textAt(binding, "type") +
                  u' ' + textAt(binding, "command"));
    }
    QStringList recognisers;
    for (const OrderedJson& recogniser : listAt(status, "recognisers")) {
        const QString owner = textAt(recogniser, "owner");
        // An empty or missing owner means that nobody offers the service at the moment, and the
        // line says so instead of leaving a gap.
        recognisers << textAt(recogniser, "service") + u' ' +
                           (owner.isEmpty() ? say(u"agent.not_there"_s) : owner);
    }
    printLine(say(u"agent.recognisers"_s, {{u"list"_s, recognisers.join(u"; "_s)}}));
    printLine(say(u"agent.events"_s, {{u"heard"_s, textAt(status, "eventsHeard")},
                                      {u"ignored"_s, textAt(status, "untrustedIgnored")},
                                      {u"running"_s, textAt(status, "commandsRunning")}}));
    // textAt turns the boolean into text, so a missing or odd value counts as "no event yet" and
    // the command ends here with success.
    if (textAt(status, "anyEvent") != u"true"_s) {
        printLine(say(u"agent.no_event"_s));
        return Cli::success;
    }
    printLine(say(u"agent.last_events"_s));
    for (const OrderedJson& heard : listAt(status, "recent")) {
        printLine(u"  "_s + textAt(heard, "time") + u' ' + slotText(heard, "name") + u": "_s +
                  textAt(heard, "done"));
    }
    return Cli::success;
}

// Built on the first call and then kept. The map is sorted by name, so the general help lists the
// commands alphabetically and not in the order below. Each row gives synopsis, summary, details,
// options, fewest and most arguments, and the function, in the order of the fields of Command.
const std::map<QString, Command>& commands() {
    static const std::map<QString, Command> all{
        {u"list"_s,
         {u"list [--json]"_s,
          say(u"command.list.summary"_s),
          say(u"command.list.details"_s),
          {QCommandLineOption(u"json"_s, say(u"option.json"_s))},
          0,
          0,
          listCommand}},
        {u"show"_s,
         {u"show ID|NAME"_s,
          say(u"command.show.summary"_s),
          say(u"command.show.details"_s),
          {},
          1,
          1,
          showCommand}},
        {u"config"_s,
         {u"config ID|NAME"_s,
          say(u"command.config.summary"_s),
          say(u"command.config.details"_s),
          {},
          1,
          1,
          configCommand}},
        {u"apply"_s,
         {u"apply ID|NAME [--logout] [--yes] [--dry-run]"_s,
          say(u"command.apply.summary"_s),
          say(u"command.apply.details"_s),
          {QCommandLineOption(u"logout"_s, say(u"option.logout"_s)),
           QCommandLineOption(u"yes"_s, say(u"option.yes"_s)),
           QCommandLineOption(u"dry-run"_s, say(u"option.dry_run"_s))},
          1,
          1,
          applyCommand}},
        {u"desktop"_s,
         {u"desktop [--json]"_s,
          say(u"command.desktop.summary"_s),
          say(u"command.desktop.details"_s),
          {QCommandLineOption(u"json"_s, say(u"option.json"_s))},
          0,
          0,
          desktopCommand}},
        {u"import-desktop"_s,
         {u"import-desktop [NAME]"_s,
          say(u"command.import_desktop.summary"_s),
          say(u"command.import_desktop.details"_s),
          {},
          0,
          1,
          importDesktopCommand}},
        {u"import"_s,
         {u"import FILE..."_s,
          say(u"command.import.summary"_s),
          say(u"command.import.details"_s),
          {},
          1,
          -1,
          importCommand}},
        {u"delete"_s,
         {u"delete ID|NAME"_s,
          say(u"command.delete.summary"_s),
          say(u"command.delete.details"_s),
          {},
          1,
          1,
          deleteCommand}},
        {u"export"_s,
         {u"export ID|NAME [FILE]"_s,
          say(u"command.export.summary"_s),
          say(u"command.export.details"_s),
          {},
          1,
          2,
          exportCommand}},
        {u"agent"_s,
         {u"agent [--json]"_s,
          say(u"command.agent.summary"_s),
          say(u"command.agent.details"_s),
          {QCommandLineOption(u"json"_s, say(u"option.json"_s))},
          0,
          0,
          agentCommand}},
        {u"validate"_s,
         {u"validate FILE..."_s,
          say(u"command.validate.summary"_s),
          say(u"command.validate.details"_s),
          {},
          1,
          -1,
          validateCommand}},
    };
    return all;
}

QString generalUsage() {
    QString text = say(u"usage.header"_s) + u'\n';
    for (const auto& [name, command] : commands()) {
        // A synopsis too long for its column puts the summary on a line of its own.
        constexpr qsizetype column = 28;
        // "list [--json]" has 13 characters and is filled up to 28. The synopsis of apply has 44,
        // so its summary moves to the next line behind 30 spaces: the 28 of the column and the 2
        // at the start of the line, which puts all summaries at the same place.
        text += u"  "_s +
                (command.synopsis.size() < column
                     ? command.synopsis.leftJustified(column)
                     : command.synopsis + u'\n' + QString(column + 2, u' ')) +
                command.summary + u'\n';
    }
    text += u'\n' + say(u"usage.footer"_s) + u'\n';
    return text;
}

// Used for --help of a command, and appended to the error when the number of arguments is wrong.
QString commandUsage(const Command& command) {
    QString text = say(u"usage.command"_s, {{u"synopsis"_s, command.synopsis}}) + u"\n\n"_s +
                   say(u"usage.summary_line"_s, {{u"summary"_s, command.summary}}) + u'\n' +
                   command.details + u'\n';
    // A command without options gets no heading for them. The help option is not listed either, as
    // runCommand adds it and it is not in the table.
    if (!command.options.empty()) {
        text += u'\n' + say(u"usage.options"_s) + u'\n';
        for (const QCommandLineOption& option : command.options) {
            // The first name is filled up to 12 characters, so the descriptions line up: "json"
            // gets 8 spaces and "dry-run" gets 5.
            text += u"  --"_s + option.names().constFirst().leftJustified(12) +
                    option.description() + u'\n';
        }
    }
    return text;
}

int runCommand(const QString& name, const Command& command, const QStringList& rest) {
    QCommandLineParser parser;
    // Lets options stand after the scheme, so "apply NAME --yes" means the same as "apply --yes
    // NAME".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{u"h"_s, u"help"_s});
    parser.addOption(help);
    for (const QCommandLineOption& option : command.options) {
        parser.addOption(option);
    }
    // The parser takes the first element for the program's name and skips it. parse reports a bad
    // option by its result, whereas process would end the program itself and take the choice of
    // exit status away from Cli::run.
    if (!parser.parse(QStringList{u"swipeloom-cli "_s + name} + rest)) {
        throw UsageError(parser.errorText());
    }
    // Comes before the count of arguments, so that "show --help" gives the help instead of
    // complaining about the missing scheme.
    if (parser.isSet(help)) {
        writeOut(commandUsage(command).toUtf8());
        return Cli::success;
    }
    const QStringList arguments = parser.positionalArguments();
    // For export the limits are 1 and 2, so 0 or 3 arguments are refused. A maximum of -1, as
    // import has, switches the upper test off.
    if (arguments.size() < command.minArguments ||
        (command.maxArguments >= 0 && arguments.size() > command.maxArguments)) {
        throw UsageError(say(u"error.arguments"_s) + u'\n' + commandUsage(command));
    }
    return command.run(parser, arguments);
}

} // namespace

// The entry point, given the arguments without the program's name. It catches what the commands
// throw and returns the exit status instead of leaving the program.
int Cli::run(const QStringList& arguments) {
    // Standard output carries results; diagnostics such as skipped files go to standard error.
    SoutExtension::redirectToStandardError(true);
    // The app's language: the preference, else the desktop's locale.
    Localization::instance().init();
    // The same text as for --help, but on standard error and with status 2, since nothing was
    // asked for.
    if (arguments.isEmpty()) {
        printError(say(u"error.missing_command"_s) + u'\n' + generalUsage());
        return usageError;
    }
    const QString name = arguments.constFirst();
    // Only the first argument is compared, so these words keep their meaning as arguments of a
    // command; -h after a command is handled by runCommand.
    if (name == u"--help"_s || name == u"-h"_s || name == u"help"_s) {
        writeOut(generalUsage().toUtf8());
        return success;
    }
    if (name == u"--version"_s) {
        printLine(PackageInfo::versionLine(u"swipeloom-cli"_s));
        return success;
    }
    const auto command = commands().find(name);
    if (command == commands().end()) {
        printError(say(u"error.unknown_command"_s, {{u"name"_s, name}}) + u'\n' + generalUsage());
        return usageError;
    }
    // The table lookup is done; from here on errors come as exceptions. Besides the two classes
    // above, the second handler takes any other standard exception, such as a failed write to the
    // scheme folder, and ends with status 1 as well.
    try {
        return runCommand(name, command->second, arguments.mid(1));
    } catch (const UsageError& e) {
        printError(QString::fromUtf8(e.what()));
        return usageError;
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return failure;
    }
}
