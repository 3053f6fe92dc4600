#include "utils/warm_up.h"

#include "generated/text_table.h"
#include "utils/desktop_settings.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "widgets/icons.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QTimer>
#include <fontconfig/fontconfig.h>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Shaping a text loads the font's face and every fallback face that its characters need (for
// Chinese texts the CJK font, the largest of them).
void shape(const QFont& font, const QString& text) {
    QFontMetrics(font).boundingRect(text);
}

void runFrom(std::shared_ptr<std::vector<std::function<void()>>> steps, std::size_t index) {
    if (index >= steps->size()) {
        return;
    }
    QTimer::singleShot(0, qApp, [steps, index] {
        Guard::run("Starting up", [&] { (*steps)[index](); });
        runFrom(steps, index + 1);
    });
}

} // namespace

void WarmUp::start(std::function<void()> then) {
    // Titles of the first frame, in the language it will be drawn in.
    const QString sample = Localization::text(u"local_manager.title"_s) +
                           Localization::text(u"gesture_editor.label"_s);
    auto steps = std::make_shared<std::vector<std::function<void()>>>();
    steps->push_back([] { shape(Icons::font(18), u"add"_s); });
    steps->push_back([sample] { shape(QApplication::font(), sample); });
    steps->push_back([sample] {
        QFont bold = QApplication::font();
        bold.setBold(true);
        shape(bold, sample);
    });
    steps->push_back(std::move(then));
    runFrom(std::move(steps), 0);
}

std::jthread WarmUp::loadSharedData() {
    return std::jthread([] {
        FcInit();
        TextTable::preload();
        DesktopSettings::prepare();
    });
}

std::jthread WarmUp::loadFonts() {
    return std::jthread([] {
        // The icon font first: registering a font empties the font list, which is then filled
        // once. Nothing here loads a font face: the font database is locked while one loads,
        // and faces are kept per thread, so the interface thread would wait for faces it cannot
        // use.
        Icons::font(18);
        QFontDatabase::families();
    });
}
