/*
 * Checks a Markdown field that shows a preview, turns into an editor on a tap or key, and hands
 * changed text to its owner on done. The owner's answer steers what follows: a stored text ends
 * the edit, while a refused one stays in the editor as a draft until it is stored or discarded.
 * The fixture plays the owner, noting each text it is handed and answering with a flag the test
 * can flip. Further tests cover read-only fields, the frame colour, links, copied code and
 * pictures. Links go to an opener replaced before each test, so nothing leaves the process.
 */
#include "markdown_editor/md_editor.h"
#include "markdown_renderer/md_preview.h"
#include "markdown_renderer/md_text_view.h"
#include "models/settings.h"
#include "themes/theme.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/url_opener.h"
#include "widgets/dde_button.h"
#include "widgets/dde_markdown_field.h"
#include "widgets/toast.h"

#include "support/gui_test_environment.h"
#include "support/recording_opener.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The settings are declared before the window and so outlive the field that points to them. The
// window owns the field, so the plain pointer is valid as long as the fixture.
struct Form {
    SettingsProvider settings;
    QWidget window;
    DMarkdownField* field;
    // Each text the field asked to store, in order, whether or not it was accepted. Empty means
    // the owner was never asked.
    QStringList handed;
    // What the owner answers: whether it stored the text.
    bool stores = true;

    // No text and an empty text are different inputs: an editable field opens its editor for the
    // first and a preview for the second.
    Form(bool readOnly, const std::optional<QString>& text) {
        // The active colour is set before the field is built; the frame test looks for exactly
        // this green.
        settings.setProps({.isDarkMode = false, .activeColor = 0xFF00AA00});
        field = new DMarkdownField(
            readOnly, text,
            [this](const QString& value) {
                handed << value;
                // The flag is read at each call, so a test can refuse a text first and accept it
                // later with the same field.
                return stores;
            },
            &settings, &window);
        field->setGeometry(0, 0, 500, 280);
        window.resize(520, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // The point lies well below the few lines the tests use, so the tap meets the field's empty
    // area and no text or link.
    void tap() const { QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(250, 200)); }
    // Needs an open editor, as the button belongs to it; in preview there may be none.
    void done() const {
        QTest::mouseClick(field->editor()->actionButton(ActionType::done), Qt::LeftButton);
    }
    // Tests call this after opening the editor and before their first click on done, so that the
    // toolbar is ready.
    void waitForToolbar() const { QTRY_VERIFY(field->editor()->preferencesLoaded()); }
};

} // namespace

class TstDdeMarkdownField : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> m_env;
    std::shared_ptr<RecordingOpener> m_opener;

