// The market list with 10,000 entries, against a plain QListWidget holding the same texts:
//   - appending a page of 30 (the view's response included: the events it posts are processed),
//     as a function of the rows already there;
//   - painting the viewport scrolled to positions across the list, into an image;
//   - the heap (mallinfo2) and the resident size the 10,000 rows add.
// The market list is the panel's real SchemeListPanel (SchemeListView painted by
// SchemeRowDelegate) at the panel's width and the list height of a window of the preferred size,
// fed page by page through the market model's own paths (the first page replaces the rows and
// selects its first entry, the others are appended). Rows are made up but realistic: Latin and
// Chinese names of every length, counts from 0 to the billions, some liked, some running command
// lines, some already downloaded (a local scheme with their uuid).
//
//   bench_market_list [runs]                  both lists, each in a fresh process (default 5 runs)
//   bench_market_list --list market|reference [runs]
//
// Build in Release for meaningful figures (scripts/benchmark-market-list.sh does). The market's
// address is one where nothing listens: the preview that selecting the first entry asks for is
// refused at once, which the client reports ("market unreachable").
//
// Under valgrind --tool=callgrind --collect-atstart=no only the timed steps are counted, with a
// dump after the first thousand rows' pages ("first"), after the last thousand's ("last") and
// after each run's painting ("paint"): instruction counts that compare from run to run.

#include "latency_figures.h"
#include "window_bench_home.h"

#include "http/api.h"
#include "http/market_lists.h"
#include "models/local_schemes.h"
#include "models/settings.h"
#include "pages/footer.h"
#include "pages/market_or_me.h"
#include "utils/paths.h"
#include "utils/window_geometry.h"
#include "widgets/dde_button.h"
#include "widgets/panel_header.h"
#include "widgets/scheme_list_panel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

namespace {

constexpr int entryCount = 10000;
constexpr int pageSize = 30;
constexpr int pageCount = (entryCount + pageSize - 1) / pageSize;
// Pages compared: the first thousand rows, the thousand around the middle, the last thousand.
constexpr int bucketPages = 1000 / pageSize;
// Scroll positions painted per run, evenly spread from the top to the bottom.
constexpr int paintPositions = 11;

// --- Figures ---------------------------------------------------------------------------------

void print(const char* what, const std::vector<double>& microseconds) {
    const LatencyFigures figures = LatencyFigures::of(microseconds);
    std::printf("  %-44s median %7.0f us   p95 %7.0f us   max %7.0f us   (%zu)\n", what,
                figures.median, figures.p95, figures.max, microseconds.size());
}

struct Memory {
    double heap;
    // Resident: all of it, and the anonymous part (the heap, stacks) without the pages of
    // files (the program, the libraries, the fonts) that drawing touches for the first time.
    double rss;
    double anonymous;
};

Memory memoryNow() {
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    Memory memory{double(info.uordblks + info.hblkhd), 0, 0};
    QFile status(u"/proc/self/status"_s);
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 3 && fields[2] == "kB") {
                if (fields[0] == "VmRSS:") {
                    memory.rss = fields[1].toDouble() * 1024;
                } else if (fields[0] == "RssAnon:") {
                    memory.anonymous = fields[1].toDouble() * 1024;
                }
            }
        }
    }
    return memory;
}

QString loadAverage() {
    QFile file(u"/proc/loadavg"_s);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2)
                                          : u"unknown"_s;
}

// --- Events ----------------------------------------------------------------------------------

// Everything posted in response is handled: layouts, timers of no delay, repaints, and what they
// post in turn.
void processEvents() {
    QAbstractEventDispatcher* dispatcher = QCoreApplication::eventDispatcher();
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents)) {
            break;
        }
    }
}

// Lets slower answers (a refused connection) arrive too.
void settleFor(int ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms) {
        processEvents();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}

// --- The entries -----------------------------------------------------------------------------

