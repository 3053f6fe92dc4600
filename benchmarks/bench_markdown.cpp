// Times rendering a description: Markdown text → display blocks (the parser and block builder)
// and blocks → laid-out controls, for a realistic 64 KiB description and for hostile inputs at
// 16, 64 and 256 KiB. Run by scripts/benchmark-markdown.sh (Release build, offscreen platform).
#include "markdown_renderer/markdown.h"
#include "markdown_renderer/markdown_builder.h"
#include "markdown_renderer/md_preview.h"
#include "themes/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <md4c.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Appends whole sections, each with a heading, inline markup, lists, a code fence and a quote,
// until the text is long enough. The size counts UTF-16 units; the text is pure ASCII, so its
// UTF-8 form has the same number of bytes.
QString realistic(qsizetype size) {
    QString out;
    int section = 0;
    while (out.size() < size) {
        ++section;
        out += u"## Section "_s + QString::number(section) + u"\n\n"_s;
        out += u"Three fingers swipe *up* to show the **workspace overview**; see "
               u"[the manual](https://example.org/manual#gestures) or www.example.org for "
               u"details, and `xdotool key super` for the command line.\n\n"_s;
        // The two-space indent makes the nested items children of the bullet above them, while the
        // unindented "1." ends the bullet list and starts an ordered one.
        out += u"- open the launcher with a four-finger tap\n"
               u"- switch windows with `alt+tab`\n"
               u"  - nested: pinch in to *minimise*\n"
               u"  - nested: pinch out to **maximise**\n"
               u"1. first step\n2. second step\n\n"_s;
        out += u"```sh\n#!/bin/sh\nxdotool key ctrl+alt+Left &amp;&amp; notify-send \"moved\"\n"
               u"echo done\n```\n\n"_s;
        out += u"> Tip: gestures apply after you log out and in again.\n\n"_s;
    }
    // The last section usually overshoots, so the cut may fall inside any construct, even an open
    // code fence, which Markdown then runs to the end of the text.
    out.truncate(size);
    return out;
}

// A named generator: the name is both the row label in the table and the key that --one matches
// exactly, and make turns a wanted size into the text.
struct Input {
    const char* name;
    std::function<QString(qsizetype)> make;
};

// Repeats whole units only, so the result may fall short of size: the 14-character table row fits
// 1170 times into 16384, giving 16380. At least one copy is returned, even for size 0. The unit
// must not be empty, since its size is the divisor.
QString repeatTo(const QString& unit, qsizetype size) {
    return unit.repeated(std::max<qsizetype>(1, size / unit.size()));
}

// Needs at least one run. The middle of the sorted times is taken, so one slow run hardly matters:
// of 21 runs it is index 10, the eleventh fastest. An even count gives the upper of the two middle
// values.
double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct RenderTimes {
    // Parse, build the controls and lay them out at a window's width.
    double render = 0;
    // Delete them again (what showing another description costs first).
    double teardown = 0;
};

// Takes both figures from the same runs but sorts them separately, so the two medians may come
// from different runs.
RenderTimes renderTimes(const QString& text, int runs) {
    std::vector<double> render;
    std::vector<double> teardown;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto markdown = std::make_unique<Markdown>(MarkdownBuilder::parseMarkdown(text, false),
                                                   MarkdownActions{});
        markdown->resize(800, markdown->heightForWidth(800));
        // Qt otherwise puts layout off until an event is processed, and no event loop runs here;
        // without this call the timing would miss that work.
        markdown->layout()->activate();
        render.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Starts again from zero, so that teardown holds only the deletion that reset() triggers.
        timer.restart();
        markdown.reset();
        teardown.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(render.begin(), render.end());
    std::sort(teardown.begin(), teardown.end());
    return {render[render.size() / 2], teardown[teardown.size() / 2]};
}

// Only the render median is returned, but the controls are still deleted in every run, so a
// profile of this stage contains the deletion too.
double renderMs(const QString& text, int runs) {
    return renderTimes(text, runs).render;
}

// What a person waits for: the description field's preview, shown and painted in a window
// (deleting it is not counted).
double previewMs(const QString& text, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto preview = std::make_unique<MdPreview>(text, QMargins(15, 0, 0, 0), MarkdownActions{});
        preview->resize(800, 600);
        preview->show();
        // Handles the events that showing the window has posted, so their cost falls inside the
        // timing.
        QCoreApplication::processEvents();
        (void)preview->grab();
        // Read while preview is still alive; it is deleted at the end of the loop body, after the
        // clock was read.
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The discarded result is destroyed inside the timed call, so freeing the blocks counts as well.
double parseMs(const QString& text, int runs) {
    return medianMs(runs, [&text] { (void)MarkdownBuilder::parseMarkdown(text, false); });
}

// md4c with callbacks that do nothing: the floor under the block builder.
void md4cOnly(const QByteArray& utf8) {
    // The empty braces zero every field, including the ABI version, which md4c requires to be 0,
    // and the optional callbacks.
    MD_PARSER parser{};
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_PERMISSIVEAUTOLINKS;
    // Returning 0 tells md4c to go on; any other value would abort the parse and cut the
    // measurement short.
    parser.enter_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.leave_block = [](MD_BLOCKTYPE, void*, void*) { return 0; };
    parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
    parser.text = [](MD_TEXTTYPE, const MD_CHAR*, MD_SIZE, void*) { return 0; };
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, nullptr);
}

// The conversion to UTF-8 happens once, outside the timed work.
double md4cMs(const QString& text, int runs) {
    const QByteArray utf8 = text.toUtf8();
    return medianMs(runs, [&utf8] { md4cOnly(utf8); });
}