private Q_SLOTS:
    void initTestCase() {
        m_env = std::make_unique<GuiTestEnvironment>(GuiTestEnvironment::Options{
            .theme = Theme::resolve(BrightnessMode::light, false, std::nullopt)});
        Notificator::setToastImpl(std::make_shared<ToastImplQt>());
        Toast::setTimingForTesting(1, 100000);
    }

    void init() {
        // A new recorder for each test and each data row, so links opened earlier cannot show up
        // in a later comparison.
        m_opener = std::make_shared<RecordingOpener>();
        UrlOpener::install(m_opener);
    }

    void cleanup() { UrlOpener::install(nullptr); }

    void absentTextOpensTheEditor() {
        // With no text there is nothing to preview, so the editor is there at once, without a tap.
        Form form(false, std::nullopt);
        QVERIFY(!form.field->isPreview());
        QVERIFY(form.field->editor());
        QCOMPARE(form.field->editor()->textArea()->placeholderText(),
                 u"Please enter a description"_s);
    }

    void emptyTextShowsAPreviewThatATapEdits() {
        Form form(false, u""_s);
        QVERIFY(form.field->isPreview());
        QVERIFY(form.field->preview());
        // The text cursor tells that a tap will edit; a read-only field shows the arrow instead.
        QCOMPARE(form.field->cursor().shape(), Qt::IBeamCursor);
        form.tap();
        QVERIFY(!form.field->isPreview());
        QVERIFY(form.field->editor());
        // The focus may reach the text area only after the switch has been handled, so it is
        // polled.
        QTRY_VERIFY(form.field->editor()->textArea()->hasFocus());
    }

    void keyboardOpensTheEditor() {
        Form form(false, u"text"_s);
        QVERIFY(form.field->focusPolicy() & Qt::TabFocus);
        form.field->setFocus();
        QTest::keyClick(form.field, Qt::Key_Return);
        QVERIFY(!form.field->isPreview());
    }

    void doneWithoutChangeReturnsWithoutSaving() {
        Form form(false, u"# Same"_s);
        form.tap();
        form.waitForToolbar();
        // The editor must hold the raw Markdown. If loading altered it, done would see a change
        // and hand it over.
        QCOMPARE(form.field->editor()->getText(), u"# Same"_s);
        form.done();
        QTRY_VERIFY(form.field->isPreview());
        QVERIFY(form.handed.isEmpty());
        // The preview holds the rendered text, so the heading mark is gone.
        QCOMPARE(form.field->preview()->findChild<MdTextView*>()->plainText(), u"Same"_s);
    }

    void doneWithAChangeHandsItOver() {
        Form form(false, u"old"_s);
        form.tap();
        form.waitForToolbar();
        MdTextArea* area = form.field->editor()->textArea();
        QTRY_VERIFY(area->hasFocus());
        // The typed text ends up behind the old one, "old new", so the editor has to open with its
        // cursor at the end.
        QTest::keyClicks(area, u" new"_s);
        form.done();
        QCOMPARE(form.handed, QStringList{u"old new"_s});
        // Done ends the edit at once, whatever the owner does with the text; the preview shows
        // what the owner then passes.
        QVERIFY(form.field->isPreview());
        // The owner passes back the text it stored, which must update the preview and not open the
        // editor again.
        form.field->setProps(false, u"old new"_s);
        QVERIFY(form.field->isPreview());
        QCOMPARE(form.field->preview()->text(), u"old new"_s);
    }

    // A text the owner did not store stays in the editor, marked, whatever the owner passes
    // meanwhile; a later done that is stored, or discarding it, ends it.
    void unstoredTextStaysAsADraft() {
        Form form(false, u"old"_s);
        form.stores = false;
        form.tap();
        form.waitForToolbar();
        MdTextArea* area = form.field->editor()->textArea();
        QTRY_VERIFY(area->hasFocus());
        QTest::keyClicks(area, u" new"_s);
        form.done();
        QCOMPARE(form.handed, QStringList{u"old new"_s});
        QVERIFY(form.field->hasUnsavedDraft());
        QVERIFY(form.field->unsavedNote()->isVisible());
        // The note is also the text area's accessible description, so a screen reader tells of the
        // unsaved text too.
        QCOMPARE(area->accessibleDescription(), form.field->unsavedNote()->text());
        // The owner's new text must not overwrite the draft, but it is not lost: the preview shows
        // it once the draft is discarded at the end.
        form.field->setProps(false, u"other"_s);
        QVERIFY(!form.field->isPreview());
        QCOMPARE(form.field->editor()->getText(), u"old new"_s);
        // The owner still refuses, so finishing reports false and the editor stays open.
        QVERIFY(!form.field->finishEdit());

        form.stores = true;
        // The same draft is offered again without further typing. Now it is accepted, which ends
        // the edit and hides the note.
        QVERIFY(form.field->finishEdit());
        QVERIFY(!form.field->hasUnsavedDraft());
        QVERIFY(form.field->isPreview());
        QVERIFY(form.field->unsavedNote()->isHidden());

        form.stores = false;
        form.field->setFocus();
        QTest::keyClick(form.field, Qt::Key_F2);
        QVERIFY(!form.field->isPreview());
        // The text must differ from what the field holds, since an unchanged one would close the
        // editor without asking the owner.
        form.field->editor()->textArea()->setPlainText(u"dropped"_s);
        form.done();
        QVERIFY(form.field->hasUnsavedDraft());
        form.field->discardDraft();
        QVERIFY(form.field->isPreview());
        QVERIFY(!form.field->hasUnsavedDraft());
        // Discarding falls back to what the owner passed last, not to the text the field started
        // with.
        QCOMPARE(form.field->preview()->text(), u"other"_s);
    }

    void losingTheFocusKeepsTheEditorOpen() {
        Form form(false, u"x"_s);
        form.tap();
        auto* other = new QLabel(&form.window);
        other->setFocusPolicy(Qt::StrongFocus);
        other->show();
        other->setFocus();
        // That something does not happen cannot be polled for, so a short wait gives a delayed
        // reaction the time to show.
        QTest::qWait(20);
        QVERIFY(!form.field->isPreview());
        QVERIFY(form.handed.isEmpty());
    }

    void readOnlyNeverEdits() {
        Form form(true, u"read only"_s);
        QVERIFY(form.field->isPreview());
        QCOMPARE(form.field->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(form.field->preview()->findChild<MdTextView*>()->cursor().shape(),
                 Qt::ArrowCursor);
        form.tap();
        QVERIFY(form.field->isPreview());
        // Not merely hidden: a read-only field has no editor at all, and neither tap nor key makes
        // one.
        QVERIFY(!form.field->editor());
        QTest::keyClick(form.field, Qt::Key_Return);
        QVERIFY(form.field->isPreview());
        // Read-only with no text is still a preview.
        Form empty(true, std::nullopt);
        // This differs from an editable field, where absent text opens the editor.
        QVERIFY(empty.field->isPreview());
    }

    void frameLightsOnlyWhenEditableAndFocused() {
        Form form(false, u"x"_s);
        auto* other = new QLineEdit(&form.window);
        // The field ends at 280 in a window 300 high, so the line edit stands in the strip below
        // without covering it.
        other->move(0, 285);
        other->show();
        form.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        // The focus is first put elsewhere, so the grey is seen on an editable field before the
        // same field turns green.
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        QCOMPARE(form.field->borderColor().rgba(), 0xFF565656u);
        form.field->setFocus();
        QTRY_COMPARE(form.field->borderColor().rgba(), 0xFF00AA00u);
        Form readOnly(true, u"x"_s);
        readOnly.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&readOnly.window));
        // Focus inside the preview is what would light the frame of an editable field; here it has
        // to stay grey.
        readOnly.field->preview()->findChild<MdTextView*>()->setFocus();
        QTest::qWait(20);
        QCOMPARE(readOnly.field->borderColor().rgba(), 0xFF565656u);
    }

    void linksOpenOnlyWebAndMail_data() {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opened");
        // The scheme alone decides: web and mail addresses open, while scripts, files, data,
        // foreign schemes and addresses without a scheme do not.
        QTest::newRow("https") << u"https://example.org/a?b=1"_s << true;
        QTest::newRow("http") << u"http://example.org"_s << true;
        QTest::newRow("mailto") << u"mailto:me@example.org"_s << true;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("data") << u"data:text/html,x"_s << false;
        QTest::newRow("custom scheme") << u"steam://run/1"_s << false;
        QTest::newRow("relative") << u"../etc"_s << false;
    }

    void linksOpenOnlyWebAndMail() {
        QFETCH(QString, href);
        QFETCH(bool, opened);
        Form form(true, u"[link]("_s + href + u")"_s);
        MdTextView* view = form.field->preview()->findChild<MdTextView*>();
        // A link that would not open is not drawn as one.
        QCOMPARE(view->links().size(), size_t(opened ? 1 : 0));
        // Without a link there is no link rectangle to ask for, so the click goes to the start of
        // the plain text, where the link would have been.
        const QPoint onTheText =
            opened ? view->linkRect(0).center() : QPoint(5, view->height() / 2);
        QTest::mouseClick(view, Qt::LeftButton, {}, onTheText);
        // The address must arrive exactly as written, query included, and only once.
        QCOMPARE(m_opener->openedTexts(), opened ? QStringList{href} : QStringList{});
        QVERIFY(form.field->isPreview());
    }

    void linkWithoutAHandlerChangesNothing() {
        struct Refusing : UrlOpener {
            bool canOpen(const QUrl&) const override { return false; }
            void open(const QUrl&) override { QFAIL("opened"); }
        };
        // Replaces the recorder set before the test. This one handles no address, and any attempt
        // to open one fails the test.
        UrlOpener::install(std::make_shared<Refusing>());
        Form form(false, u"[link](https://example.org)"_s);
        MdTextView* view = form.field->preview()->findChild<MdTextView*>();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->linkRect(0).center());
        QVERIFY(form.field->isPreview());
        // A link that nothing can open is passed over silently: no editor and no message.
        QVERIFY(form.window.findChildren<Toast*>().isEmpty());
    }

    void copiedCodeShowsItsToast() {
        Form form(false, u"```\nls -l\n```"_s);
        DButton* copy = form.field->preview()->findChild<DButton*>(u"copyCode"_s);
        QVERIFY(copy);
        QTest::mouseClick(copy, Qt::LeftButton);
        // The message is looked for below the window, as it may be created only after the click
        // has been handled.
        QTRY_VERIFY(!form.window.findChildren<Toast*>().isEmpty());
        Toast* toast = form.window.findChildren<Toast*>().last();
        QCOMPARE(toast->kind(), Toast::Kind::success);
        QCOMPARE(toast->findChild<QLabel*>(u"toastTitle"_s)->text(), u"Code has been copied!"_s);
        QCOMPARE(toast->findChild<QLabel*>(u"toastDescription"_s)->text(),
                 u"Please paste it into the terminal and run ~"_s);
        // Copying is no tap on the field.
        QVERIFY(form.field->isPreview());
    }

    void picturesShowASpinnerFirst() {
        Form form(true, u"![p](http://127.0.0.1:9/none.png)"_s);
        auto* image = form.field->preview()->findChild<QWidget*>(u"mdImage"_s);
        QVERIFY(image);
        // No picture has arrived yet, so the widget asks for its placeholder's height: 300 at a
        // width of 400.
        QCOMPARE(image->heightForWidth(400), 300);
    }

    void newTextFromTheOwnerReturnsToPreview() {
        Form form(false, u"a"_s);
        form.tap();
        QVERIFY(!form.field->isPreview());
        // The editor is open but untouched, so there is no draft to protect and the owner's new
        // text closes it.
        form.field->setProps(false, u"b"_s);
        QVERIFY(form.field->isPreview());
        form.field->setProps(false, std::nullopt);
        // Taking the text away opens the editor again, just as building the field without a text
        // does.
        QVERIFY(!form.field->isPreview());
    }
};

QTEST_MAIN(TstDdeMarkdownField)
#include "tst_dde_markdown_field.moc"