quint64 mix(quint64 value) {
    value += 0x9e3779b97f4a7c15ULL;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// The index-th draw from a small deterministic stream of the entry.
quint64 draw(int entry, int index) {
    return mix(quint64(entry) * 64 + quint64(index));
}

template <std::size_t N>
const char* pick(const char* const (&choices)[N], quint64 value) {
    return choices[value % N];
}

QString uuidOf(int entry) {
    return u"%1-51a7-4c0e-9d2b-%2"_s.arg(quint32(draw(entry, 0)), 8, 16, QChar(u'0'))
        .arg(entry, 12, 10, QChar(u'0'));
}

// A count spread evenly over the orders of magnitude up to the millions, now and then in the
// billions: every compact form shows up, and some are wide enough to shrink their font.
qint64 countOf(int entry, int index) {
    const quint64 value = draw(entry, index);
    if (value % 997 == 0) {
        return qint64(1'000'000'000 + value % 9'000'000'000ULL);
    }
    const double fraction = double(value % 1'000'000) / 1'000'000.0;
    return qint64(std::exp(fraction * std::log(3'000'000.0))) - 1;
}

QString nameOf(int entry) {
    static const char* const latinStarts[] = {
        "Quick",       "Calm",     "Focused",    "Minimal",   "Classic", "Power user's",
        "Everyday",    "Coder's",  "Designer",   "Presenter", "Gamer",   "Night shift",
        "Laptop-only", "Writer's", "Two-screen", "Tiny"};
    static const char* const latinEnds[] = {
        "workspace flow",        "swipes",           "gesture set",
        "pinch launcher",        "window tiling",    "media keys",
        "browser tabs",          "terminal helpers", "screenshot kit",
        "three-finger switcher", "desktop tour",     "volume and brightness"};
    static const char* const latinSuffixes[] = {
        "",
        "",
        "",
        " v2",
        " (4 fingers)",
        " for DDE 23",
        " — volume and brightness on five fingers, workspaces on three, windows on four"};
    static const char* const chineseStarts[] = {
        "三指切换工作区", "极简手势", "程序员专用", "双屏办公", "浏览器标签页",
        "截图与录屏",     "媒体控制", "窗口平铺",   "演示模式", "夜间模式"};
    static const char* const chineseSuffixes[] = {
        "", "", "（四指）", " v2", "方案", "：捏合打开启动器，五指锁屏，三指左右切换桌面"};
    const quint64 kind = draw(entry, 1);
    if (kind % 3 == 0) {
        return QString::fromUtf8(pick(chineseStarts, draw(entry, 2))) +
               QString::fromUtf8(pick(chineseSuffixes, draw(entry, 3)));
    }
    return QString::fromUtf8(pick(latinStarts, draw(entry, 2))) + u' ' +
           QString::fromUtf8(pick(latinEnds, draw(entry, 3))) +
           QString::fromUtf8(pick(latinSuffixes, draw(entry, 4)));
}

// A Markdown description of a few hundred characters, sometimes more than a thousand.
QString descriptionOf(int entry, const QString& name) {
    static const char* const sentences[] = {
        "Three-finger swipes switch workspaces, four-finger swipes move the window.",
        "A pinch with four fingers opens the launcher; pinching out shows the desktop.",
        "Tap with five fingers to lock the screen.",
        "Made for a laptop without a mouse: everything is one gesture away.",
        "The commands assume the default terminal; change them if you use another one.",
        "Works best with natural scrolling turned on.",
        "See the [project page](https://example.org/gestures) for screenshots.",
    };
    QString text = u"# "_s + name + u"\n\n"_s;
    const int paragraphs = 1 + int(draw(entry, 10) % 4);
    for (int paragraph = 0; paragraph < paragraphs; ++paragraph) {
        const int count = 1 + int(draw(entry, 11 + paragraph) % 4);
        for (int sentence = 0; sentence < count; ++sentence) {
            text += QString::fromUtf8(pick(sentences, draw(entry, 20 + paragraph * 4 + sentence)));
            text += u' ';
        }
        text += u"\n\n"_s;
    }
    if (draw(entry, 40) % 3 == 0) {
        text += u"- up: show workspaces\n- down: show the desktop\n- left, right: switch\n"_s;
    }
    return text;
}

bool isLikedEntry(int entry) {
    return draw(entry, 5) % 7 == 0;
}

qint64 commandLinesOf(int entry) {
    const quint64 value = draw(entry, 6);
    return value % 5 == 0 ? qint64(1 + value / 5 % 4) : 0;
}

// The entries the user has downloaded: many of the first ones (the most recommended), a few
// further down.
bool isDownloadedEntry(int entry) {
    return entry < 300 ? entry % 10 == 3 : entry % 997 == 0;
}

MarketSchemeTransMetaData recordOf(int entry) {
    const QString name = nameOf(entry);
    const qint64 downloads = countOf(entry, 7);
    const qint64 commandLines = commandLinesOf(entry);
    return MarketSchemeTransMetaData(entry + 1, descriptionOf(entry, name), uuidOf(entry), name,
                                     downloads, downloads / (2 + qint64(draw(entry, 8) % 20)),
                                     commandLines > 0 ? std::optional(commandLines) : std::nullopt);
}

// A page's rows as an answer of the market gives them: its text read as JSON, the records read
// from it, the rows made from the records.
std::vector<SchemeListRow> pageOf(int page) {
    std::vector<MarketSchemeTransMetaData> records;
    for (int entry = page * pageSize; entry < std::min(entryCount, (page + 1) * pageSize);
         ++entry) {
        records.push_back(recordOf(entry));
    }
    const std::string text =
        MarketSchemeTransMetaDataResp(page + 1 < pageCount, std::move(records)).toJson().dump();
    const MarketSchemeTransMetaDataResp answer =
        MarketSchemeTransMetaDataResp::parse(OrderedJson::parse(text));
    std::vector<SchemeListRow> rows;
    rows.reserve(answer.items().size());
    for (const MarketSchemeTransMetaData& item : answer.items()) {
        rows.push_back(SchemeListRow::of(item));
    }
    return rows;
}

// The bytes the texts of the rows take on the heap: what both lists hold alike.
double textBytesOf(const std::vector<SchemeListRow>& rows) {
    double bytes = 0;
    for (const SchemeListRow& row : rows) {
        for (const QString* text : {&row.uuid, &row.name, &row.description}) {
            bytes += double(sizeof(QArrayData)) + double(text->capacity() + 1) * sizeof(QChar);
        }
    }
    return bytes;
}

// The local schemes downloaded from the market: files in the data directory with the entries'
// uuids as their ids.
bool writeLocalSchemes() {
    if (!QDir().mkpath(Paths::schemesDirectory())) {
        return false;
    }
    for (int entry = 0; entry < entryCount; ++entry) {
        if (!isDownloadedEntry(entry)) {
            continue;
        }
        QFile file(Paths::schemesDirectory() + u'/' + uuidOf(entry) + u".json"_s);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(uR"({"id": "%1", "name": "%2", "gestures": []})"_s
                       .arg(uuidOf(entry), u"Downloaded %1"_s.arg(entry))
                       .toUtf8());
    }
    return true;
}

// --- The two lists ---------------------------------------------------------------------------

// The market's model, showing pages as its requests do when their answers arrive. The liked ids,
// which the model asks the market for when it starts, are known here from the start.
class PagedMarketModel : public MarketSchemesModel {
public:
    explicit PagedMarketModel(Api& api)
        : MarketSchemesModel(api) {
        for (int entry = 0; entry < entryCount; ++entry) {
            if (isLikedEntry(entry)) {
                m_liked.insert(entry + 1);
            }
        }
    }

    void show(int page, std::vector<SchemeListRow> rows) {
        if (page == 0) {
            replaceRows(std::move(rows), true);
        } else {
            appendRows(std::move(rows));
        }
    }

    void clear() { replaceRows({}, false); }

    bool isLiked(const SchemeListRow& row) const override { return m_liked.contains(row.id); }

private:
    QSet<qint64> m_liked;
};

// The right-hand panel around the market list as the window lays it out: the header row, the
// search field, the sort row, the list box and the description box sharing the height, and the
// action row.
class MarketSide : public QWidget {
public:
    MarketSide(PagedMarketModel& model, const SettingsProvider& settings,
               const LocalSchemesProvider& localSchemes) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        column->setSpacing(8);
        column->addWidget(new PanelHeader(
            u"marketOrMeTitle"_s,
            DButton::withIcon(u"chevron_right"_s, 20, 34, 34, QString(), true, {}, this),
            DButton::withIcon(u"person"_s, 20, 34, 34, QString(), true, {}, this), 8, this));
        QStringList sortKeys;
        for (const MarketSortType sort : marketSortTypes) {
            sortKeys << u"market.sort_types."_s + swipeloom_api::nameOf(sort);
        }
        // The market side itself: the search field above the list's panel.
        auto* market = new QVBoxLayout;
        market->setContentsMargins(0, 0, 0, 0);
        market->setSpacing(10);
        auto* search = new QLineEdit(this);
        search->setMinimumHeight(32);
        search->setClearButtonEnabled(true);
        market->addWidget(search);
        m_panel = new SchemeListPanel(model, settings, localSchemes, sortKeys, u"market.sort_row"_s,
                                      u"market.list"_s, this);
        m_panel->actions()->addWidget(DButton::like(false, {}, m_panel));
        m_panel->actions()->addWidget(DButton::download(true, {}, m_panel));
        market->addWidget(m_panel, 1);
        column->addLayout(market, 1);
        resize(MarketOrMe::panelWidth, WindowGeometry::preferredHeight - Footer::barHeight);
    }

    SchemeListView* list() const { return m_panel->list(); }

private:
    SchemeListPanel* m_panel;
};

