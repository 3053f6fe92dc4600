/*
 * Reads a shell command line without running it and reports what it would do that a user should
 * know of. Parser turns the text into scripts, pipelines, commands and words, with the code of
 * substitutions kept as nested scripts. Classifier walks that tree, takes wrappers such as sudo
 * off each command and adds findings with the command's text as the cause. Code held in a string,
 * as in sh -c, goes through a new Parser and Classifier one level deeper, and names of downloaded
 * files travel along. CommandMarks turns the findings into ordered marks, names and texts.
 */
#include "models/command_marks.h"

#include "models/scheme_validator.h"
#include "utils/localization.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// How deep code inside code (sh -c inside $( ) inside eval …) is read. Deeper text counts as
// hiding what it runs: nobody nests that deep by accident.
constexpr int maxDepth = 8;
// So many escape sequences (\x41, \101, \u0041) in one word spell text out of sight.
constexpr int manyEscapes = 6;

// --- The shell's words ----------------------------------------------------------------------

struct Script;

// Holds a substitution twice: for $(curl x) the text is "$(curl x)" as written and substitutions
// has the parsed curl command. Tests on names and paths use text; the nested code is classified
// from substitutions.
struct Word {
    // As the shell passes it on: quotes and escapes removed, expansions ($HOME, $( )) kept as
    // written.
    QString text;
    // The code of each $( ), ` ` and <( ) in it, in order.
    std::vector<Script> substitutions;
    // The whole word is <( ) or >( ): a file name standing for the code's output.
    bool processSubstitution = false;
    // Sequences found by countEscapes() in the quoted parts, added up over the whole word. They
    // are counted while reading because $'…' is decoded at once and no longer shows them in text.
    int escapes = 0;
};

// The operator without the descriptor number in front: 2>> log gives op ">>" and target "log". The
// target text is empty when nothing usable follows the operator.
struct Redirect {
    QString op;
    Word target;
};

// Redirects are kept apart from the words wherever they stand, so "echo a > f b" has the words
// echo, a and b.
struct Command {
    std::vector<Word> words;
    std::vector<Redirect> redirects;
    // The bodies of ( … ) groups.
    std::vector<Script> groups;
    // The command as written, trimmed. It becomes the cause of the findings, so it keeps the
    // quotes that the words have lost.
    QString source;
};

// Only | and |& add a stage; a semicolon, a newline, &, && and || start another pipeline. The
// source spans all stages and is the cause when a finding comes from stages working together.
struct Pipeline {
    std::vector<Command> stages;
    QString source;
};

// Word and Command hold vectors of this type, which makes the tree recursive; that is why Script
// is declared ahead of them.
struct Script {
    std::vector<Pipeline> pipelines;
    // Deeper than maxDepth: left unread.
    bool tooDeep = false;
};

// A newline is not a blank, because it ends a command. A carriage return is one, so that text with
// Windows line ends does not leave it stuck to the last word.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}

// The characters that end a word when they stand outside quotes.
bool isOperator(QChar c) {
    return c == u';' || c == u'&' || c == u'|' || c == u'<' || c == u'>' || c == u'(' ||
           c == u')' || c == u'\n';
}

// Octal sequences count only with all three digits, so \1 in a sed replacement does not count, and
// neither does \n. The text \x41\101 counts as 2. The iterator is advanced in the loop's header;
// the matches themselves are not needed.
int countEscapes(const QString& text) {
    static const QRegularExpression escape(
        u"\\\\(x[0-9A-Fa-f]{1,2}|[0-7]{3}|u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8})"_s);
    int count = 0;
    for (auto it = escape.globalMatch(text); it.hasNext(); it.next()) {
        ++count;
    }
    return count;
}

// Reads one script. Substitutions of $( ) are read by the same reader (they end at the
// matching parenthesis); backticks and code in words (sh -c '…') by a new one.
class Parser {
public:
    // Keeps a reference to the text, so the string must live until reading is done. The tree that
    // comes out holds strings of its own and may outlive it.
    Parser(const QString& text, int depth)
        : m_text(text)
        , m_depth(depth) {}

    // Reads pipelines up to the character until, or to the end of the text when until is null. It
    // stops in front of that character without taking it; readDollarParen() steps over it.
    Script script(QChar until = QChar()) {
        Script result;
        if (m_depth > maxDepth) {
            result.tooDeep = true;
            // A reader of $( ) takes over this position, so going to the end stops the outer
            // readers as well. What they had read before stays in the tree, and tooDeep stands for
            // the rest.
            m_pos = m_text.size();
            return result;
        }
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            // Must come before the test for a stray closing parenthesis below, since until is that
            // very character inside $( ).
            if (!until.isNull() && c == until) {
                return result;
            }
            if (isBlank(c) || c == u';' || c == u'&' || c == u'|' || c == u'\n') {
                // Separators, and the && and || between pipelines.
                ++m_pos;
                continue;
            }
            if (c == u'#') {
                skipComment();
                continue;
            }
            if (c == u')') {
                // A stray closing parenthesis: nothing to read in it.
                ++m_pos;
                continue;
            }
            const qsizetype before = m_pos;
            Pipeline pipeline = readPipeline(until);
            if (!pipeline.stages.empty()) {
                result.pipelines.push_back(std::move(pipeline));
            }
            // Makes sure the loop moves on. A null character in the text, for one, looks like the
            // end to readCommand(), which then takes nothing; without this step the loop would not
            // end.
            if (m_pos == before) {
                ++m_pos;
            }
        }
        return result;
    }

    qsizetype position() const { return m_pos; }
    void setPosition(qsizetype pos) { m_pos = pos; }