std::vector<Input> hostileInputs() {
    return {
        {"nested brackets",
         [](qsizetype n) { return QString(n / 2, u'[') + QString(n / 2, u']'); }},
        {"emphasis markers",
         [](qsizetype n) { return QString(n / 2, u'*') + u'a' + QString(n / 2, u'*'); }},
        {"alternating emph.",
         [](qsizetype n) { return repeatTo(u"*_"_s, n / 2) + u'a' + repeatTo(u"_*"_s, n / 2); }},
        {"link openers", [](qsizetype n) { return repeatTo(u"[a]("_s, n); }},
        {"nested quotes", [](qsizetype n) { return QString(n, u'>') + u" deep"_s; }},
        {"nested lists", [](qsizetype n) { return repeatTo(u"- "_s, n) + u"deep"_s; }},
        {"indented lists",
         [](qsizetype n) {
             QString out;
             // Indentation grows by two spaces per item and returns to zero after 400 items. The
             // first 400 take 162,400 characters, so only the 256 KiB input wraps; the 16 KiB one
             // stops after 126 items, slightly over n.
             for (int level = 0; out.size() < n; ++level) {
                 out += QString(level % 400 * 2, u' ') + u"- item\n"_s;
             }
             return out;
         }},
        {"table rows",
         [](qsizetype n) {
             // One header followed by rows makes a single table that grows with n, whereas the
             // next input makes many tables of one row each.
             return u"| a | b |\n|---|---|\n"_s + repeatTo(u"| x | **y** |\n"_s, n);
         }},
        {"small tables",
         [](qsizetype n) { return repeatTo(u"| a | b |\n|:-|-:|\n| x | **y** |\n\n"_s, n); }},
        {"one long line", [](qsizetype n) { return QString(n, u'x'); }},
        {"paragraphs", [](qsizetype n) { return repeatTo(u"word\n\n"_s, n); }},
        {"code blocks", [](qsizetype n) { return repeatTo(u"```\nx\n```\n\n"_s, n); }},
        {"realistic", [](qsizetype n) { return realistic(n); }},
    };
}

// The stage that --one runs, after a warm-up run of it; callgrind counts only this function
// with --toggle-collect='*profiledStage*'.
Q_NEVER_INLINE void profiledStage(const std::function<void()>& stage) {
    stage();
}

// One stage on one input: for profilers (valgrind --tool=callgrind, perf), which count
// instructions where wall time on a shared machine is too noisy.
int profileOne(const QString& name, qsizetype kib, const QString& stageName) {
    for (const Input& input : hostileInputs()) {
        if (QString::fromLatin1(input.name) != name) {
            continue;
        }
        const QString text = input.make(kib * 1024);
        const QByteArray utf8 = text.toUtf8();
        // The lambdas below capture text or utf8 by reference, so both must outlive the stage;
        // they do, as it runs before this block returns.
        std::function<void()> stage;
        if (stageName == u"md4c"_s) {
            stage = [&utf8] { md4cOnly(utf8); };
        } else if (stageName == u"blocks"_s) {
            stage = [&text] { (void)MarkdownBuilder::parseMarkdown(text, false); };
        } else if (stageName == u"render"_s) {
            stage = [&text] { (void)renderMs(text, 1); };
        } else if (stageName == u"preview"_s) {
            stage = [&text] { (void)previewMs(text, 1); };
        } else {
            std::fprintf(stderr, "stage: md4c, blocks, render or preview\n");
            return 2;
        }
        stage();
        profiledStage(stage);
        return 0;
    }
    std::fprintf(stderr, "no input named %s\n", qPrintable(name));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Theme::apply(Theme::light());

    const QStringList args = app.arguments();
    // The count includes the program name. Any other command line falls through to the full
    // benchmark.
    if (args.size() == 5 && args[1] == u"--one"_s) {
        // bench_markdown --one "nested quotes" 64 blocks
        return profileOne(args[2], args[3].toLongLong(), args[4]);
    }

    const QString description = realistic(64 * 1024);
    std::printf("realistic description, %lld bytes (UTF-16 units %lld)\n",
                static_cast<long long>(description.toUtf8().size()),
                static_cast<long long>(description.size()));
    std::printf("  md4c alone:                      %8.2f ms (median of 21)\n",
                md4cMs(description, 21));
    std::printf("  text -> blocks:                  %8.2f ms (median of 21)\n",
                parseMs(description, 21));
    const RenderTimes times = renderTimes(description, 21);
    std::printf("  text -> laid-out controls:       %8.2f ms (median of 21)\n", times.render);
    std::printf("  deleting the controls:           %8.2f ms (median of 21)\n", times.teardown);
    std::printf("  shown and painted in a preview:  %8.2f ms (median of 11)\n",
                previewMs(description, 11));

    std::printf("\nhostile inputs: md4c alone / text -> blocks / text -> laid-out controls, ms "
                "(medians)\n");
    std::printf("  %-18s %24s %24s %24s\n", "input", "16 KiB", "64 KiB", "256 KiB");
    for (const Input& input : hostileInputs()) {
        std::printf("  %-18s", input.name);
        // Each size is four times the one before, so a stage with linear cost grows about fourfold
        // per column and a quadratic one about sixteenfold.
        for (const qsizetype size : {16 * 1024, 64 * 1024, 256 * 1024}) {
            const QString text = input.make(size);
            std::printf(" %6.1f / %6.1f / %6.1f", md4cMs(text, 5), parseMs(text, 5),
                        renderMs(text, 3));
        }
        std::printf("\n");
    }
    return 0;
}