// One of the two lists, filled page by page and painted.
class Subject {
public:
    virtual ~Subject() = default;
    virtual QAbstractItemView* view() = 0;
    // Untimed: makes the page's rows, as a page's answer has them once read; returns the bytes
    // their texts take.
    virtual double prepare(int page) = 0;
    // Timed: the prepared page shown.
    virtual void append(int page) = 0;
    virtual void clear() = 0;
    virtual int rowCount() = 0;
};

class MarketSubject : public Subject {
public:
    MarketSubject(PagedMarketModel& model, SchemeListView* view)
        : m_model(model)
        , m_view(view) {}

    QAbstractItemView* view() override { return m_view; }
    double prepare(int page) override {
        m_rows = pageOf(page);
        return textBytesOf(m_rows);
    }
    void append(int page) override { m_model.show(page, std::move(m_rows)); }
    void clear() override { m_model.clear(); }
    int rowCount() override { return m_model.rowCount(); }

private:
    PagedMarketModel& m_model;
    SchemeListView* m_view;
    std::vector<SchemeListRow> m_rows;
};

// The reference: a QListWidget as it comes, one item per entry with its name as the text and the
// entry's other texts (uuid, description) as the item's data, so that both lists hold the same
// texts. Only the frame and the horizontal scroll bar are off, so that the viewport is the
// market list's.
class ReferenceSubject : public Subject {
public:
    explicit ReferenceSubject(QSize size) {
        m_list.setFrameShape(QFrame::NoFrame);
        m_list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_list.resize(size);
        m_list.show();
    }