private:
    // Past the end this gives a null character, so looking one or two characters ahead needs no
    // bounds check of its own.
    QChar at(qsizetype pos) const { return pos < m_text.size() ? m_text[pos] : QChar(); }

    void skipComment() {
        while (m_pos < m_text.size() && m_text[m_pos] != u'\n') {
            ++m_pos;
        }
    }

    void skipBlanks() {
        while (m_pos < m_text.size() && isBlank(m_text[m_pos])) {
            ++m_pos;
        }
        // A line continuation.
        if (at(m_pos) == u'\\' && at(m_pos + 1) == u'\n') {
            m_pos += 2;
            // The next line may begin with blanks or with a further continuation.
            skipBlanks();
        }
    }

    // Reads the stages up to the end of the pipeline. A command with no words, groups or redirects
    // is dropped, so no empty stage comes between two real ones.
    Pipeline readPipeline(QChar until) {
        Pipeline pipeline;
        const qsizetype start = m_pos;
        while (true) {
            Command command = readCommand(until);
            if (!command.words.empty() || !command.groups.empty() || !command.redirects.empty()) {
                pipeline.stages.push_back(std::move(command));
            }
            skipBlanks();
            // A double bar is no pipe: it is left in place, the pipeline ends, and script() skips
            // it as a separator. |& also pipes the error output and is two characters long.
            if (at(m_pos) == u'|' && at(m_pos + 1) != u'|') {
                m_pos += at(m_pos + 1) == u'&' ? 2 : 1;
                continue;
            }
            break;
        }
        pipeline.source = m_text.mid(start, m_pos - start).trimmed();
        return pipeline;
    }

    // Reads one command up to a character that ends it, and leaves that character for the caller.
    // The order of the tests in the loop matters, because several constructs begin with the same
    // character.
    Command readCommand(QChar until) {
        Command command;
        skipBlanks();
        const qsizetype start = m_pos;
        while (m_pos < m_text.size()) {
            skipBlanks();
            const QChar c = at(m_pos);
            // & ends the command unless it begins &>, which sends both output streams to a file:
            // "make &> log" is one command with a redirect.
            if (c.isNull() || (!until.isNull() && c == until) || c == u';' || c == u'|' ||
                c == u'\n' || c == u')' || (c == u'&' && at(m_pos + 1) != u'>')) {
                break;
            }
            // # opens a comment only at the start of a word. In page#top it is met inside
            // readWord() and stays part of the text.
            if (c == u'#' && (m_pos == 0 || isBlank(m_text[m_pos - 1]))) {
                skipComment();
                break;
            }
            if (c == u'(' && command.words.empty()) {
                // A level deeper, like a substitution, so that nesting stays bounded.
                ++m_pos;
                command.groups.push_back(readDollarParen());
                continue;
            }
            // Tested before the redirects, which start with the same < or >: "diff <(a) b" has a
            // word here and no redirect.
            if ((c == u'<' || c == u'>') && at(m_pos + 1) == u'(') {
                command.words.push_back(readWord());
                continue;
            }
            if (startsRedirect()) {
                command.redirects.push_back(readRedirect());
                continue;
            }
            if (c == u'(') {
                // "( " in the middle of a command: the shell refuses it; skip it.
                ++m_pos;
                continue;
            }
            command.words.push_back(readWord());
        }
        command.source = m_text.mid(start, m_pos - start).trimmed();
        return command;
    }

    // Only looks ahead and moves nothing. Digits directly before the operator are its descriptor,
    // so 2>log is a redirect, while in "2 >log" the 2 is a word. &> takes no digits, hence the
    // test that none were passed.
    bool startsRedirect() const {
        qsizetype pos = m_pos;
        while (at(pos).isDigit()) {
            ++pos;
        }
        const QChar c = at(pos);
        if (c == u'<' || c == u'>') {
            return true;
        }
        return pos == m_pos && c == u'&' && at(pos + 1) == u'>';
    }

    Redirect readRedirect() {
        Redirect redirect;
        // The descriptor number is passed over and not kept.
        while (at(m_pos).isDigit()) {
            ++m_pos;
        }
        // Longer operators stand before those they begin with. With ">" tried first, ">>log" would
        // give op ">" and leave a second > where the target should start.
        static const QStringList ops{u"&>>"_s, u"&>"_s, u">>"_s, u">|"_s, u">&"_s, u"<<<"_s,
                                     u"<<-"_s, u"<<"_s, u"<>"_s, u"<&"_s, u">"_s,  u"<"_s};
        for (const QString& op : ops) {
            if (m_text.mid(m_pos, op.size()) == op) {
                redirect.op = op;
                m_pos += op.size();
                break;
            }
        }
        skipBlanks();
        // In "> >(tee log)" the target stays empty, and readCommand() reads >( ) as a word on its
        // next turn, so the code in it is still seen. In 2>&1 the operator is >& and the target is
        // "1".
        if (!at(m_pos).isNull() && !isOperator(at(m_pos))) {
            redirect.target = readWord();
        }
        return redirect;
    }

    // The code of $( … ) from just after its opening parenthesis; ends after the closing one.
    Script readDollarParen() {
        // The inner reader works on the same text from the same place, one level deeper. It deals
        // with quotes and nested parentheses itself, so the parenthesis it stops at is the
        // matching one, and its position is where this reader goes on.
        Parser inner(m_text, m_depth + 1);
        inner.setPosition(m_pos);
        Script code = inner.script(u')');
        m_pos = inner.position();
        // Missing when the text ends early; the position is then already at the end.
        if (at(m_pos) == u')') {
            ++m_pos;
        }
        return code;
    }

    // The code of ` … ` from just after the opening backtick; ends after the closing one.
    Script readBackticks() {
        QString code;
        while (m_pos < m_text.size() && m_text[m_pos] != u'`') {
            if (m_text[m_pos] == u'\\' && m_pos + 1 < m_text.size()) {
                const QChar next = m_text[m_pos + 1];
                // Between backticks a backslash is removed only before a backtick, a backslash or
                // a dollar sign. Nested backticks are written with such a backslash, so it has to
                // go before the inner reader sees the code.
                if (next == u'`' || next == u'\\' || next == u'$') {
                    code += next;
                    m_pos += 2;
                    continue;
                }
            }
            code += m_text[m_pos++];
        }
        // Steps over the closing backtick. Without one the position lies one past the end, which
        // the loops and at() allow for.
        ++m_pos;
        return Parser(code, m_depth + 1).script();
    }

    void skipArithmetic() {
        // From just after "$((": to the matching "))".
        int open = 2;
        // For $((1+(2*3))) the count goes 2, 3, 2, 1, 0 and the position ends after the last
        // parenthesis. Text that ends early stops the loop as well.
        while (m_pos < m_text.size() && open > 0) {
            if (m_text[m_pos] == u'(') {
                ++open;
            } else if (m_text[m_pos] == u')') {
                --open;
            }
            ++m_pos;
        }
    }

    // $'…' from just after the opening quote: the text with C escapes decoded.
    QString readAnsiQuoted(Word& word) {
        QString raw;
        while (m_pos < m_text.size() && m_text[m_pos] != u'\'') {
            if (m_text[m_pos] == u'\\' && m_pos + 1 < m_text.size()) {
                // A backslash and the character after it are taken together, so an escaped quote
                // does not end the string.
                raw += m_text[m_pos];
                raw += m_text[m_pos + 1];
                m_pos += 2;
                continue;
            }
            raw += m_text[m_pos++];
        }
        ++m_pos;
        word.escapes += countEscapes(raw);
        // Wider than the pattern of countEscapes(): octal may have one to three digits, and the
        // dot at the end takes any other escaped character, a newline included. Each alternative
        // takes at least one character, so body[0] below exists.
        static const QRegularExpression escape(
            u"\\\\(x[0-9A-Fa-f]{1,2}|[0-7]{1,3}|u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|.)"_s,
            QRegularExpression::DotMatchesEverythingOption);
        QString decoded;
        qsizetype last = 0;
        for (auto it = escape.globalMatch(raw); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            decoded += raw.mid(last, match.capturedStart() - last);
            last = match.capturedEnd();
            const QString body = match.captured(1);
            const QChar kind = body[0];
            bool ok = false;
            char32_t code = 0;
            // Both \x41 and \101 give 65, the letter A. When digits are missing, as in \xzz, the
            // dot matched the x alone, the conversion fails and ok stays false, so the letter is
            // handled further down as a plain escaped character.
            if (kind == u'x' || kind == u'u' || kind == u'U') {
                code = body.mid(1).toUInt(&ok, 16);
            } else if (kind.isDigit()) {
                code = body.toUInt(&ok, 8);
            }
            if (ok) {
                // Zero and numbers beyond the Unicode range add nothing to the text. fromUcs4
                // writes a surrogate pair where one is needed.
                if (code > 0 && code <= 0x10FFFF) {
                    decoded += QString::fromUcs4(&code, 1);
                }
                continue;
            }
            static const QHash<QChar, QChar> simple{{u'n', u'\n'}, {u't', u'\t'}, {u'r', u'\r'},
                                                    {u'a', u'\a'}, {u'b', u'\b'}, {u'e', u'\x1b'},
                                                    {u'f', u'\f'}, {u'v', u'\v'}};
            // A character that is not in the table, such as a quote or a backslash, stands for
            // itself.
            decoded += simple.value(kind, kind);
        }
        decoded += raw.mid(last);
        return decoded;
    }

    // Reads one word and joins adjacent parts as the shell does: r'm' gives the text "rm", so
    // later tests see the name the shell would run. An empty pair of quotes still makes a word,
    // with empty text.
    Word readWord() {
        Word word;
        if ((at(m_pos) == u'<' || at(m_pos) == u'>') && at(m_pos + 1) == u'(') {
            const qsizetype start = m_pos;
            // Skips both characters, as readDollarParen() starts after the opening parenthesis.
            m_pos += 2;
            word.substitutions.push_back(readDollarParen());
            word.processSubstitution = true;
            word.text = m_text.mid(start, m_pos - start);
            return word;
        }
        while (m_pos < m_text.size()) {
            const QChar c = m_text[m_pos];
            if (isBlank(c) || isOperator(c)) {
                break;
            }
            if (c == u'\\') {
                // A backslash before a newline vanishes together with it and the word goes on in
                // the next line. Before any other character only the backslash is dropped.
                if (at(m_pos + 1) == u'\n') {
                    m_pos += 2;
                    continue;
                }
                if (m_pos + 1 < m_text.size()) {
                    word.text += m_text[m_pos + 1];
                }
                m_pos += 2;
                continue;
            }
            if (c == u'\'') {
                // Nothing is special inside single quotes, so the next quote ends them; without
                // one the rest of the text is taken. Escapes are counted although the shell leaves
                // them alone, because programs such as printf decode them.
                const qsizetype end = m_text.indexOf(u'\'', m_pos + 1);
                const qsizetype stop = end < 0 ? m_text.size() : end;
                const QString quoted = m_text.mid(m_pos + 1, stop - m_pos - 1);
                word.escapes += countEscapes(quoted);
                word.text += quoted;
                m_pos = stop + 1;
                continue;
            }
            // Must come before the test for a plain dollar sign, which would take the $ alone and
            // leave the quoted text undecoded.
            if (c == u'$' && at(m_pos + 1) == u'\'') {
                m_pos += 2;
                word.text += readAnsiQuoted(word);
                continue;
            }
            if (c == u'"') {
                ++m_pos;
                readDoubleQuoted(word);
                continue;
            }
            if (c == u'$' || c == u'`') {
                readExpansion(word);
                continue;
            }
            word.text += c;
            ++m_pos;
        }
        return word;
    }

    // Blanks and operators are ordinary text here, but expansions still work. literal collects
    // what stands there as text, without the expansions, so that escapes inside a $( ) are not
    // counted for this word as well.
    void readDoubleQuoted(Word& word) {
        QString literal;
        while (m_pos < m_text.size() && m_text[m_pos] != u'"') {
            const QChar c = m_text[m_pos];
            if (c == u'\\' && m_pos + 1 < m_text.size()) {
                const QChar next = m_text[m_pos + 1];
                // In double quotes a backslash is removed only before these four characters and a
                // newline. Otherwise it stays, so "\x41" keeps all four characters and counts as
                // an escape.
                if (next == u'$' || next == u'`' || next == u'"' || next == u'\\') {
                    word.text += next;
                    m_pos += 2;
                    continue;
                }
                if (next == u'\n') {
                    m_pos += 2;
                    continue;
                }
                literal += c;
                literal += next;
                word.text += c;
                word.text += next;
                m_pos += 2;
                continue;
            }
            if (c == u'$' || c == u'`') {
                readExpansion(word);
                continue;
            }
            literal += c;
            word.text += c;
            ++m_pos;
        }
        ++m_pos;
        word.escapes += countEscapes(literal);
    }

    // $( ), $(( )), ${ }, $NAME and ` ` at m_pos: kept in the text as written, the code of
    // substitutions read.
    void readExpansion(Word& word) {
        // The values of variables are not known here, so an expansion is copied as written;
        // pathKindOf() knows the forms $HOME and ${HOME} for that reason. The start is kept so
        // that the whole piece can be appended at the end.
        const qsizetype start = m_pos;
        if (m_text[m_pos] == u'`') {
            ++m_pos;
            word.substitutions.push_back(readBackticks());
        } else if (at(m_pos + 1) == u'(' && at(m_pos + 2) == u'(') {
            m_pos += 3;
            skipArithmetic();
        } else if (at(m_pos + 1) == u'(') {
            m_pos += 2;
            word.substitutions.push_back(readDollarParen());
        } else if (at(m_pos + 1) == u'{') {
            const qsizetype end = m_text.indexOf(u'}', m_pos + 2);
            m_pos = end < 0 ? m_text.size() : end + 1;
        } else {
            ++m_pos;
            while (m_pos < m_text.size() &&
                   (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == u'_')) {
                ++m_pos;
            }
            // True when no name followed the dollar sign. A quote is left alone because it may
            // close the string this stands in, and a blank or an operator ends the word.
            if (m_pos == start + 1 && m_pos < m_text.size() && !isBlank(m_text[m_pos]) &&
                !isOperator(m_text[m_pos]) && m_text[m_pos] != u'"') {
                // $?, $$, $1 …
                ++m_pos;
            }
        }
        word.text += m_text.mid(start, m_pos - start);
    }

    const QString& m_text;
    qsizetype m_pos = 0;
    // The nesting level of this reader, 0 for the command line itself; script() compares it with
    // maxDepth.
    int m_depth;
};

