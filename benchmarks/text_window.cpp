#include "first_frame_window.h"
#include "generated/text_table.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

using namespace Qt::StringLiterals;

// The minimal window again, now drawing the texts of the app's first frame in Chinese (the
// default language) in comparable fonts: what start-up costs for any program drawing them,
// before anything of the app's own.

namespace {

QLabel* label(const QString& key, int pixelSize, QFont::Weight weight) {
    auto* text = new QLabel(TextTable::lookup(u"zh_CN"_s, key).value_or(key));
    QFont font = text->font();
    if (pixelSize > 0) {
        font.setPixelSize(pixelSize);
    }
    font.setWeight(weight);
    text->setFont(font);
    text->setWordWrap(true);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstFrameWindow window;
    auto* grid = new QGridLayout(&window);
    // Titles and the list's entry in the application font, bold.
    grid->addWidget(label(u"local_manager.title"_s, 0, QFont::Bold), 0, 0);
    grid->addWidget(label(u"gesture_editor.label"_s, 0, QFont::Bold), 0, 1, 1, 6);
    grid->addWidget(label(u"local_manager.default_scheme.label"_s, 0, QFont::Bold), 1, 0);
    // The bindings table's headings.
    const QStringList headings{u"fingers"_s, u"gesture"_s, u"direction"_s,
                               u"type"_s,    u"command"_s, u"remark"_s};
    for (int column = 0; column < headings.size(); ++column) {
        grid->addWidget(label(u"gesture_editor."_s + headings[column], 14, QFont::Medium), 1,
                        1 + column);
    }
    // The scheme's name and its rendered description.
    grid->addWidget(label(u"gesture_editor.info.name"_s, 0, QFont::Normal), 2, 0);
    grid->addWidget(label(u"local_manager.default_scheme.label"_s, 0, QFont::Normal), 2, 1, 1, 6);
    grid->addWidget(label(u"gesture_editor.info.description"_s, 0, QFont::Normal), 3, 0);
    grid->addWidget(label(u"local_manager.default_scheme.description"_s, 18, QFont::Normal), 3, 1,
                    1, 6);
    // The bottom bar.
    grid->addWidget(label(u"language.label"_s, 0, QFont::Normal), 4, 0);
    grid->addWidget(label(u"theme.label"_s, 0, QFont::Normal), 4, 1);
    grid->addWidget(label(u"help.label"_s, 0, QFont::Normal), 4, 2);
    window.setWindowTitle(u"text"_s);
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