    QAbstractItemView* view() override { return &m_list; }

    double prepare(int page) override {
        m_items.clear();
        const std::vector<SchemeListRow> rows = pageOf(page);
        for (const SchemeListRow& row : rows) {
            auto* item = new QListWidgetItem(row.name);
            item->setData(Qt::UserRole, row.uuid);
            item->setData(Qt::UserRole + 1, row.description);
            m_items.push_back(item);
        }
        return textBytesOf(rows);
    }

    void append(int) override {
        for (QListWidgetItem* item : m_items) {
            m_list.addItem(item);
        }
        m_items.clear();
    }

    void clear() override { m_list.clear(); }
    int rowCount() override { return m_list.count(); }

private:
    QListWidget m_list;
    std::vector<QListWidgetItem*> m_items;
};

struct Results {
    std::vector<double> firstPage;
    std::vector<double> firstRows;
    std::vector<double> middleRows;
    std::vector<double> lastRows;
    std::vector<double> allPages;
    std::vector<double> paint;
    std::vector<double> scrollAndRepaint;
    // Of the last fill.
    double textBytes = 0;
};

// Fills the list page by page, scrolled to the bottom before each page as a user paging through
// it is. Returns false when the rows did not all arrive.
bool fill(Subject& subject, Results& results) {
    QElapsedTimer timer;
    results.textBytes = 0;
    for (int page = 0; page < pageCount; ++page) {
        results.textBytes += subject.prepare(page);
        subject.view()->scrollToBottom();
        processEvents();
        if (page == 1 || page == pageCount - bucketPages) {
            CALLGRIND_ZERO_STATS;
        }
        CALLGRIND_TOGGLE_COLLECT;
        timer.start();
        subject.append(page);
        processEvents();
        CALLGRIND_TOGGLE_COLLECT;
        if (page == bucketPages || page == pageCount - 1) {
            CALLGRIND_DUMP_STATS_AT(page == bucketPages ? "first" : "last");
        }
        const double elapsed = double(timer.nsecsElapsed()) / 1000.0;
        if (page == 0) {
            results.firstPage.push_back(elapsed);
            // The selected entry's preview is asked for (and refused: nothing listens).
            settleFor(200);
            continue;
        }
        results.allPages.push_back(elapsed);
        if (page <= bucketPages) {
            results.firstRows.push_back(elapsed);
        } else if (std::abs(page - pageCount / 2) <= bucketPages / 2) {
            results.middleRows.push_back(elapsed);
        } else if (page >= pageCount - bucketPages) {
            results.lastRows.push_back(elapsed);
        }
    }
    return subject.rowCount() == entryCount;
}