// --- What the commands do -------------------------------------------------------------------

QString baseName(const QString& path) {
    // /usr/bin/rm gives rm, so a program is recognised by name wherever it is called from. A path
    // that ends in a slash gives an empty name.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// An exact comparison, case included.
bool oneOf(const QString& name, std::initializer_list<const char16_t*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&name](const char16_t* other) { return name == QStringView(other); });
}

// What it means to write to a path. Classifier::target() turns the kind into marks; for the kind
// other it depends on whether the old content is lost.
enum class PathKind { harmless, network, device, system, homeDotfile, other };

// Sorts a path by its text alone; nothing is looked up on disk. The first test that fits decides,
// so narrow prefixes stand before the wider ones that contain them.
PathKind pathKindOf(const QString& target) {
    const QString path = target.trimmed();
    // No target, or a descriptor such as &1, is no file that could be harmed.
    if (path.isEmpty() || path.startsWith(u'&')) {
        return PathKind::harmless;
    }
    // Bash opens a network connection for these names instead of a file.
    if (path.startsWith(u"/dev/tcp/"_s) || path.startsWith(u"/dev/udp/"_s)) {
        return PathKind::network;
    }
    // These have to be sorted out before the test for /dev/ below, which takes what is left there
    // as a device.
    if (oneOf(path, {u"/dev/null", u"/dev/stdout", u"/dev/stderr", u"/dev/tty"}) ||
        path.startsWith(u"/dev/fd/"_s) || path.startsWith(u"/dev/pts/"_s)) {
        return PathKind::harmless;
    }
    if (path.startsWith(u"/dev/"_s)) {
        return PathKind::device;
    }
    // /var/tmp/ is tested here and /var further down; the other way round, scratch files there
    // would count as part of the system.
    for (const QString& scratch :
         {u"/tmp/"_s, u"/var/tmp/"_s, u"/run/user/"_s, u"$XDG_RUNTIME_DIR"_s,
          u"${XDG_RUNTIME_DIR}"_s, u"$TMPDIR"_s, u"${TMPDIR}"_s}) {
        if (path.startsWith(scratch)) {
            return PathKind::harmless;
        }
    }
    if (path == u"/"_s) {
        return PathKind::system;
    }
    for (const QString& root :
         {u"/etc"_s, u"/usr"_s, u"/boot"_s, u"/lib"_s, u"/bin"_s, u"/sbin"_s, u"/opt"_s, u"/var"_s,
          u"/sys"_s, u"/proc"_s, u"/srv"_s, u"/root"_s, u"/lib64"_s, u"/lib32"_s}) {
        // Adding the slash keeps a name that only begins alike, such as /etcetera, from passing
        // for /etc.
        if (path == root || path.startsWith(root + u'/')) {
            return PathKind::system;
        }
    }
    // Matches a hidden name directly in a home folder: ~/.bashrc, $HOME/.config/x and
    // /home/NAME/.profile do, ~/notes.txt and ~/docs/.x do not.
    static const QRegularExpression dotfile(u"^(~|\\$HOME|\\$\\{HOME\\}|/home/[^/]+)/\\."_s);
    if (dotfile.match(path).hasMatch()) {
        return PathKind::homeDotfile;
    }
    return PathKind::other;
}

bool isShell(const QString& name) {
    return oneOf(name, {u"sh", u"bash", u"dash", u"zsh", u"ksh", u"mksh", u"ash", u"fish", u"csh",
                        u"tcsh", u"rbash"});
}

// The pattern is anchored at both ends: python3.11 and php8.2 match, python3-config does not.
bool isInterpreter(const QString& name) {
    static const QRegularExpression versioned(
        u"^(python|python[23](\\.[0-9]+)?|perl|ruby|node|nodejs|php[0-9.]*|lua[0-9.]*|tclsh|"
        "pwsh|deno|bun)$"_s);
    return versioned.match(name).hasMatch();
}

// run() adds asksRights for each of these and then goes on to the command they start, where there
// is one to read.
bool isRightsWrapper(const QString& name) {
    return oneOf(name, {u"sudo", u"doas", u"pkexec", u"gksu", u"gksudo", u"kdesu", u"kdesudo",
                        u"run0", u"sudoedit", u"su", u"dzdo"});
}

// A terminal is treated as a wrapper: what follows its -e or a similar option is a command of its
// own.
bool isTerminal(const QString& name) {
    return oneOf(name, {u"x-terminal-emulator",
                        u"deepin-terminal",
                        u"gnome-terminal",
                        u"xterm",
                        u"konsole",
                        u"xfce4-terminal",
                        u"terminator",
                        u"alacritty",
                        u"kitty",
                        u"tilix",
                        u"lxterminal",
                        u"mate-terminal",
                        u"urxvt",
                        u"rxvt",
                        u"st",
                        u"qterminal",
                        u"foot",
                        u"wezterm",
                        u"terminology",
                        u"uxterm"});
}

// What a stage of a pipeline does with the stream.
struct Stage {
    // Writes what it downloads to its output.
    bool downloads = false;
    // Turns text into other text that cannot be read as it stands (base64 -d, xxd -r).
    bool decodes = false;
    // Runs what comes in on its input as code.
    bool runsInput = false;
    // Writes text of its own (echo, printf): what a shell after it would run.
    std::optional<QString> emits;
};

// Collects the findings for one level of code. Commands are read in the order they are written,
// because a file counts as downloaded only for what comes after the download.
class Classifier {
public:
    explicit Classifier(int depth)
        : m_depth(depth) {}

    std::vector<CommandFinding> findings() {
        // Sorted by mark; the stable sort keeps findings of the same mark in the order in which
        // they were found.
        std::stable_sort(m_found.begin(), m_found.end(),
                         [](const CommandFinding& a, const CommandFinding& b) {
                             return static_cast<int>(a.mark) < static_cast<int>(b.mark);
                         });
        return m_found;
    }

    void script(const Script& code, const QString& source) {
        if (code.tooDeep) {
            add(CommandMark::hidesCode, source);
            return;
        }
        for (const Pipeline& pipeline : code.pipelines) {
            readPipeline(pipeline);
        }
    }

    // Text run as code (sh -c '…', eval …): read as a script of its own.
    void code(const QString& text, const QString& source) {
        // Level maxDepth is the last one that is read, the same limit as in Parser::script().
        if (m_depth + 1 > maxDepth) {
            add(CommandMark::hidesCode, source);
            return;
        }
        Classifier inner(m_depth + 1);
        // Downloaded names go in and come back out below, so a file fetched outside and run inside
        // sh -c is recognised, and so is one fetched inside and run afterwards.
        inner.m_downloadedFiles = m_downloadedFiles;
        inner.script(Parser(text, m_depth + 1).script(), source);
        for (const CommandFinding& finding : inner.m_found) {
            // Goes through add() so that a finding already known at this level is not listed
            // twice. The causes are the inner commands; source serves only when the inner code is
            // nested too deeply.
            add(finding.mark, finding.cause);
        }
        m_downloadedFiles.unite(inner.m_downloadedFiles);
    }

private:
    void add(CommandMark mark, const QString& cause) {
        // Line breaks and runs of blanks become single blanks, so a cause fits on one line. The
        // cut leaves room for the ellipsis, which keeps the length at maxCauseLength.
        QString text = cause.simplified();
        if (text.size() > CommandMarks::maxCauseLength) {
            text = text.left(CommandMarks::maxCauseLength - 1) + u'…';
        }
        const CommandFinding finding{mark, text};
        // The same mark may occur with several causes; only an equal pair of mark and shortened
        // cause is dropped.
        if (std::find(m_found.begin(), m_found.end(), finding) == m_found.end()) {
            m_found.push_back(finding);
        }
    }

    // Follows what flows through the pipe. Each stage is judged by what the stages before it put
    // in, and only then adds its own part, so a command is not taken to run its own output.
    void readPipeline(const Pipeline& pipeline) {
        bool downloaded = false;
        bool decoded = false;
        std::optional<QString> emitted;
        for (std::size_t i = 0; i < pipeline.stages.size(); ++i) {
            // Every stage but the first gets its input from the pipe.
            const Stage stage = readCommand(pipeline.stages[i], i > 0);
            // A download piped through base64 -d into sh gets both marks. For text written by echo
            // or printf the text itself is known, so "echo 'rm x' | sh" is read as the command rm
            // x.
            if (stage.runsInput) {
                if (downloaded) {
                    add(CommandMark::runsDownloaded, pipeline.source);
                }
                if (decoded) {
                    add(CommandMark::hidesCode, pipeline.source);
                }
                if (emitted && !downloaded && !decoded) {
                    code(*emitted, pipeline.source);
                }
            }
            // These two stay set for the rest of the pipeline: a download that passes through sort
            // is still a download. The emitted text holds only for the stage right after it, as
            // any program in between may change it.
            downloaded = downloaded || stage.downloads;
            decoded = decoded || stage.decodes;
            emitted = stage.emits;
        }
    }

    // Looks at every word and not only the first, so that sudo curl inside the substitution counts
    // too, and goes down into nested substitutions.
    static bool substitutionDownloads(const Script& code) {
        for (const Pipeline& pipeline : code.pipelines) {
            for (const Command& command : pipeline.stages) {
                for (const Word& word : command.words) {
                    const QString name = baseName(word.text);
                    if (oneOf(name, {u"curl", u"wget", u"fetch", u"aria2c", u"lwp-download"})) {
                        return true;
                    }
                    for (const Script& inner : word.substitutions) {
                        if (substitutionDownloads(inner)) {
                            return true;
                        }
                    }
                }
            }
        }
        return false;
    }

    static bool wordDownloads(const Word& word) {
        return std::any_of(word.substitutions.begin(), word.substitutions.end(),
                           [](const Script& code) { return substitutionDownloads(code); });
    }

    static bool substitutionDecodes(const Script& code) {
        for (const Pipeline& pipeline : code.pipelines) {
            for (const Command& command : pipeline.stages) {
                QStringList words;
                for (const Word& word : command.words) {
                    words << word.text;
                }
                if (decodes(words)) {
                    return true;
                }
            }
        }
        return false;
    }

    // Tries each word as the program with the words after it as its arguments, which finds base64
    // behind a wrapper without taking the wrapper apart.
    static bool decodes(const QStringList& words) {
        for (qsizetype i = 0; i < words.size(); ++i) {
            const QString name = baseName(words[i]);
            const QStringList rest = words.mid(i + 1);
            if ((name == u"base64"_s || name == u"base32"_s || name == u"basenc"_s) &&
                std::any_of(rest.begin(), rest.end(), [](const QString& arg) {
                    // Short options may be joined, so -di counts as well as -d.
                    return arg == u"--decode"_s ||
                           (arg.startsWith(u'-') && !arg.startsWith(u"--"_s) &&
                            (arg.contains(u'd') || arg.contains(u'D')));
                })) {
                return true;
            }
            if (name == u"xxd"_s && rest.contains(u"-r"_s)) {
                return true;
            }
            if (name == u"openssl"_s && rest.contains(u"-d"_s)) {
                return true;
            }
            // Unpacking counts as decoding, since what comes out cannot be read in the command.
            // rev needs no option, and tr counts when its arguments name both whole alphabets, as
            // in letter rotation.
            if (oneOf(name, {u"uudecode", u"gunzip", u"zcat", u"xzcat", u"bzcat"}) ||
                (oneOf(name, {u"gzip", u"xz", u"bzip2", u"zstd"}) && rest.contains(u"-d"_s)) ||
                (name == u"rev"_s) || (name == u"tr"_s && rest.join(u' ').contains(u"A-Za-z"_s))) {
                return true;
            }
        }
        return false;
    }

    // Code that came out of a substitution (sh -c "$(…)", eval "$(…)", "$(…)" as the command):
    // hidden from whoever reads the command, and run.
    void substitutedCode(const Word& word, const QString& source) {
        if (word.substitutions.empty()) {
            return;
        }
        // The code is not in the command, so it counts as hidden even when where it comes from is
        // plain. A download inside adds its own mark beside this one.
        add(CommandMark::hidesCode, source);
        if (wordDownloads(word)) {
            add(CommandMark::runsDownloaded, source);
        }
    }

    // Adds the marks for writing to a path; truncates tells that the old content is lost.
    void target(const QString& path, bool truncates, const QString& source) {
        switch (pathKindOf(path)) {
        case PathKind::harmless:
            break;
        case PathKind::network:
            add(CommandMark::sendsData, source);
            break;
        // Writing to a device overwrites what is stored on it and reaches past ordinary files,
        // hence two marks.
        case PathKind::device:
            add(CommandMark::deletesFiles, source);
            add(CommandMark::changesSystem, source);
            break;
        case PathKind::system:
            add(CommandMark::changesSystem, source);
            break;
        // Marked even when the text is only appended, unlike an ordinary file: >> notes.txt gives
        // no mark, > notes.txt gives deletesFiles.
        case PathKind::homeDotfile:
            add(CommandMark::deletesFiles, source);
            break;
        case PathKind::other:
            if (truncates) {
                add(CommandMark::deletesFiles, source);
            }
            break;
        }
    }

    // First reads all nested code, that of groups, redirect targets and words, whatever program it
    // is meant for, then the command itself. The Stage returned describes the command alone.
    Stage readCommand(const Command& command, bool inputPiped) {
        const QString& source = command.source;
        for (const Script& group : command.groups) {
            script(group, source);
        }
        for (const Redirect& redirect : command.redirects) {
            for (const Script& code : redirect.target.substitutions) {
                script(code, source);
            }
            // Reading a file gets no mark, while a network name does. <> has to be caught here
            // because it contains a >, which the next test would take for plain writing.
            if (redirect.op == u"<"_s || redirect.op == u"<>"_s) {
                if (pathKindOf(redirect.target.text) == PathKind::network) {
                    add(CommandMark::sendsData, source);
                }
                continue;
            }
            // >& is left to the next branch, since it may only copy a descriptor. The operators >>
            // and &>> append; the others counted here replace the content.
            if (redirect.op.contains(u'>') && redirect.op != u">&"_s) {
                target(redirect.target.text, !redirect.op.contains(u">>"_s), source);
            } else if (redirect.op == u">&"_s && !redirect.target.text.isEmpty() &&
                       !redirect.target.text.front().isDigit() && redirect.target.text != u"-"_s) {
                target(redirect.target.text, true, source);
            }
        }
        for (const Word& word : command.words) {
            for (const Script& code : word.substitutions) {
                script(code, source);
            }
            if (word.escapes >= manyEscapes) {
                add(CommandMark::hidesCode, source);
            }
        }
        // Pointers into command.words, so that wrappers can be taken off the front without copying
        // words and the scripts in them. They hold as long as the command does.
        std::vector<const Word*> words;
        for (const Word& word : command.words) {
            words.push_back(&word);
        }
        // Groups and negation.
        while (!words.empty() && oneOf(words.front()->text, {u"{", u"}", u"!"})) {
            words.erase(words.begin());
        }
        return run(words, source, inputPiped);
    }

    // Skips the options of a wrapper: those in `withValue` take the next word.
    static std::size_t skipOptions(const std::vector<const Word*>& words, std::size_t i,
                                   std::initializer_list<const char16_t*> withValue) {
        // Returns the index of the first word that is no option. The result can lie beyond the end
        // when the last option lacks its value, so callers compare with >= before they use it.
        while (i < words.size()) {
            const QString& arg = words[i]->text;
            // Two dashes end the options; the word after them is the command, even if it starts
            // with a dash.
            if (arg == u"--"_s) {
                return i + 1;
            }
            if (!arg.startsWith(u'-') || arg == u"-"_s) {
                return i;
            }
            // In "sudo -u admin rm x" the -u takes two words, so the index goes from 1 to 3, which
            // is rm. Written as -uadmin it is a single word and takes one step.
            i += oneOf(arg, withValue) ? 2 : 1;
        }
        return i;
    }

    static QStringList textsOf(const std::vector<const Word*>& words, std::size_t from) {
        QStringList texts;
        for (std::size_t i = from; i < words.size(); ++i) {
            texts << words[i]->text;
        }
        return texts;
    }