void paintAcross(Subject& subject, int round, Results& results) {
    QAbstractItemView* view = subject.view();
    QWidget* viewport = view->viewport();
    QScrollBar* bar = view->verticalScrollBar();
    QImage image(viewport->size() * viewport->devicePixelRatio(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(viewport->devicePixelRatio());
    QElapsedTimer timer;
    for (int position = 0; position < paintPositions; ++position) {
        // Each round a little further on, so that rows not painted before come into view.
        const double fraction =
            std::clamp((position - 0.07 * round) / double(paintPositions - 1), 0.0, 1.0);
        const int value = int(std::lround(fraction * bar->maximum()));
        timer.start();
        bar->setValue(value);
        processEvents();
        results.scrollAndRepaint.push_back(double(timer.nsecsElapsed()) / 1000.0);
        image.fill(Qt::transparent);
        CALLGRIND_TOGGLE_COLLECT;
        timer.start();
        viewport->render(&image);
        results.paint.push_back(double(timer.nsecsElapsed()) / 1000.0);
        CALLGRIND_TOGGLE_COLLECT;
    }
    CALLGRIND_DUMP_STATS_AT("paint");
}

int runList(const QString& which, int runs) {
    if (!writeLocalSchemes()) {
        std::fputs("cannot write the local schemes\n", stderr);
        return 1;
    }
    SettingsProvider settings;
    LocalSchemesProvider localSchemes;
    while (!localSchemes.isFilled()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    Api api;
    // Nothing listens there: the selected entry's preview is refused at once, and no request
    // leaves the machine.
    api.setBaseUrl(QUrl(u"http://127.0.0.1:1/"_s));
    // The first request loads the network's libraries and reads the token: a cost of the
    // first entry's preview, which the first page asks for, but not of the list. Paid before
    // anything is measured, for both lists alike.
    QObject warmUp;
    api.previewScheme(uuidOf(0), &warmUp, [](ApiResult<SchemeForDownload>) {});
    PagedMarketModel model(api);
    MarketSide side(model, settings, localSchemes);
    side.show();
    settleFor(300);

    std::unique_ptr<Subject> subject;
    if (which == u"market"_s) {
        subject = std::make_unique<MarketSubject>(model, side.list());
    } else {
        subject = std::make_unique<ReferenceSubject>(side.list()->size());
        settleFor(200);
    }
    QWidget* viewport = subject->view()->viewport();
    std::printf("%s: viewport %dx%d, %d entries in %d pages of %d, %d runs, %s build, platform "
                "%s, %d local schemes\n",
                which == u"market"_s ? "market list (SchemeListView, SchemeRowDelegate)"
                                     : "reference (plain QListWidget)",
                viewport->width(), viewport->height(), entryCount, pageCount, pageSize, runs,
#ifdef NDEBUG
                "optimised",
#else
                "debug",
#endif
                qPrintable(QGuiApplication::platformName()), localSchemes.count() - 1);

    Results results;
    const Memory before = memoryNow();
    if (!fill(*subject, results)) {
        std::fputs("the rows did not all arrive\n", stderr);
        return 1;
    }
    const Memory after = memoryNow();
    paintAcross(*subject, 0, results);
    const Memory painted = memoryNow();
    for (int run = 1; run < runs; ++run) {
        subject->clear();
        processEvents();
        if (!fill(*subject, results)) {
            std::fputs("the rows did not all arrive\n", stderr);
            return 1;
        }
        paintAcross(*subject, run, results);
    }

    print("first page (replaces the rows)", results.firstPage);
    print("append a page, rows 30 to 1,020", results.firstRows);
    print("append a page, rows 4,500 to 5,500", results.middleRows);
    print("append a page, rows 9,000 to 10,000", results.lastRows);
    print("append a page, all", results.allPages);
    print("paint the scrolled viewport into an image", results.paint);
    print("scroll, repaint through the event loop", results.scrollAndRepaint);
    std::printf("  heap of the 10,000 rows: %.2f MB, of which their texts %.2f MB (%.2f MB after "
                "painting across them)\n",
                (after.heap - before.heap) / 1e6, results.textBytes / 1e6,
                (painted.heap - before.heap) / 1e6);
    std::printf("  resident: %.1f MB -> %.1f MB (+%.1f MB), anonymous %.1f MB -> %.1f MB "
                "(+%.1f MB)\n",
                before.rss / 1e6, after.rss / 1e6, (after.rss - before.rss) / 1e6,
                before.anonymous / 1e6, after.anonymous / 1e6,
                (after.anonymous - before.anonymous) / 1e6);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QString which;
    if (arguments.size() >= 2 && arguments[0] == u"--list"_s) {
        which = arguments[1];
        arguments.remove(0, 2);
    }
    const int runs = arguments.isEmpty() ? 5 : std::max(1, arguments[0].toInt());
    if (which.isEmpty()) {
        // Each list in a process of its own: the memory of one does not hide in the other's.
        std::printf("load average before: %s\n", qPrintable(loadAverage()));
        std::fflush(stdout);
        for (const QString& list : {u"market"_s, u"reference"_s}) {
            if (QProcess::execute(QString::fromLocal8Bit(argv[0]),
                                  {u"--list"_s, list, QString::number(runs)}) != 0) {
                return 1;
            }
        }
        std::printf("load average after: %s\n", qPrintable(loadAverage()));
        return 0;
    }
    if (which != u"market"_s && which != u"reference"_s) {
        std::fputs("usage: bench_market_list [--list market|reference] [runs]\n", stderr);
        return 2;
    }

    const WindowBenchHome home;
    QApplication app(argc, argv);
    WindowBenchHome::setUpWindow();
    return runList(which, runs);
}