    // The command of the words, after its wrappers (sudo, env, nohup, terminals, …).
    Stage run(std::vector<const Word*> words, const QString& source, bool inputPiped) {
        // Each turn drops leading assignments and one wrapper. "sudo env A=1 nice rm x" loses
        // sudo, then env, then A=1 and nice, and rm reaches command() on the fourth turn. The
        // marks a wrapper causes are added on the way.
        static const QRegularExpression assignment(u"^[A-Za-z_][A-Za-z0-9_]*=.*"_s,
                                                   QRegularExpression::DotMatchesEverythingOption);
        for (int unwrapped = 0; unwrapped < 16; ++unwrapped) {
            while (!words.empty() && assignment.match(words.front()->text).hasMatch()) {
                words.erase(words.begin());
            }
            // Assignments alone run no program. Code in their values was already read by
            // readCommand().
            if (words.empty()) {
                return {};
            }
            const Word& first = *words.front();
            if (startsWithSubstitution(first)) {
                // The command itself is the output of other code; a program looked up by name
                // ("$(which firefox)") hides nothing.
                if (!isLookup(first)) {
                    substitutedCode(first, source);
                }
                // Which program runs is not known, so its arguments cannot be judged.
                return {};
            }
            const QString name = baseName(first.text);
            // The index of the inner command within words, set by the wrapper's branch; everything
            // before it is removed at the end of the turn.
            std::size_t next = 0;
            if (isRightsWrapper(name)) {
                add(CommandMark::asksRights, source);
                if (name == u"su"_s || name == u"run0"_s) {
                    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
                        if (words[i]->text == u"-c"_s || words[i]->text == u"--command"_s) {
                            runCode(*words[i + 1], source);
                        }
                    }
                    return {};
                }
                // Its arguments are files to edit, not a command.
                if (name == u"sudoedit"_s) {
                    return {};
                }
                next = skipOptions(words, 1,
                                   {u"-u", u"-g", u"-C", u"-D", u"-h", u"-p", u"-r", u"-t", u"-U",
                                    u"-T", u"-R", u"--user", u"--group", u"--chdir", u"--prompt",
                                    u"--host", u"--close-from"});
                // These programs take a whole command line in one word, which therefore has to be
                // split and read as code. With more words left, they are handled like sudo.
                if (oneOf(name, {u"gksu", u"gksudo", u"kdesu", u"kdesudo"}) &&
                    next + 1 == words.size()) {
                    runCode(*words[next], source);
                    return {};
                }
            } else if (name == u"env"_s) {
                // The value of -S is one string that env itself splits into a command and its
                // arguments, so it is read as code.
                for (std::size_t i = 1; i + 1 < words.size(); ++i) {
                    if (words[i]->text == u"-S"_s || words[i]->text == u"--split-string"_s) {
                        runCode(*words[i + 1], source);
                        return {};
                    }
                }
                next = skipOptions(words, 1, {u"-u", u"--unset", u"-C", u"--chdir"});
            } else if (oneOf(name, {u"nohup", u"time", u"exec", u"builtin", u"setsid", u"unbuffer",
                                    u"torsocks", u"proxychains", u"proxychains4", u"dbus-launch",
                                    u"nocache", u"catchsegv", u"busybox"})) {
                next = skipOptions(words, 1, {u"-a"});
            } else if (name == u"command"_s) {
                // With -v or -V it only says what a name stands for and runs nothing.
                if (words.size() > 1 && (words[1]->text == u"-v"_s || words[1]->text == u"-V"_s)) {
                    return {};
                }
                next = skipOptions(words, 1, {});
            } else if (oneOf(name, {u"nice", u"ionice", u"chrt", u"stdbuf", u"taskset"})) {
                next = skipOptions(words, 1,
                                   {u"-n", u"-c", u"-p", u"-i", u"-o", u"-e", u"--adjustment",
                                    u"--class", u"--classdata"});
                if (oneOf(name, {u"chrt", u"taskset"}) && next < words.size()) {
                    ++next; // the priority, the mask
                }
            } else if (name == u"timeout"_s) {
                // In "timeout -k 5 10 sh x" the options end at index 3, the duration 10, and one
                // step more gives sh.
                next = skipOptions(words, 1, {u"-s", u"--signal", u"-k", u"--kill-after"});
                ++next; // the duration
            } else if (name == u"xargs"_s) {
                // The command after the options is judged without the arguments it gets from the
                // input: "find . | xargs rm" is marked because of rm.
                next = skipOptions(words, 1,
                                   {u"-I", u"-n", u"-L", u"-d", u"-P", u"-s", u"-E", u"-a",
                                    u"--max-args", u"--delimiter", u"--max-procs"});
                if (next >= words.size()) {
                    return {}; // echo
                }
            } else if (oneOf(name, {u"flock"})) {
                // The lock file comes first; after it stands either a plain command or -c with a
                // command line in one word.
                next = skipOptions(words, 1, {u"-w", u"-E"});
                if (next < words.size()) {
                    ++next; // the lock file
                }
                if (next + 1 < words.size() && words[next]->text == u"-c"_s) {
                    runCode(*words[next + 1], source);
                    return {};
                }
            } else if (name == u"systemd-run"_s) {
                next = skipOptions(words, 1,
                                   {u"-u", u"--unit", u"-p", u"--property", u"-E", u"--setenv",
                                    u"--slice", u"-M", u"--machine"});
            } else if (isTerminal(name)) {
                std::size_t i = 1;
                // What stands before the option that introduces the command belongs to the
                // terminal itself, such as a title or a size, and is passed over.
                while (i < words.size() &&
                       !oneOf(words[i]->text,
                              {u"-e", u"-x", u"--", u"--command", u"-c", u"--execute"}) &&
                       !words[i]->text.startsWith(u"--command="_s) &&
                       !words[i]->text.startsWith(u"-e="_s)) {
                    ++i;
                }
                if (i >= words.size()) {
                    return {}; // opens a terminal
                }
                // The joined form, as in --command=ls. Everything after the first = is the code,
                // further = signs included. The copy of the word keeps its substitutions, so
                // runCode() still sees a value that starts with $( .
                if (words[i]->text.contains(u'=')) {
                    Word code = *words[i];
                    code.text = code.text.section(u'=', 1);
                    runCode(code, source);
                    return {};
                }
                next = i + 1;
                if (next + 1 == words.size()) {
                    // Terminals take one word as a whole command line.
                    runCode(*words[next], source);
                    return {};
                }
            } else {
                return command(name, words, source, inputPiped);
            }
            // A wrapper without a command, such as sudo -k, has nothing more to read.
            if (next >= words.size()) {
                return {};
            }
            // The inner command becomes the first word, and the next turn treats it like one typed
            // on its own.
            words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(next));
        }
        return {};
    }

    // $(which NAME) and the like: the path of a program, nothing more.
    static bool isLookup(const Word& word) {
        // Kept narrow: one substitution with one command, at least one argument, no redirect and
        // no further code in it. $(which a; curl b) has two pipelines and is therefore no lookup.
        if (word.substitutions.size() != 1 || word.substitutions.front().pipelines.size() != 1) {
            return false;
        }
        const Pipeline& pipeline = word.substitutions.front().pipelines.front();
        if (pipeline.stages.size() != 1 || pipeline.stages.front().words.size() < 2 ||
            !pipeline.stages.front().redirects.empty()) {
            return false;
        }
        const std::vector<Word>& words = pipeline.stages.front().words;
        const QString name = baseName(words.front().text);
        const bool lookup = oneOf(name, {u"which", u"xdg-user-dir", u"realpath", u"readlink"}) ||
                            (name == u"command"_s && words[1].text == u"-v"_s) ||
                            (name == u"type"_s && words[1].text == u"-p"_s);
        return lookup && std::all_of(words.begin(), words.end(),
                                     [](const Word& part) { return part.substitutions.empty(); });
    }

    static bool startsWithSubstitution(const Word& word) {
        // The substitution has to be at the very start: for dir/$(x) at least the beginning is
        // known, and the word is treated as a name.
        return !word.substitutions.empty() &&
               (word.text.startsWith(u"$("_s) || word.text.startsWith(u'`'));
    }

    // Code given in a word (sh -c WORD): out of a substitution it is hidden, otherwise read.
    void runCode(const Word& word, const QString& source) {
        // The text of such a word is only the code that produces the real command, so reading it
        // as the command itself would be misleading. That inner code has been read already by
        // readCommand().
        if (startsWithSubstitution(word)) {
            substitutedCode(word, source);
            return;
        }
        code(word.text, source);
    }

    bool isDownloadedFile(const QString& path) const {
        // Both the path and the bare name are compared. A file saved as /tmp/a.sh and run as
        // ./a.sh is matched by the name a.sh, whatever folder either command names.
        return m_downloadedFiles.contains(path) || m_downloadedFiles.contains(baseName(path));
    }

    // Runs a script file, a process substitution or its input.
    Stage runScript(const std::vector<const Word*>& words, std::size_t from, const QString& source,
                    bool readsStdinWithoutFile) {
        // No file given: a shell or an interpreter then reads its input, while source does not.
        // Only runsInput is set here; readPipeline() decides what that means from the stages
        // before.
        if (from >= words.size()) {
            Stage stage;
            stage.runsInput = readsStdinWithoutFile;
            return stage;
        }
        const Word& file = *words[from];
        // Two ways of naming the input as the script file, so this is the same case as giving no
        // file to a shell.
        if (file.text == u"-"_s || file.text == u"/dev/stdin"_s) {
            Stage stage;
            stage.runsInput = true;
            return stage;
        }
        if (file.processSubstitution) {
            // bash <(curl x) runs a download and bash <(base64 -d f) runs decoded text. Only one
            // of the two marks is added here, and the download takes precedence.
            if (wordDownloads(file)) {
                add(CommandMark::runsDownloaded, source);
            } else if (std::any_of(file.substitutions.begin(), file.substitutions.end(),
                                   [](const Script& code) { return substitutionDecodes(code); })) {
                add(CommandMark::hidesCode, source);
            }
        }
        if (isDownloadedFile(file.text)) {
            add(CommandMark::runsDownloaded, source);
        }
        return {};
    }

    // Judges one program once its wrappers are gone; name is the base name of the first word. Each
    // kind of program has a block that returns, so the first block that fits decides.
    Stage command(const QString& name, const std::vector<const Word*>& words, const QString& source,
                  bool inputPiped) {
        const QStringList args = textsOf(words, 1);
        // Compares whole arguments, so -rf does not count as -r; hasShortFlag() finds a letter
        // among joined short options, and leaves long ones out.
        const auto has = [&args](std::initializer_list<const char16_t*> options) {
            return std::any_of(args.begin(), args.end(),
                               [&options](const QString& arg) { return oneOf(arg, options); });
        };
        const auto hasShortFlag = [&args](QChar flag) {
            return std::any_of(args.begin(), args.end(), [flag](const QString& arg) {
                return arg.size() > 1 && arg.startsWith(u'-') && !arg.startsWith(u"--"_s) &&
                       arg.contains(flag);
            });
        };
        // The program itself may be a file fetched earlier in the line. There is no return,
        // because its name can still match one of the blocks below.
        if (isDownloadedFile(words.front()->text)) {
            add(CommandMark::runsDownloaded, source);
        }

        if (isShell(name)) {
            // Goes through the options until one decides where the code comes from: a string, the
            // input or a file.
            for (std::size_t i = 1; i < words.size(); ++i) {
                const QString& arg = words[i]->text;
                // Short options may be joined, as in -lc or -ec. The next word is the code; words
                // after it are only its parameters, so they are not read.
                if (arg.startsWith(u'-') && !arg.startsWith(u"--"_s) && arg.contains(u'c') &&
                    arg != u"-"_s) {
                    if (i + 1 < words.size()) {
                        runCode(*words[i + 1], source);
                    }
                    return {};
                }
                if (arg == u"-s"_s) {
                    Stage stage;
                    stage.runsInput = true;
                    return stage;
                }
                if (!arg.startsWith(u'-') || arg == u"-"_s) {
                    return runScript(words, i, source, true);
                }
            }
            // Options alone, as in "bash -x", leave the input as the source of the code.
            return runScript(words, words.size(), source, true);
        }
        if (isInterpreter(name)) {
            for (std::size_t i = 1; i < words.size(); ++i) {
                const QString& arg = words[i]->text;
                // The options that take code in the next word, gathered for all the interpreters
                // at once.
                if (oneOf(arg, {u"-c", u"-e", u"-E", u"-r", u"--eval", u"-p", u"--print"})) {
                    if (i + 1 < words.size()) {
                        const Word& code = *words[i + 1];
                        // Marks the code if it holds any substitution, wherever it stands in the
                        // word; unlike runCode() it does not have to be at the start.
                        substitutedCode(code, source);
                        static const QRegularExpression decodedCode(
                            u"(b64decode|base64|fromCharCode|decode\\(|unpack\\(|\\bchr\\()"_s);
                        // Both signs are needed: decoding alone is ordinary work, and it counts as
                        // hidden code only when something in the same text executes code. The test
                        // for downloads below works the same way.
                        if (decodedCode.match(code.text).hasMatch() &&
                            code.text.contains(QRegularExpression(u"\\b(exec|eval|system)\\b"_s))) {
                            add(CommandMark::hidesCode, source);
                        }
                        static const QRegularExpression downloading(
                            u"(urlopen|urllib|requests\\.get|LWP::|Net::HTTP|open-uri|"
                            "https?\\.get\\()"_s);
                        if (downloading.match(code.text).hasMatch() &&
                            code.text.contains(QRegularExpression(u"\\b(exec|eval|system)\\b"_s))) {
                            add(CommandMark::runsDownloaded, source);
                        }
                        static const QRegularExpression shelling(
                            u"(os\\.system|subprocess|system\\(|exec\\(|`|spawn)"_s);
                        if (shelling.match(code.text).hasMatch()) {
                            // What the code hands to a shell is out of this reader's sight.
                            static const QRegularExpression quoted(u"['\"]([^'\"]*)['\"]"_s);
                            // Each quoted string with a blank in it is read as a shell command:
                            // from os.system('rm -r x') comes rm -r x, which gets the mark of rm.
                            // Strings without a blank are mostly names or modes and are passed
                            // over.
                            for (auto it = quoted.globalMatch(code.text); it.hasNext();) {
                                const QString inner = it.next().captured(1);
                                if (inner.contains(u' ')) {
                                    // this-> is needed because the local word named code hides the
                                    // method; the block for eval has the same need.
                                    this->code(inner, source);
                                }
                            }
                        }
                    }
                    return {};
                }
                if (arg == u"-"_s || !arg.startsWith(u'-')) {
                    return runScript(words, i, source, true);
                }
                // The word after -m is a module, which would otherwise be taken for a script file
                // on the next turn.
                if (arg == u"-m"_s) {
                    return {};
                }
            }
            return runScript(words, words.size(), source, true);
        }
        if (name == u"source"_s || name == u"."_s) {
            return runScript(words, 1, source, false);
        }
        if (name == u"eval"_s) {
            // Marked whatever the text is. The text is then read too, so that what it does gets
            // marks of its own.
            add(CommandMark::hidesCode, source);
            QStringList code;
            for (std::size_t i = 1; i < words.size(); ++i) {
                // With one part known only at run time, the joined text would not be the command
                // that runs, so reading stops here.
                if (startsWithSubstitution(*words[i])) {
                    substitutedCode(*words[i], source);
                    return {};
                }
                code << words[i]->text;
            }
            // eval joins its arguments with blanks before running them, so eval "rm" "x" is read
            // as rm x.
            this->code(code.join(u' '), source);
            return {};
        }

        Stage stage;
        if (name == u"curl"_s) {
            // Tells whether the download goes to a file or into the pipe; only the latter can feed
            // a shell in the next stage.
            bool toFile = false;
            for (qsizetype i = 0; i < args.size(); ++i) {
                const QString& arg = args[i];
                // Options that send a body, a form or a file. The last test takes values joined to
                // -d, as in -dname=x, and leaves out long options that begin with --d.
                if (oneOf(arg, {u"-d", u"--data", u"--data-binary", u"--data-raw",
                                u"--data-urlencode", u"--data-ascii", u"-F", u"--form",
                                u"--form-string", u"-T", u"--upload-file", u"--json"}) ||
                    arg.startsWith(u"--data"_s) || arg.startsWith(u"--form"_s) ||
                    arg.startsWith(u"--upload-file="_s) || arg.startsWith(u"--json="_s) ||
                    (arg.startsWith(u"-d"_s) && arg.size() > 2 && !arg.startsWith(u"--"_s))) {
                    add(CommandMark::sendsData, source);
                }
                if ((arg == u"-o"_s || arg == u"--output"_s) && i + 1 < args.size()) {
                    // A lone dash as the output file means standard output, so this still counts
                    // as a download into the pipe.
                    if (args[i + 1] != u"-"_s) {
                        toFile = true;
                        // Both spellings are remembered, to match what isDownloadedFile() looks
                        // for.
                        m_downloadedFiles.insert(args[i + 1]);
                        m_downloadedFiles.insert(baseName(args[i + 1]));
                    }
                } else if (arg.startsWith(u"--output="_s)) {
                    toFile = true;
                    m_downloadedFiles.insert(baseName(arg.section(u'=', 1)));
                } else if (arg == u"-O"_s || arg == u"--remote-name"_s ||
                           (arg.startsWith(u'-') && !arg.startsWith(u"--"_s) &&
                            arg.contains(u'O') && !arg.contains(u'o'))) {
                    toFile = true;
                    rememberRemoteNames(args);
                } else if (arg.startsWith(u'-') && !arg.startsWith(u"--"_s) && arg.endsWith(u'o') &&
                           i + 1 < args.size()) {
                    // -sLo file
                    toFile = true;
                    m_downloadedFiles.insert(args[i + 1]);
                    m_downloadedFiles.insert(baseName(args[i + 1]));
                }
            }
            stage.downloads = !toFile;
            return stage;
        }
        if (name == u"wget"_s) {
            bool toStdout = false;
            bool named = false;
            for (qsizetype i = 0; i < args.size(); ++i) {
                const QString& arg = args[i];
                if (arg.startsWith(u"--post-"_s) || arg.startsWith(u"--body-"_s) ||
                    arg.startsWith(u"--method=POST"_s) || arg.startsWith(u"--method=PUT"_s)) {
                    add(CommandMark::sendsData, source);
                }
                QString output;
                if (arg == u"-O"_s || arg == u"--output-document"_s) {
                    output = args.value(i + 1);
                    named = true;
                } else if (arg.startsWith(u"--output-document="_s)) {
                    output = arg.section(u'=', 1);
                    named = true;
                } else if (arg.startsWith(u'-') && !arg.startsWith(u"--"_s) && arg.contains(u'O')) {
                    // For -qO- the part after the O is "-", which means standard output. For -qO
                    // the part is empty and the next argument is the file.
                    const QString rest = arg.mid(arg.indexOf(u'O') + 1);
                    output = rest.isEmpty() ? args.value(i + 1) : rest;
                    named = true;
                }
                if (named && !output.isEmpty()) {
                    if (output == u"-"_s) {
                        toStdout = true;
                    } else {
                        m_downloadedFiles.insert(output);
                        m_downloadedFiles.insert(baseName(output));
                    }
                    named = false;
                    output.clear();
                }
            }
            // The file is named after the end of the URL unless told otherwise, so those names are
            // remembered as downloaded.
            if (!toStdout) {
                rememberRemoteNames(args);
            }
            // A wget piped into a shell is meant to download and run, whatever it names.
            stage.downloads = true;
            return stage;
        }
        if (oneOf(name, {u"fetch", u"aria2c", u"lwp-download", u"lynx", u"links", u"w3m"})) {
            stage.downloads = name != u"aria2c"_s || has({u"-d", u"-o"}) == false;
            return stage;
        }
        if (decodes(textsOf(words, 0))) {
            stage.decodes = true;
            return stage;
        }
        if (name == u"echo"_s || name == u"printf"_s) {
            std::size_t from = 1;
            // Skips options of echo such as -n and -e, which are not part of the output. For
            // printf nothing is skipped, so its format string is part of the text.
            while (from < words.size() && words[from]->text.startsWith(u'-') && name == u"echo"_s) {
                ++from;
            }
            QStringList text = textsOf(words, from);
            // A text with many escapes cannot be read as it stands. It counts as decoded, and
            // readPipeline() then marks a shell after it as running hidden code instead of reading
            // the text as a command.
            const bool escaped = std::any_of(
                words.begin() + static_cast<std::ptrdiff_t>(from), words.end(),
                [](const Word* word) { return countEscapes(word->text) >= manyEscapes; });
            stage.emits = text.join(u' ');
            stage.decodes = escaped;
            return stage;
        }
        // Putting out a file fetched earlier passes the download on: after a download to a.sh,
        // "cat a.sh | sh" is marked like a direct pipe.
        if (name == u"cat"_s && args.size() == 1 && isDownloadedFile(args.front())) {
            stage.downloads = true;
            return stage;
        }

        // Deleting and overwriting.
        if (oneOf(name, {u"rm", u"unlink", u"shred", u"wipe", u"srm", u"truncate", u"wipefs"})) {
            // Asking for help or the version deletes nothing.
            if (!has({u"--help", u"--version"})) {
                add(CommandMark::deletesFiles, source);
                for (const QString& arg : args) {
                    // A path of the system adds a second mark: "rm /etc/x" both deletes a file and
                    // changes the system.
                    if (!arg.startsWith(u'-') && pathKindOf(arg) == PathKind::system) {
                        add(CommandMark::changesSystem, source);
                    }
                }
            }
            return stage;
        }
        if (name == u"dd"_s) {
            for (const QString& arg : args) {
                // Only of= names something that is written; without it the output goes to the
                // pipe. mid(3) cuts off "of=".
                if (arg.startsWith(u"of="_s)) {
                    const QString out = arg.mid(3);
                    const PathKind kind = pathKindOf(out);
                    if (kind != PathKind::harmless) {
                        add(CommandMark::deletesFiles, source);
                    }
                    if (kind == PathKind::system || kind == PathKind::device) {
                        add(CommandMark::changesSystem, source);
                    }
                }
            }
            return stage;
        }
        // The prefix covers the variants for each file system, such as mkfs.ext4.
        if (name.startsWith(u"mkfs"_s) ||
            oneOf(name, {u"mke2fs", u"mkswap", u"fdisk", u"sfdisk", u"parted", u"gdisk", u"sgdisk",
                         u"blkdiscard"})) {
            add(CommandMark::deletesFiles, source);
            add(CommandMark::changesSystem, source);
            return stage;
        }
        if (name == u"find"_s) {
            if (has({u"-delete"})) {
                add(CommandMark::deletesFiles, source);
            }
            for (std::size_t i = 1; i < words.size(); ++i) {
                if (oneOf(words[i]->text, {u"-exec", u"-execdir", u"-ok", u"-okdir"})) {
                    // Collects the words of one -exec up to its ; or +. The parser has already
                    // turned \; into a plain ; in the text.
                    std::vector<const Word*> inner;
                    for (std::size_t j = i + 1; j < words.size(); ++j) {
                        if (words[j]->text == u";"_s || words[j]->text == u"+"_s) {
                            break;
                        }
                        inner.push_back(words[j]);
                    }
                    // Goes through run() and not command(), so that a sudo after -exec is taken
                    // off and marked as well.
                    run(inner, source, false);
                }
            }
            return stage;
        }
        if (name == u"tee"_s) {
            // Each file argument is written to, and its old content is lost unless tee appends.
            const bool appends = hasShortFlag(u'a') || has({u"--append"});
            for (const QString& arg : args) {
                if (!arg.startsWith(u'-')) {
                    target(arg, !appends, source);
                }
            }
            return stage;
        }
        // Programs that write to a path in their arguments. For sed this holds only when it edits
        // files in place; otherwise it just writes to its output.
        if (oneOf(name, {u"mv", u"cp", u"ln", u"install", u"rsync"}) ||
            (name == u"sed"_s && (hasShortFlag(u'i') || has({u"--in-place"})))) {
            QStringList paths;
            for (const QString& arg : args) {
                if (!arg.startsWith(u'-')) {
                    paths << arg;
                }
            }
            if (name == u"sed"_s) {
                // The first argument that is no option is taken as the sed script; each one after
                // it is a file that gets changed.
                paths = paths.mid(1); // the script
            } else if (!paths.isEmpty()) {
                // Only the last path is written to, so "cp /etc/x backup" is not marked as a
                // change to the system.
                paths = paths.mid(paths.size() - 1); // the destination
            }
            for (const QString& path : paths) {
                const PathKind kind = pathKindOf(path);
                if (kind == PathKind::system || kind == PathKind::device) {
                    add(CommandMark::changesSystem, source);
                } else if (kind == PathKind::homeDotfile ||
                           (name == u"mv"_s && path == u"/dev/null"_s)) {
                    add(CommandMark::deletesFiles, source);
                }
            }
            if (name == u"rsync"_s) {
                // The prefix covers the whole family of options that begin with --delete.
                if (std::any_of(args.begin(), args.end(), [](const QString& arg) {
                        return arg.startsWith(u"--delete"_s) || arg == u"--remove-source-files"_s;
                    })) {
                    add(CommandMark::deletesFiles, source);
                }
                // Only a remote destination sends data; a remote source fetches it.
                if (!paths.isEmpty() && isRemote(paths.back())) {
                    add(CommandMark::sendsData, source);
                }
            }
            if (name == u"mv"_s && args.size() >= 2 && args.back() == u"/dev/null"_s) {
                add(CommandMark::deletesFiles, source);
            }
            return stage;
        }

        // Changing the system.
        if (name == u"systemctl"_s) {
            // With --user the command concerns the user's own services and not the system. Queries
            // such as status are not in the list and get no mark.
            if (!has({u"--user"}) && std::any_of(args.begin(), args.end(), [](const QString& arg) {
                    return oneOf(arg, {u"start",         u"stop",           u"restart",
                                       u"reload",        u"enable",         u"disable",
                                       u"mask",          u"unmask",         u"kill",
                                       u"daemon-reload", u"set-default",    u"edit",
                                       u"isolate",       u"link",           u"preset",
                                       u"revert",        u"try-restart",    u"reload-or-restart",
                                       u"set-property",  u"set-environment"});
                })) {
                add(CommandMark::changesSystem, source);
            }
            return stage;
        }
        // Only the first argument that is no option counts: "apt -y install x" gives install,
        // while "apt show install" gives show and does not match.
        const auto subcommand = [&args](std::initializer_list<const char16_t*> names) {
            for (const QString& arg : args) {
                if (!arg.startsWith(u'-')) {
                    return oneOf(arg, names);
                }
            }
            return false;
        };
        // Three ways to qualify: package tools by their subcommand, dpkg, rpm and pacman by their
        // options, and a list of programs where the name is enough. Queries such as "apt list" or
        // "dpkg -l" match none of them.
        if ((oneOf(name,
                   {u"apt", u"apt-get", u"aptitude", u"nala", u"dnf", u"yum", u"zypper", u"apk"}) &&
             subcommand({u"install", u"remove", u"purge", u"upgrade", u"full-upgrade",
                         u"dist-upgrade", u"autoremove", u"update", u"reinstall", u"erase", u"add",
                         u"del", u"build-dep", u"autopurge"})) ||
            (name == u"dpkg"_s &&
             std::any_of(args.begin(), args.end(),
                         [](const QString& arg) {
                             return oneOf(arg, {u"-i", u"-r", u"-P", u"--install", u"--remove",
                                                u"--purge", u"--configure", u"--unpack", u"-a",
                                                u"--set-selections"});
                         })) ||
            (oneOf(name, {u"snap", u"flatpak"}) && !has({u"--user"}) &&
             subcommand({u"install", u"remove", u"uninstall", u"refresh", u"update", u"revert"})) ||
            (name == u"rpm"_s && std::any_of(args.begin(), args.end(),
                                             [](const QString& arg) {
                                                 // Compared by prefix because further letters are
                                                 // usually joined on, as in -ivh or -Uvh; the same
                                                 // goes for pacman and -Syu.
                                                 return arg.startsWith(u"-i"_s) ||
                                                        arg.startsWith(u"-U"_s) ||
                                                        arg.startsWith(u"-e"_s) ||
                                                        arg == u"--install"_s ||
                                                        arg == u"--erase"_s;
                                             })) ||
            (name == u"pacman"_s && std::any_of(args.begin(), args.end(),
                                                [](const QString& arg) {
                                                    return arg.startsWith(u"-S"_s) ||
                                                           arg.startsWith(u"-R"_s) ||
                                                           arg.startsWith(u"-U"_s);
                                                })) ||
            (name == u"service"_s && args.size() >= 2) ||
            oneOf(name, {u"modprobe",    u"rmmod",        u"insmod",
                         u"update-grub", u"grub-install", u"update-initramfs",
                         u"useradd",     u"userdel",      u"usermod",
                         u"groupadd",    u"groupdel",     u"adduser",
                         u"deluser",     u"passwd",       u"chpasswd",
                         u"visudo",      u"ufw",          u"iptables",
                         u"ip6tables",   u"nft",          u"mount",
                         u"umount",      u"swapoff",      u"swapon",
                         u"setcap",      u"dkms",         u"update-alternatives",
                         u"chattr",      u"setenforce",   u"grub-mkconfig",
                         u"depmod",      u"ldconfig"}) ||
            (name == u"crontab"_s && !has({u"-l"})) ||
            (name == u"sysctl"_s &&
             (has({u"-w", u"-p", u"--write", u"--load"}) ||
              std::any_of(args.begin(), args.end(),
                          [](const QString& arg) { return arg.contains(u'='); }))) ||
            (oneOf(name, {u"hostnamectl", u"timedatectl", u"localectl"}) &&
             std::any_of(args.begin(), args.end(),
                         [](const QString& arg) { return arg.startsWith(u"set-"_s); }))) {
            add(CommandMark::changesSystem, source);
            return stage;
        }
        if (oneOf(name, {u"chmod", u"chown", u"chgrp", u"setfacl"})) {
            // A recursive change counts wherever it is made. Otherwise the paths decide, from the
            // third word on, since the first argument is the mode or the owner: in "chmod 644
            // /etc/x" the path is word 2.
            bool system = hasShortFlag(u'R') || has({u"--recursive"});
            for (std::size_t i = 2; i < words.size() && !system; ++i) {
                system = pathKindOf(words[i]->text) == PathKind::system ||
                         pathKindOf(words[i]->text) == PathKind::device;
            }
            if (system) {
                add(CommandMark::changesSystem, source);
            }
            return stage;
        }

        // Sending data away.
        if (oneOf(name, {u"nc", u"ncat", u"netcat", u"socat", u"telnet", u"ftp", u"sftp", u"tftp",
                         u"mail", u"mailx", u"sendmail", u"mutt", u"swaks"})) {
            add(CommandMark::sendsData, source);
            return stage;
        }
        if (name == u"scp"_s) {
            QStringList paths;
            for (const QString& arg : args) {
                if (!arg.startsWith(u'-')) {
                    paths << arg;
                }
            }
            // Only the last path is the destination: copying a file to box:dir sends it, copying
            // box:file to a local folder does not.
            if (!paths.isEmpty() && isRemote(paths.back())) {
                add(CommandMark::sendsData, source);
            }
            return stage;
        }
        // A login or a remote command alone gets no mark; with a pipe in front, the output of the
        // earlier stages goes to the other machine.
        if (name == u"ssh"_s && inputPiped) {
            add(CommandMark::sendsData, source);
            return stage;
        }
        // A program not named above adds no mark of its own and passes no flags on. readPipeline()
        // keeps what the earlier stages set.
        return stage;
    }

    // [user@]host:path, not a local path that holds a colon.
    static bool isRemote(const QString& path) {
        // The part before the colon must not hold a slash: box:dir is remote, ./a:b is not.
        static const QRegularExpression remote(u"^([^/@:]+@)?[A-Za-z0-9._-]+:"_s);
        return remote.match(path).hasMatch();
    }

    void rememberRemoteNames(const QStringList& args) {
        for (const QString& arg : args) {
            if (arg.contains(u"://"_s)) {
                // The query is cut off before the name is taken, so a URL that ends in
                // /setup.sh?v=2 gives setup.sh. One that ends in a slash gives an empty name,
                // which is not kept.
                QString path = arg.section(u'?', 0, 0);
                const QString name = baseName(path);
                if (!name.isEmpty()) {
                    m_downloadedFiles.insert(name);
                }
            }
        }
    }

    // The level of the code this object reads, counted like the depth of Parser; code() goes one
    // deeper for each string of code.
    int m_depth;
    std::vector<CommandFinding> m_found;
    // Names of files that the commands read so far would save. Only commands after the download
    // can match, because the set grows as the line is read.
    QSet<QString> m_downloadedFiles;
};

struct MarkInfo {
    CommandMark mark;
    // Used in lists of names and as part of the keys of the translated texts, so changing one
    // means changing those keys too.
    QString name;
    QString icon;
};

// The rows must stand in the order of the enum's values, starting at zero, because infoOf() uses
// the value as the index. The order of all() comes from here as well.
const std::vector<MarkInfo>& markInfos() {
    static const std::vector<MarkInfo> infos{
        {CommandMark::runsDownloaded, u"runs_downloaded"_s, u"cloud_download"_s},
        {CommandMark::deletesFiles, u"deletes_files"_s, u"delete_forever"_s},
        {CommandMark::asksRights, u"asks_rights"_s, u"security"_s},
        {CommandMark::changesSystem, u"changes_system"_s, u"settings"_s},
        {CommandMark::sendsData, u"sends_data"_s, u"cloud_upload"_s},
        {CommandMark::hidesCode, u"hides_code"_s, u"visibility_off"_s},
    };
    return infos;
}

const MarkInfo& infoOf(CommandMark mark) {
    return markInfos()[static_cast<std::size_t>(mark)];
}

} // namespace

std::vector<CommandFinding> CommandMarks::ofCommandLine(const QString& line) {
    Classifier classifier(0);
    // Parser and Classifier both start at level 0 so that their depths stay in step. An empty line
    // has no pipelines and gives no findings.
    classifier.script(Parser(line, 0).script(), line);
    return classifier.findings();
}

std::vector<CommandFinding> CommandMarks::ofBinding(const GestureProp& binding) {
    // A missing command is treated as an empty one, which gives no findings.
    const QString command = binding.command.value_or(QString());
    if (binding.type == GestureType::commandline) {
        return ofCommandLine(command);
    }
    if (binding.type == GestureType::shortcut && !SchemeValidator::isSafeShortcut(command)) {
        // The desktop hands the keys to a shell: what is not a key name runs as code.
        return ofCommandLine(u"xdotool key "_s + command);
    }
    return {};
}

namespace {

// One body for two kinds of list, whose pointers differ in pointing to const or not. Null pointers
// are skipped.
template <typename List>
std::vector<CommandMark> marksOfList(const List& gestures) {
    std::vector<CommandFinding> findings;
    for (const auto& binding : gestures) {
        if (binding) {
            const std::vector<CommandFinding> own = CommandMarks::ofBinding(*binding);
            findings.insert(findings.end(), own.begin(), own.end());
        }
    }
    return CommandMarks::marksOf(findings);
}

} // namespace

std::vector<CommandMark>
CommandMarks::marksOf(const std::vector<std::shared_ptr<const GestureProp>>& gestures) {
    return marksOfList(gestures);
}

std::vector<CommandMark> CommandMarks::marksOf(const GesturePropList& gestures) {
    return marksOfList(gestures);
}

std::vector<CommandMark> CommandMarks::marksOf(const std::vector<CommandFinding>& findings) {
    std::vector<CommandMark> marks;
    // Going through all() and not through the findings gives each mark once and in a fixed order,
    // however often and in whatever order it was found.
    for (CommandMark mark : all()) {
        if (std::any_of(findings.begin(), findings.end(),
                        [mark](const CommandFinding& finding) { return finding.mark == mark; })) {
            marks.push_back(mark);
        }
    }
    return marks;
}

const std::vector<CommandMark>& CommandMarks::all() {
    // Built on the first call from the table above, so that a mark has to be entered in one place
    // only.
    static const std::vector<CommandMark> marks = [] {
        std::vector<CommandMark> list;
        for (const MarkInfo& info : markInfos()) {
            list.push_back(info.mark);
        }
        return list;
    }();
    return marks;
}

QString CommandMarks::nameOf(CommandMark mark) {
    return infoOf(mark).name;
}

std::optional<CommandMark> CommandMarks::byName(const QString& name) {
    for (const MarkInfo& info : markInfos()) {
        if (info.name == name) {
            return info.mark;
        }
    }
    return std::nullopt;
}

QStringList CommandMarks::namesOf(const std::vector<CommandMark>& marks) {
    QStringList names;
    for (CommandMark mark : marks) {
        names << nameOf(mark);
    }
    return names;
}

std::vector<CommandMark> CommandMarks::fromNames(const QStringList& names) {
    std::vector<CommandMark> marks;
    // Runs over the known marks, so unknown names are ignored, repeated ones count once, and the
    // order is that of all() whatever the order of the names.
    for (CommandMark mark : all()) {
        if (names.contains(nameOf(mark))) {
            marks.push_back(mark);
        }
    }
    return marks;
}

QString CommandMarks::shortText(CommandMark mark) {
    // The key is put together from the mark's name, for example command_marks.deletes_files.short.
    return Localization::text(u"command_marks."_s + nameOf(mark) + u".short"_s);
}

QString CommandMarks::accessibleText(CommandMark mark) {
    return Localization::text(u"command_marks."_s + nameOf(mark) + u".accessible"_s);
}

QString CommandMarks::iconName(CommandMark mark) {
    return infoOf(mark).icon;
}

QStringList CommandMarks::describe(const std::vector<CommandFinding>& findings) {
    // One line for each finding, in the order given, so a mark with two causes appears on two
    // lines.
    QStringList lines;
    for (const CommandFinding& finding : findings) {
        lines << Localization::text(
            u"command_marks.finding"_s,
            {{u"mark"_s, accessibleText(finding.mark)}, {u"cause"_s, finding.cause}});
    }
    return lines;
}
