/*
 * Drives the scheme information box through real widgets and checks what each action leaves
 * behind. Small JSON scheme files are written first, then an Editor loads them, a row is selected,
 * and clicks and key presses go to the name field, the description field and the upload button.
 * Results are read back from several places: the file on disk, the holders shared with the box,
 * and the fakes that record toasts and questions. Upload tests put either a stub uploader or a
 * market client with its own server process behind the button. Files have to be in the folder
 * before the Editor is made, and the list has to be ready before a row is selected.
 */
#include "http/api.h"
#include "http/session.h"
#include "markdown_editor/md_editor.h"
#include "models/local_schemes.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/market_hooks.h"
#include "utils/notificator.h"
#include "widgets/change_note_dialog.h"
#include "widgets/character_counter.h"
#include "widgets/dde_markdown_field.h"
#include "widgets/dde_text_field.h"
#include "widgets/scheme_info_box.h"

#include "support/fake_alert.h"
#include "support/fake_toasts.h"
#include "support/gui_test_environment.h"
#include "support/local_manager_panel.h"
#include "support/market_server.h"
#include "support/read_only_folder.h"
#include "utils/paths.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Glues the JSON together without escaping, so the arguments must not need any. `extra` goes in
// verbatim after the name and has to start with its own comma: `,"desc":"# Work"` gives
// `{"id":…,"name":"Work","desc":"# Work","gestures":[]}`. An existing file of that name is
// replaced. The gestures are empty in every file made here.
void writeScheme(const QString& file, const QString& id, const QString& name,
                 const QString& extra = QString()) {
    QDir().mkpath(Paths::schemesDirectory());
    QFile out(Paths::schemesDirectory() + u'/' + file);
    // In a helper the macro returns from the helper only: the failure is recorded, but the calling
    // test goes on.
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write((u"{\"id\":\""_s + id + u"\",\"name\":\""_s + name + u"\""_s + extra +
               u",\"gestures\":[]}"_s)
                  .toUtf8());
}

// Reads the file anew on every call, so the tests compare what was really saved and not what a
// holder remembers. A file that cannot be opened gives null; most callers dereference at once, so
// ask only for files the test expects to exist.
std::shared_ptr<Scheme> readScheme(const QString& file) {
    QFile in(Paths::schemesDirectory() + u'/' + file);
    if (!in.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    return Scheme::parse(in.readAll());
}

// Each test scheme needs an id of its own. Tests that add files continue the row with other last
// digits, so keep a new one distinct from these three.
const QString workId = u"6d1f2a3c-0000-1000-8000-000000000001"_s;
const QString homeId = u"6d1f2a3c-0000-1000-8000-000000000002"_s;
const QString marketId = u"6d1f2a3c-0000-1000-8000-000000000003"_s;

// The local manager as the window wires it, with the information box on the same holders.
struct Editor : LocalManagerPanel {
    // Declared before `box`, whose initializer takes its address: members are initialized in this
    // order. Both go before the base class with the holders, which therefore outlive the window.
    QWidget window;
    SchemeInfoBox* box = new SchemeInfoBox(holders, &window);

    // Focus and key presses only reach the fields in an active window, so the constructor waits
    // for that. The size matters too: the height test counts on the box starting 600 wide.
    Editor() {
        box->resize(600, 400);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Finds the row by name and sets the selection directly, without a tap. It does not wait: the
    // list must be loaded already, and the scheme holder must have followed by the time
    // selectRow() returns. That also makes it unfit for a switch that is held up by a question;
    // clickRow() serves for that.
    void select(const QString& name) {
        const int row = int(names().indexOf(name));
        QVERIFY(row >= 0);
        selection.selectRow(row);
        QCOMPARE(scheme.value().name, std::optional<QString>(name));
    }

    // Replaces the whole name as a user would and commits it with Return. insert() overwrites the
    // selection, so an empty string simply clears the field. Saving happens inside the key press,
    // which lets callers look at the file right afterwards.
    void rename(const QString& name) {
        DTextField* field = box->nameField();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->selectAll();
        field->insert(name);
        QTest::keyClick(field, Qt::Key_Return);
    }
};

} // namespace

// Qt Test runs init() and cleanup() around every test and every data row, so each starts with the
// same three scheme files and fresh fakes. The slots ending in _data supply the rows for the test
// of the same name.
class TstSchemeInfoBox : public QObject {
    Q_OBJECT

    // Wires the editor's market client to the market, and signs up and in there.
    void signInToTheMarket(Editor& editor, MarketServerProcess& market, const QString& email) {
        // The address and the hooks have to be in place before the first signIn() call below.
        editor.api.setBaseUrl(market.url());
        MarketHooks::install(editor.api, editor.session);
        // Signing in with an unknown address starts a sign-up, so it takes two rounds: the first
        // ends in signUpStarted and the link is confirmed, the second signs in with the same
        // password.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Made anew in each round, so the wait below cannot be satisfied by the answer of the
            // round before.
            std::optional<Session::SignInResult> result;
            editor.session.signIn(email, u"password123"_s, this,
                                  [&result](Session::SignInResult answer) { result = answer; });
            QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 60000);
            if (attempt == 0) {
                QCOMPARE(result->outcome, Session::SignInOutcome::signUpStarted);
                QCOMPARE(MarketServerProcess::confirm(market.verificationLink(email)), 200);
            } else {
                QCOMPARE(result->outcome, Session::SignInOutcome::signedIn);
            }
        }
        // Tests compare the complete list of toasts, so whatever signing in has shown must not be
        // left in it.
        m_toasts->toasts.clear();
    }

    // The signed-in user's uploads as the market lists them.
    std::vector<swipeloom_api::SimpleSchemeTransMetaData> uploadedList(Editor& editor) {
        // Empty until the callback has run, which tells "no answer yet" apart from an answer that
        // carries an error.
        std::optional<ApiResult<std::vector<swipeloom_api::SimpleSchemeTransMetaData>>> list;
        editor.api.userSchemes(swipeloom_api::SchemeListType::uploaded, this,
                               [&list](auto answer) { list = std::move(answer); });
        // The order of the two conditions matters: after a timeout `list` is empty and must not be
        // dereferenced. A timeout and an answer without a value both come back as an empty list,
        // the same as an account without uploads.
        if (!QTest::qWaitFor([&list] { return list.has_value(); }, 60000) || !list->value) {
            return {};
        }
        return *list->value;
    }

    // Made first in init() and released last in cleanup(), so it spans the time the fakes are
    // installed and the scheme files are written.
    std::unique_ptr<GuiTestEnvironment> m_env;
    // Its `questions` are the ones still open: answer() takes the question away, so tests expect a
    // count of one again for the next question and an empty list once all are answered.
    std::shared_ptr<FakeAlert> m_alert;
    std::shared_ptr<FakeToasts> m_toasts;

    // Titles in the order the toasts were raised. Comparing with a list of one title therefore
    // also proves that no second toast came.
    QStringList toastTitles() const {
        QStringList titles;
        for (const auto& toast : m_toasts->toasts) {
            titles << toast.title;
        }
        return titles;
    }

private Q_SLOTS:
    // The environment comes before anything that touches the schemes folder. The uploader is set
    // to an empty one, so a test that wants uploads has to install a stub or the market hooks
    // itself.
    void init() {
        m_env = std::make_unique<GuiTestEnvironment>(
            GuiTestEnvironment::Options{.theme = std::nullopt});
        m_alert = std::make_shared<FakeAlert>();
        Notificator::setAlertImpl(m_alert);
        m_toasts = std::make_shared<FakeToasts>();
        Notificator::setToastImpl(m_toasts);
        SchemeUploader::install({});
        // The three files cover the starting points the tests need: Work has a description and
        // opens in preview, Home has none and opens in the editor, Shared is marked as coming from
        // the market and is read-only.
        writeScheme(u"work.json"_s, workId, u"Work"_s, u",\"desc\":\"# Work\""_s);
        writeScheme(u"home.json"_s, homeId, u"Home"_s);
        writeScheme(u"market.json"_s, marketId, u"Shared"_s, u",\"fromMarket\":true"_s);
    }

    void cleanup() {
        // Stub uploaders capture local variables of their test by reference. Those are gone by
        // now, so the stub must not stay installed.
        SchemeUploader::install({});
        Notificator::setToastImpl(nullptr);
        Notificator::setAlertImpl(nullptr);
        m_env.reset();
    }

    void boxShowsTheScheme() {
        Editor editor;
        // select() looks the row up without waiting, so every test lets the list load first.
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Work"_s);
        QCOMPARE(editor.box->nameField()->text(), u"Work"_s);
        QCOMPARE(editor.box->nameField()->accessibleName(), u"Scheme Name"_s);
        QCOMPARE(editor.box->descriptionField()->accessibleName(), u"Description"_s);
        QVERIFY(editor.box->descriptionField()->isPreview());
        QVERIFY(editor.box->uploadButton()->isEnabled());
        QVERIFY(editor.box->descriptionField()->height() >= SchemeInfoBox::descriptionMinHeight);
        QVERIFY(editor.box->descriptionField()->height() <= SchemeInfoBox::descriptionMaxHeight);
        // A scheme without a description opens its editor straight away.
        editor.select(u"Home"_s);
        QVERIFY(!editor.box->descriptionField()->isPreview());
    }

    // The description is as high as its text at the width it has, and follows a change of width.
    void descriptionFollowsTheWidth() {
        // 60 times "word " makes 300 characters: enough to need more than the minimum height at
        // the starting width, and few enough to stay under the maximum.
        writeScheme(u"long.json"_s, u"6d1f2a3c-0000-1000-8000-000000000004"_s, u"Long"_s,
                    u",\"desc\":\""_s + u"word "_s.repeated(60) + u"\""_s);
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Long"_s);
        DMarkdownField* field = editor.box->descriptionField();
        QVERIFY(field->isPreview());
        // Works out the expected height from the width at the moment of the call, so it has to be
        // called again after a resize instead of keeping its first result.
        const auto fitted = [field] {
            return std::clamp(field->heightForWidth(field->width()),
                              SchemeInfoBox::descriptionMinHeight,
                              SchemeInfoBox::descriptionMaxHeight);
        };
        QTRY_COMPARE(field->height(), fitted());
        const int wide = field->height();
        // Both bounds have to be missed here. A height already held at the minimum or maximum
        // could stay the same when the width changes, and the check after the resize would prove
        // nothing.
        QVERIFY(wide > SchemeInfoBox::descriptionMinHeight);
        QVERIFY(wide < SchemeInfoBox::descriptionMaxHeight);
        // At half the width the text wraps into more lines, so the field has to grow. The layout
        // may need a moment, hence the wait before the exact comparison.
        editor.box->resize(300, 400);
        QTRY_VERIFY(field->height() > wide);
        QCOMPARE(field->height(), fitted());
    }

    void readOnlySchemes_data() {
        QTest::addColumn<QString>("name");
        // Read-only because of the fromMarket flag in its file. The system default in the next row
        // is in the list without init() writing a file for it.
        QTest::newRow("from the market") << u"Shared"_s;
        QTest::newRow("system default") << u"System default scheme"_s;
    }

    void readOnlySchemes() {
        QFETCH(QString, name);
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(name);
        QVERIFY(editor.box->nameField()->isReadOnly());
        QVERIFY(editor.box->descriptionField()->isReadOnly());
        QVERIFY(editor.box->descriptionField()->isPreview());
        QVERIFY(!editor.box->uploadButton()->isEnabled());
    }

    // `stored` is what the file holds afterwards: the trimmed name if it was accepted, the old
    // name "Work" if it was refused. Conflicts are judged after trimming and with regard to case,
    // so " Home " clashes with Home while "home" does not. A scheme's own name is no conflict, and
    // the names of read-only schemes count as taken.
    void names_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("stored");
        QTest::newRow("new name") << u"Office"_s << true << u"Office"_s;
        QTest::newRow("trimmed") << u"  Office \t"_s << true << u"Office"_s;
        // An empty name is accepted and stored as an empty string, not as a missing name.
        QTest::newRow("empty") << QString() << true << QString();
        QTest::newRow("unchanged") << u"Work"_s << true << u"Work"_s;
        QTest::newRow("another scheme's") << u"Home"_s << false << u"Work"_s;
        QTest::newRow("another scheme's, with spaces") << u" Home "_s << false << u"Work"_s;
        QTest::newRow("differs in case") << u"home"_s << true << u"home"_s;
        QTest::newRow("a market scheme's") << u"Shared"_s << false << u"Work"_s;
        QTest::newRow("the system default's") << u"System default scheme"_s << false << u"Work"_s;
    }

    void names() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QString, stored);
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Work"_s);
        editor.rename(typed);
        QCOMPARE(readScheme(u"work.json"_s)->name, std::optional<QString>(stored));
        // The holder takes the name even when it is refused.
        QCOMPARE(editor.scheme.value().name, std::optional<QString>(typed.trimmed()));
        if (accepted) {
            QVERIFY(m_toasts->toasts.empty());
            // A refused name gets the focus back only after a moment. The short wait gives such a
            // return time to happen; checked at once, this would pass even if the focus came back
            // later.
            QTest::qWait(20);
            QVERIFY(!editor.box->nameField()->hasFocus());
        } else {
            QCOMPARE(toastTitles(), QStringList{u"Save failed!"_s});
            QCOMPARE(m_toasts->toasts.front().description,
                     std::optional<QString>(u"Scheme name conflict, please rename it!"_s));
            QCOMPARE(m_toasts->toasts.front().kind, ToastKind::error);
            // Polled, because the focus returns to the field after the key press has been handled.
            QTRY_VERIFY(editor.box->nameField()->hasFocus());
        }
    }

    // Only the outer white space goes: the blank line between heading and text must survive both
    // in the file and in the holder.
    void descriptionIsTrimmedAndSaved() {
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Home"_s);
        DMarkdownField* field = editor.box->descriptionField();
        QVERIFY(!field->isPreview());
        // The preferences arrive some time after the editor appears. Waiting for them keeps their
        // arrival from falling into the middle of the edit.
        QTRY_VERIFY(field->editor()->preferencesLoaded());
        field->editor()->textArea()->setPlainText(u"  ## About\n\nText  \n"_s);
        QTest::mouseClick(field->editor()->actionButton(ActionType::done), Qt::LeftButton);
        QCOMPARE(readScheme(u"home.json"_s)->description,
                 std::optional<QString>(u"## About\n\nText"_s));
        QCOMPARE(editor.scheme.value().description, std::optional<QString>(u"## About\n\nText"_s));
        QVERIFY(field->isPreview());
    }

    // A new scheme's description keeps the blank line typed into it.
    void typedBlankLineIsStored() {
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        // The new scheme becomes the one shown by itself, so select() is not needed. Having no
        // description, it opens in the editor.
        const LocalSchemeEntryPtr added = editor.actions.addScheme();
        QVERIFY(added);
        DMarkdownField* field = editor.box->descriptionField();
        QVERIFY(!field->isPreview());
        MdTextArea* area = field->editor()->textArea();
        area->setFocus();
        QTRY_VERIFY(area->hasFocus());
        QTest::keyClicks(area, u"Hello"_s);
        // The first Return ends the line and the second leaves an empty one, so the stored text
        // has two line breaks in a row: "Hello\n\nWorld".
        QTest::keyClick(area, Qt::Key_Return);
        QTest::keyClick(area, Qt::Key_Return);
        QTest::keyClicks(area, u"World"_s);
        QTest::mouseClick(field->editor()->actionButton(ActionType::done), Qt::LeftButton);
        QCOMPARE(added->scheme->description, std::optional<QString>(u"Hello\n\nWorld"_s));
        // The file name was chosen by addScheme(), so it is taken from the entry's path;
        // readScheme() puts the folder in front again.
        QCOMPARE(readScheme(QFileInfo(added->path).fileName())->description,
                 std::optional<QString>(u"Hello\n\nWorld"_s));
    }

    // A description being edited belongs to its scheme: switching to another scheme stores
    // the draft where it was written, and the field shown for the other scheme starts fresh,
    // also when both schemes have the same description.
    void descriptionDraftStaysWithItsScheme_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("two schemes without a description") << u"Home"_s << u"Second"_s;
        QTest::newRow("two schemes with the same description") << u"Work"_s << u"Twin"_s;
    }

    void descriptionDraftStaysWithItsScheme() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        writeScheme(u"second.json"_s, u"6d1f2a3c-0000-1000-8000-000000000004"_s, u"Second"_s);
        writeScheme(u"twin.json"_s, u"6d1f2a3c-0000-1000-8000-000000000005"_s, u"Twin"_s,
                    u",\"desc\":\"# Work\""_s);
        // Only works for the names in the data rows: anything other than Home or Second falls
        // through to the Work or Twin file.
        const QString fromFile = from == u"Home"_s ? u"home.json"_s : u"work.json"_s;
        const QString toFile = to == u"Second"_s ? u"second.json"_s : u"twin.json"_s;
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        // The other scheme's file is kept as raw bytes and compared after the switch, so any
        // change to its content is noticed and not only one to the description. The file is closed
        // in between so that the second readAll() starts at the beginning again.
        QFile toScheme(Paths::schemesDirectory() + u'/' + toFile);
        QVERIFY(toScheme.open(QIODevice::ReadOnly));
        const QByteArray toBefore = toScheme.readAll();
        toScheme.close();
        editor.select(from);
        DMarkdownField* field = editor.box->descriptionField();
        // Work shows a preview and needs F2 to open its editor, while Home has no description and
        // is being edited already.
        if (field->isPreview()) {
            field->setFocus();
            QTest::keyClick(field, Qt::Key_F2);
        }
        QVERIFY(!field->isPreview());
        QTRY_VERIFY(field->editor()->preferencesLoaded());
        // Done is deliberately not pressed: the switch to the other scheme has to store this draft
        // on its own.
        field->editor()->textArea()->setPlainText(u"draft of "_s + from);

        editor.select(to);
        QCOMPARE(readScheme(fromFile)->description, std::optional<QString>(u"draft of "_s + from));
        QVERIFY(toScheme.open(QIODevice::ReadOnly));
        QCOMPARE(toScheme.readAll(), toBefore);
        QCOMPARE(editor.scheme.value().name, std::optional<QString>(to));
        // Nothing of the draft is left in the field now showing the other scheme.
        QTRY_VERIFY(field->editor() == nullptr || !field->editor()->isVisible() ||
                    field->editor()->getText().isEmpty());
        // True for Twin, which has a description of its own to show. Second has none, so its
        // editor stays open and empty.
        if (field->isPreview()) {
            QCOMPARE(field->preview()->text(), u"# Work"_s);
        }
    }

    // A description the scheme file did not take stays open as a draft, marked unsaved, and
    // showing another scheme asks first: keeping on editing stays with the draft (which is
    // saved once the folder takes it), discarding it shows the other scheme.
    void unsavedDraftStaysOpen_data() {
        QTest::addColumn<bool>("discard");
        QTest::newRow("keep editing, then save") << false;
        QTest::newRow("discard") << true;
    }

    void unsavedDraftStaysOpen() {
        QFETCH(bool, discard);
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Work"_s);
        DMarkdownField* field = editor.box->descriptionField();
        // F2 opens the editor only from the focused field.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F2);
        QVERIFY(!field->isPreview());
        QTRY_VERIFY(field->editor()->preferencesLoaded());
        // Held in an optional so that the folder can be made writable again halfway through the
        // test by reset(), and at the latest when the test ends.
        std::optional<ReadOnlyFolder> readOnly(std::in_place, Paths::schemesDirectory());
        // If the folder still takes writes, the failed save this test is about cannot be brought
        // about.
        if (!readOnly->isReadOnly()) {
            QSKIP(qPrintable(readOnly->error()));
        }
        field->editor()->textArea()->setPlainText(u"# Work\n\nnot written"_s);
        QTest::mouseClick(field->editor()->actionButton(ActionType::done), Qt::LeftButton);
        QVERIFY(field->hasUnsavedDraft());
        QVERIFY(!field->isPreview());
        QCOMPARE(field->editor()->getText(), u"# Work\n\nnot written"_s);
        QVERIFY(field->unsavedNote()->isVisible());
        QCOMPARE(field->unsavedNote()->text(), Localization::text(u"md_editor.unsaved"_s));
        // The note is also given to the text area as its accessible description, so a screen
        // reader can tell that the draft is unsaved.
        QCOMPARE(QAccessible::queryAccessibleInterface(field->editor()->textArea())
                     ->text(QAccessible::Description),
                 Localization::text(u"md_editor.unsaved"_s));
        // The refused text must not reach the holder either: holder and file both keep the last
        // saved description, and only the editor has the draft.
        QCOMPARE(editor.scheme.value().description, std::optional<QString>(u"# Work"_s));
        QCOMPARE(readScheme(u"work.json"_s)->description, std::optional<QString>(u"# Work"_s));

        // A tap on another scheme in the list asks and keeps the scheme shown.
        const int homeRow = int(editor.names().indexOf(u"Home"_s));
        // A tap, not select(): the question holds up the switch, and select() would fail as it
        // expects the new scheme to be shown at once.
        editor.clickRow(homeRow);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        QCOMPARE(m_alert->questions.front().title, u"The description is not saved"_s);
        QCOMPARE(m_alert->questions.front().positive, u"Keep editing"_s);
        QCOMPARE(m_alert->questions.front().negative, u"Discard"_s);
        QCOMPARE(editor.scheme.value().name, std::optional<QString>(u"Work"_s));
        QCOMPARE(editor.selection.selectedEntry()->scheme->name, std::optional<QString>(u"Work"_s));
        // Asked once, however often the user taps while the question is open.
        editor.clickRow(homeRow);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));

        if (discard) {
            // Discarding carries out the switch that was waiting, so Home is shown without a
            // second tap.
            m_alert->answer(AlertButton::negative);
            QCOMPARE(editor.scheme.value().name, std::optional<QString>(u"Home"_s));
            QVERIFY(!field->hasUnsavedDraft());
            readOnly.reset();
            // Back on the first scheme, the preview shows the saved text, which proves that the
            // draft is gone and was not just hidden.
            editor.select(u"Work"_s);
            QVERIFY(field->isPreview());
            QTRY_COMPARE(field->preview()->text(), u"# Work"_s);
            QCOMPARE(readScheme(u"work.json"_s)->description, std::optional<QString>(u"# Work"_s));
            return;
        }
        m_alert->answer(AlertButton::positive);
        QCOMPARE(editor.scheme.value().name, std::optional<QString>(u"Work"_s));
        QVERIFY(field->hasUnsavedDraft());
        QCOMPARE(field->editor()->getText(), u"# Work\n\nnot written"_s);
        // The folder has to take writes again before Done is pressed, or the save would be refused
        // once more and the draft would stay open.
        readOnly.reset();
        QTest::mouseClick(field->editor()->actionButton(ActionType::done), Qt::LeftButton);
        QVERIFY(!field->hasUnsavedDraft());
        QVERIFY(field->isPreview());
        QVERIFY(field->unsavedNote()->isHidden());
        QCOMPARE(readScheme(u"work.json"_s)->description,
                 std::optional<QString>(u"# Work\n\nnot written"_s));
        // With the draft saved, leaving the scheme asks nothing.
        editor.select(u"Home"_s);
        QVERIFY(m_alert->questions.empty());
    }

    // An upload takes the description being typed: it is stored and sent.
    void uploadTakesTheOpenDraft() {
        // Set by the stub below, which answers at once. The whole upload is therefore over when
        // answer() returns, and the checks need no wait.
        std::optional<Scheme> sent;
        SchemeUploader::install(
            [&](const Scheme& scheme, bool, const QString&, QObject*, SchemeUploader::Done done) {
                sent = scheme;
                done(SchemeUploader::Result::done);
            });
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        // A token that is not empty counts as signed in; without one the upload button would lead
        // to the login question.
        editor.configs.setProps({.accessToken = u"token"_s});
        editor.select(u"Home"_s);
        DMarkdownField* field = editor.box->descriptionField();
        QVERIFY(!field->isPreview());
        MdTextArea* area = field->editor()->textArea();
        area->setFocus();
        QTRY_VERIFY(area->hasFocus());
        QTest::keyClicks(area, u"# Home"_s);
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        // Home has no stored description, so if the click did not take over the typed text first,
        // a toast would ask for a description here and no share question would follow.
        QVERIFY(m_toasts->toasts.empty());
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        m_alert->answer(AlertButton::positive);
        QVERIFY(sent);
        QCOMPARE(sent->description, std::optional<QString>(u"# Home"_s));
        QCOMPARE(readScheme(u"home.json"_s)->description, std::optional<QString>(u"# Home"_s));
        QVERIFY(field->isPreview());
    }

    // Leaving a scheme whose description nobody touched writes nothing.
    void untouchedDescriptionIsNotWritten() {
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Home"_s);
        QVERIFY(!editor.box->descriptionField()->isPreview());
        QFile home(Paths::schemesDirectory() + u"/home.json"_s);
        QVERIFY(home.open(QIODevice::ReadOnly));
        // Compares the raw content, so that even a save with an unchanged description would be
        // noticed if it altered anything else in the file.
        const QByteArray before = home.readAll();
        home.close();
        editor.select(u"Work"_s);
        QVERIFY(home.open(QIODevice::ReadOnly));
        QCOMPARE(home.readAll(), before);
    }

    // Leaving the name field without a change (Tab through it, a click elsewhere) is no edit:
    // nothing is written, so a folder that takes no writes says nothing either.
    void untouchedNameIsNotWritten() {
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Work"_s);
        {
            // Lives only in this block, so the folder is writable again for the last rename.
            ReadOnlyFolder readOnly(Paths::schemesDirectory());
            if (!readOnly.isReadOnly()) {
                QSKIP(qPrintable(readOnly.error()));
            }
            // An attempt to write into the read-only folder would be reported through failed(). No
            // signal therefore means that no write was tried, which comparing the file alone could
            // not show.
            QSignalSpy failed(&editor.holders.localSchemes, &LocalSchemesProvider::failed);
            editor.rename(u"Work"_s);
            // Trimmed, this is the current name again and counts as unchanged.
            editor.rename(u" Work "_s);
            QCOMPARE(failed.size(), 0);
        }
        // The counter-check: a real change is still written, so the silence above does not come
        // from a field that never saves.
        editor.rename(u"Work 2"_s);
        QCOMPARE(readScheme(u"work.json"_s)->name, std::optional<QString>(u"Work 2"_s));
    }

    // Done ends the edit also when only white space changed, which the trimmed save keeps as
    // it was.
    void doneAlwaysEndsTheEdit() {
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Work"_s);
        DMarkdownField* field = editor.box->descriptionField();
        QVERIFY(field->isPreview());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F2);
        QVERIFY(!field->isPreview());
        QTRY_VERIFY(field->editor()->preferencesLoaded());
        // Trimmed, this equals the stored "# Work", so there is no change to save. The edit must
        // end all the same and return to the preview.
        field->editor()->textArea()->setPlainText(u"  # Work \n"_s);
        QTest::mouseClick(field->editor()->actionButton(ActionType::done), Qt::LeftButton);
        QVERIFY(field->isPreview());
        QCOMPARE(readScheme(u"work.json"_s)->description, std::optional<QString>(u"# Work"_s));
        QCOMPARE(editor.scheme.value().description, std::optional<QString>(u"# Work"_s));
    }

    // The description's editor is named after its field, in the language in use.
    void descriptionEditorIsNamed() {
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Home"_s);
        DMarkdownField* field = editor.box->descriptionField();
        QVERIFY(!field->isPreview());
        // Asks for the editor and its accessible interface on every call, because the field may
        // have made a new editor in the meantime.
        const auto nameOf = [field] {
            return QAccessible::queryAccessibleInterface(field->editor()->textArea())
                ->text(QAccessible::Name);
        };
        QCOMPARE(nameOf(), u"Description"_s);
        // The language changes while the editor is open, so the name has to follow without the
        // editor being made again.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(nameOf(), Localization::text(u"gesture_editor.info.description"_s));
        // An editor made again keeps the name.
        editor.select(u"Work"_s);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F2);
        QVERIFY(!field->isPreview());
        QCOMPARE(nameOf(), Localization::text(u"gesture_editor.info.description"_s));
    }

    // Through the market client against the real market: shared upload, the scheme marked
    // uploaded and the account lists asked to reload; a name the market knows for another
    // scheme is refused with its own toasts.
    void uploadToTheMarket() {
        // Declared before the Editor, so the server process outlives the client that talks to it.
        MarketServerProcess market;
        QVERIFY2(market.start(), qPrintable(market.error()));
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        // Runs on every way out, including a failed check. Being declared after the Editor it runs
        // first, so the hooks are removed while the api and session they were installed with still
        // exist.
        const auto cleanup = qScopeGuard([] { MarketHooks::uninstall(); });
        signInToTheMarket(editor, market, u"fay@example.org"_s);
        // A failed check inside signInToTheMarket() returns only from there, so the test has to
        // stop itself.
        if (QTest::currentTestFailed()) {
            return;
        }

        editor.select(u"Work"_s);
        // Only a change of the key counts, as that is the signal for the account lists to reload.
        // Its value means nothing to the test.
        const qint64 keyBefore = editor.refreshKey.value().refreshKey;
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        m_alert->answer(AlertButton::positive);
        // The answer comes from another process, hence the long limit; the wait ends as soon as
        // the toast is there.
        QTRY_COMPARE_WITH_TIMEOUT(toastTitles(), QStringList{u"Upload success ~"_s}, 60000);
        // The upload is remembered in the scheme's file, so it is still known after a restart.
        QVERIFY(readScheme(u"work.json"_s)->uploaded.value_or(false));
        QVERIFY(editor.refreshKey.value().refreshKey != keyBefore);
        std::optional<ApiResult<std::vector<swipeloom_api::SimpleSchemeTransMetaData>>> list;
        editor.api.userSchemes(swipeloom_api::SchemeListType::uploaded, this,
                               [&list](auto answer) { list = std::move(answer); });
        QTRY_VERIFY_WITH_TIMEOUT(list.has_value(), 60000);
        QCOMPARE(list->value->size(), std::size_t(1));
        QCOMPARE(list->value->front().name(), u"Work"_s);
        QVERIFY(list->value->front().shared());

        // The market still knows "Work" for that scheme: another local scheme of that name
        // (after the first was renamed here) is refused.
        editor.rename(u"Work 2"_s);
        editor.select(u"Home"_s);
        // The local check lets this through, since the first scheme is now called "Work 2". The
        // rename was not uploaded, so only the market still has "Work" in use.
        editor.rename(u"Work"_s);
        DMarkdownField* description = editor.box->descriptionField();
        QVERIFY(!description->isPreview());
        QTRY_VERIFY(description->editor()->preferencesLoaded());
        // Typed, not finished with done: the upload takes the draft.
        description->editor()->textArea()->setPlainText(u"# Home"_s);
        m_toasts->toasts.clear();
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        // The draft is stored by the click itself, before the share question has been answered.
        QCOMPARE(editor.scheme.value().description, std::optional<QString>(u"# Home"_s));
        // The negative answer uploads privately instead of cancelling, and the name is refused for
        // a private scheme as well.
        m_alert->answer(AlertButton::negative);
        QTRY_COMPARE_WITH_TIMEOUT(toastTitles(), QStringList{u"Name occupied……"_s}, 60000);
        QCOMPARE(m_toasts->toasts.front().description, std::optional<QString>(u"Please rename"_s));
        QVERIFY(!readScheme(u"home.json"_s)->uploaded.value_or(false));
        QVERIFY(market.stop());
    }

    // The share question comes with the first upload only: uploading a scheme again keeps it
    // as the market shows it, shared or private. A scheme marked uploaded that the market
    // does not hold is asked about again.
    void reUploadKeepsTheSharedState_data() {
        QTest::addColumn<bool>("shared");
        QTest::newRow("shared") << true;
        QTest::newRow("private") << false;
    }

    void reUploadKeepsTheSharedState() {
        QFETCH(bool, shared);
        // Marked uploaded in its file although the freshly started market has never seen it. The
        // last part of the test uses this scheme.
        writeScheme(u"gone.json"_s, u"6d1f2a3c-0000-1000-8000-000000000009"_s, u"Gone"_s,
                    u",\"desc\":\"# Gone\",\"uploaded\":true"_s);
        MarketServerProcess market;
        QVERIFY2(market.start(), qPrintable(market.error()));
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        const auto cleanup = qScopeGuard([] { MarketHooks::uninstall(); });
        signInToTheMarket(editor, market, u"gil@example.org"_s);
        if (QTest::currentTestFailed()) {
            return;
        }
        editor.select(u"Work"_s);
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        QCOMPARE(m_alert->questions.size(), std::size_t(1));
        m_alert->answer(shared ? AlertButton::positive : AlertButton::negative);
        QTRY_COMPARE_WITH_TIMEOUT(toastTitles(), QStringList{u"Upload success ~"_s}, 60000);
        m_toasts->toasts.clear();

        DMarkdownField* field = editor.box->descriptionField();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_F2);
        QVERIFY(!field->isPreview());
        field->editor()->textArea()->setPlainText(u"# Work, again"_s);
        // The next version asks only for its change note; cancelled, nothing goes up.
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        ChangeNoteDialog* dialog = nullptr;
        // The dialog does not appear at once, so it is polled for. The assignment inside the
        // condition is intended and leaves `dialog` pointing at the one found.
        QTRY_VERIFY_WITH_TIMEOUT((dialog = editor.box->findChild<ChangeNoteDialog*>()), 60000);
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The closed dialog has to be gone before the next press, or the search below could find
        // it instead of the new one.
        QTRY_VERIFY(!editor.box->findChild<ChangeNoteDialog*>());
        // Cancelling the note cancels the upload: the market still lists the first description,
        // not the draft typed above.
        QCOMPARE(uploadedList(editor).front().description(), u"# Work"_s);

        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT((dialog = editor.box->findChild<ChangeNoteDialog*>()), 60000);
        QLineEdit* note = dialog->noteField();
        QCOMPARE(note->objectName(), u"changeNote"_s);
        QCOMPARE(note->accessibleName(), u"What changed (optional)"_s);
        QCOMPARE(note->maxLength(), swipeloom_api::SchemeLimits::maxNoteLength);
        QTRY_VERIFY(note->hasFocus());
        // Typed with outer spaces on purpose: the version list below must show the note trimmed.
        QTest::keyClicks(note, u"  Three fingers up shows the workspaces "_s);
        QTest::keyClick(note, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(toastTitles(), QStringList{u"Upload success ~"_s}, 60000);
        // The shared state was settled by the first upload, so no share question may be open after
        // the second.
        QVERIFY(m_alert->questions.empty());
        const auto list = uploadedList(editor);
        QCOMPARE(list.size(), std::size_t(1));
        QCOMPARE(list.front().description(), u"# Work, again"_s);
        QCOMPARE(list.front().shared(), shared);
        // The list has the newest version first: front() is version 2 with its note, back() is the
        // first upload, which was not asked for one.
        std::optional<ApiResult<std::vector<swipeloom_api::SchemeVersion>>> versions;
        editor.api.schemeVersions(workId, this,
                                  [&versions](auto answer) { versions = std::move(answer); });
        QTRY_VERIFY_WITH_TIMEOUT(versions.has_value(), 60000);
        QVERIFY(versions->value);
        QCOMPARE(versions->value->size(), std::size_t(2));
        QCOMPARE(versions->value->front().version(), 2);
        QCOMPARE(versions->value->front().note(), u"Three fingers up shows the workspaces"_s);
        QCOMPARE(versions->value->back().note(), QString());

        m_toasts->toasts.clear();
        editor.select(u"Gone"_s);
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        // Unlike at a first upload, the question does not follow directly on the click, so it has
        // to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(m_alert->questions.size(), std::size_t(1), 60000);
        QCOMPARE(m_alert->questions.front().title, u"Share the scheme at the same time?"_s);
        QVERIFY(market.stop());
    }

    // A refused upload says why: the reasons the app knows in the user's language, any other
    // in the market's own words.
    void uploadFailureSaysWhy() {
        // Well over the 100 characters the market allows. Written straight to the file, the name
        // and the long description below (60000 against 50000) get past the limits that hold while
        // typing.
        const QString longName(307, u'n');
        writeScheme(u"long-name.json"_s, u"6d1f2a3c-0000-1000-8000-00000000000a"_s, longName,
                    u",\"desc\":\"# Long name\""_s);
        writeScheme(u"long-description.json"_s, u"6d1f2a3c-0000-1000-8000-00000000000b"_s,
                    u"Long description"_s, u",\"desc\":\""_s + QString(60000, u'd') + u"\""_s);
        // One binding that goes into the scheme twice, so the same gesture, direction and number
        // of fingers is bound two times.
        const QString twice = uR"({"gesture":"swipe","direction":"up","fingers":3,)"
                              uR"("type":"built_in","command":"ShowWorkspace","remark":null})"_s;
        writeScheme(u"twice.json"_s, u"6d1f2a3c-0000-1000-8000-00000000000c"_s, u"Twice"_s,
                    u",\"desc\":\"# Twice\""_s);
        {
            // writeScheme() can only produce an empty gesture list, so the file is written over
            // with one that holds both bindings.
            QFile file(Paths::schemesDirectory() + u"/twice.json"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write((uR"({"id":"6d1f2a3c-0000-1000-8000-00000000000c","name":"Twice",)"
                        uR"("desc":"# Twice","gestures":[)"_s +
                        twice + u","_s + twice + u"]}"_s)
                           .toUtf8());
        }
        MarketServerProcess market;
        QVERIFY2(market.start(), qPrintable(market.error()));
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        const auto cleanup = qScopeGuard([] { MarketHooks::uninstall(); });
        signInToTheMarket(editor, market, u"hal@example.org"_s);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Uploads the scheme as shared and returns the reason given in the failure toast. If a
        // step goes differently, it returns a text naming that step or the unexpected title, which
        // then shows up in the failed comparison. The title is looked up in the current language,
        // so it also works after the locale has changed.
        const auto uploadAndSay = [&](const QString& name) -> std::optional<QString> {
            m_toasts->toasts.clear();
            editor.select(name);
            QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
            if (m_alert->questions.size() != 1) {
                return u"no share question"_s;
            }
            m_alert->answer(AlertButton::positive);
            if (!QTest::qWaitFor([this] { return !m_toasts->toasts.empty(); }, 60000)) {
                return u"no toast"_s;
            }
            if (m_toasts->toasts.front().title != Localization::text(u"info.upload.failed"_s)) {
                return m_toasts->toasts.front().title;
            }
            return m_toasts->toasts.front().description;
        };
        QCOMPARE(uploadAndSay(longName),
                 std::optional<QString>(u"The scheme name must have 1 to 100 characters"_s));
        QCOMPARE(uploadAndSay(u"Long description"_s),
                 std::optional<QString>(u"The description may have at most 50000 characters"_s));
        const std::optional<QString> twiceSaid = uploadAndSay(u"Twice"_s);
        QVERIFY(twiceSaid);
        // This reason comes in the market's own words, so the test does not fix the sentence, only
        // that it speaks of the binding or combination, in upper or lower case.
        QVERIFY2(twiceSaid->contains(u"binding"_s, Qt::CaseInsensitive) ||
                     twiceSaid->contains(u"combination"_s, Qt::CaseInsensitive),
                 qPrintable(*twiceSaid));
        QVERIFY(twiceSaid->size() <= swipeloom_api::UploadAnswer::maxMessageLength);
        // The same refusal once more in another language: the app has to translate the reason and
        // fill in the limit instead of passing on the market's text.
        Localization::instance().setLocale(SupportedLocale::zh_CN);
        QCOMPARE(uploadAndSay(longName),
                 std::optional<QString>(
                     Localization::text(u"info.upload.name_length"_s, {{u"max"_s, u"100"_s}})));
        QVERIFY(market.stop());
    }

    // An account that holds as much as the market keeps for one is told so, in its language.
    void fullAccountSaysSo() {
        writeScheme(u"second.json"_s, u"6d1f2a3c-0000-1000-8000-00000000000d"_s, u"Second"_s,
                    u",\"desc\":\"# Second\""_s);
        // Holds the market's database. Declared before the market, it is removed only after the
        // market object is gone.
        QTemporaryDir folder;
        MarketServerProcess market;
        // With room for a single scheme per account, the first upload already fills it and the
        // second is the one refused.
        QVERIFY2(market.start(u"sqlite:"_s + folder.filePath(u"full.db"_s),
                              {u"schemes_per_account = 1"_s}),
                 qPrintable(market.error()));
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        const auto cleanup = qScopeGuard([] { MarketHooks::uninstall(); });
        signInToTheMarket(editor, market, u"ida@example.org"_s);
        if (QTest::currentTestFailed()) {
            return;
        }
        // Clears the toasts first, so that the waits below see only those of this upload. Waiting
        // for the result is left to the caller.
        const auto upload = [&](const QString& name) {
            m_toasts->toasts.clear();
            editor.select(name);
            QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
            m_alert->answer(AlertButton::positive);
        };
        upload(u"Work"_s);
        QTRY_COMPARE_WITH_TIMEOUT(toastTitles(), QStringList{u"Upload success ~"_s}, 60000);
        upload(u"Second"_s);
        QTRY_COMPARE_WITH_TIMEOUT(toastTitles(), QStringList{u"Upload failed.."_s}, 60000);
        QCOMPARE(m_toasts->toasts.front().description,
                 std::optional<QString>(Localization::text(u"info.account_quota.full"_s)));
        // A refused upload must not leave the scheme marked as uploaded.
        QVERIFY(!readScheme(u"second.json"_s)->uploaded.value_or(false));
        QVERIFY(market.stop());
    }

    // The market's limits hold where the user types, with a counter from 90 % of the limit on;
    // a longer name from before is shown whole and can only shrink.
    void typingStopsAtTheMarketsLimits() {
        writeScheme(u"long-name.json"_s, u"6d1f2a3c-0000-1000-8000-00000000000a"_s,
                    QString(307, u'n'));
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Work"_s);
        DTextField* name = editor.box->nameField();
        CharacterCounter* counter = editor.box->nameCounter();
        QVERIFY(counter->isHidden());
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        name->selectAll();
        // 89 of 100 characters is just under 90 %, so the counter stays hidden; the next key press
        // makes it 90 and brings it up.
        name->insert(QString(89, u'a'));
        QVERIFY(counter->isHidden());
        QTest::keyClicks(name, u"b"_s);
        QVERIFY(counter->isVisible());
        QCOMPARE(counter->text(), u"90/100"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(counter)->text(QAccessible::Name),
                 u"90 of 100 characters"_s);
        // Only 10 of the 15 still fit after 90 characters, so the rest is cut off. Each emoji
        // takes two UTF-16 units but counts as one character: the text has 110 units and still
        // reads 100/100. The limit therefore cannot be checked with size().
        name->insert(u"😀"_s.repeated(15));
        QCOMPARE(name->text(), QString(89, u'a') + u'b' + u"😀"_s.repeated(10));
        QCOMPARE(counter->text(), u"100/100"_s);
        QTest::keyClicks(name, u"c"_s);
        QCOMPARE(CharacterCounter::characters(name->text()), 100);
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(readScheme(u"work.json"_s)->name,
                 std::optional<QString>(QString(89, u'a') + u'b' + u"😀"_s.repeated(10)));

        // A name over the limit is neither cut nor changed when it is shown, and the counter tells
        // the real length.
        editor.select(QString(307, u'n'));
        QCOMPARE(name->text(), QString(307, u'n'));
        QCOMPARE(counter->text(), u"307/100"_s);
        name->setFocus();
        QTRY_VERIFY(name->hasFocus());
        // Puts the cursor at the end without selecting. With the name selected, the next key would
        // replace it instead of trying to make it longer.
        name->end(false);
        QTest::keyClicks(name, u"x"_s);
        QCOMPARE(name->text(), QString(307, u'n'));
        QTest::keyClick(name, Qt::Key_Backspace);
        QCOMPARE(name->text().size(), 306);

        editor.select(u"Home"_s);
        DMarkdownField* field = editor.box->descriptionField();
        QVERIFY(!field->isPreview());
        MdEditor* description = field->editor();
        CharacterCounter* descriptionCounter = description->characterCounter();
        QVERIFY(descriptionCounter);
        QVERIFY(descriptionCounter->isHidden());
        // Setting the text directly is limited as well: of 50010 characters the first 50000 stay.
        description->textArea()->setPlainText(QString(50010, u'd'));
        QCOMPARE(description->getText().size(), 50000);
        QTRY_VERIFY(descriptionCounter->isVisible());
        QCOMPARE(descriptionCounter->text(), u"50000/50000"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(descriptionCounter)->text(QAccessible::Name),
                 u"50000 of 50000 characters"_s);
    }

    // The test sets neither a token nor an uploader: a missing description is reported before
    // anything else, and no question follows.
    void uploadNeedsADescription() {
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.select(u"Home"_s);
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        QCOMPARE(toastTitles(), QStringList{u"Please enter the scheme description"_s});
        QVERIFY(m_alert->questions.empty());
    }

    void uploadNeedsASignIn() {
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        // An empty token is what counts as not signed in.
        editor.configs.setProps({.accessToken = QString()});
        editor.select(u"Work"_s);
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        QCOMPARE(m_alert->questions.size(), size_t(1));
        QCOMPARE(m_alert->questions.front().title, u"please login"_s);
        QCOMPARE(m_alert->questions.front().text,
                 u"You need to login first to perform upload operations"_s);
        m_alert->answer(AlertButton::positive);
        // Agreeing to log in opens the panel the market shares with the account page, on the side
        // that is not the market.
        QCOMPARE(editor.layout.value().marketOrMeOpened, std::optional<bool>(true));
        QCOMPARE(editor.layout.value().currentIsMarket, std::optional<bool>(false));
    }

    // Signed in and with a description, but init() left the uploader empty. The failure is
    // reported straight away, without the share question that could lead nowhere.
    void uploadWithoutTheMarketClientFails() {
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.configs.setProps({.accessToken = u"token"_s});
        editor.select(u"Work"_s);
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        QCOMPARE(toastTitles(), QStringList{u"Upload failed.."_s});
        QVERIFY(m_alert->questions.empty());
    }

    // `uploaded` tells whether the uploader is called at all, not whether it succeeds: it is true
    // for an occupied name too. `shared` is the flag it is called with. The enums travel as int
    // and are cast back in the test.
    void upload_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("uploaded");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("share, done")
            << int(AlertButton::positive) << int(SchemeUploader::Result::done) << true << true
            << QStringList{u"Upload success ~"_s};
        // The negative button reads "Cancel", yet it uploads the scheme as private. Only closing
        // the question, the last row, sends nothing.
        QTest::newRow("private, done")
            << int(AlertButton::negative) << int(SchemeUploader::Result::done) << true << false
            << QStringList{u"Upload success ~"_s};
        QTest::newRow("name occupied")
            << int(AlertButton::positive) << int(SchemeUploader::Result::name_occupied) << true
            << true << QStringList{u"Name occupied……"_s};
        QTest::newRow("error") << int(AlertButton::negative) << int(SchemeUploader::Result::error)
                               << true << false << QStringList{u"Upload failed.."_s};
        QTest::newRow("closed without an answer")
            << int(AlertButton::other) << int(SchemeUploader::Result::done) << false << false
            << QStringList{};
    }

    void upload() {
        QFETCH(int, answer);
        QFETCH(int, result);
        QFETCH(bool, uploaded);
        QFETCH(bool, shared);
        QFETCH(QStringList, toasts);
        int calls = 0;
        bool sharedAsked = false;
        // Counts the calls, notes the share flag and answers at once with the result of the row,
        // so all effects are there when answer() returns.
        SchemeUploader::install([&](const Scheme& scheme, bool share, const QString&, QObject*,
                                    SchemeUploader::Done done) {
            ++calls;
            sharedAsked = share;
            QCOMPARE(scheme.id, workId);
            done(SchemeUploader::Result(result));
        });
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.configs.setProps({.accessToken = u"token"_s});
        editor.select(u"Work"_s);
        const qint64 key = editor.refreshKey.value().refreshKey;
        QTest::mouseClick(editor.box->uploadButton(), Qt::LeftButton);
        QCOMPARE(m_alert->questions.size(), size_t(1));
        QCOMPARE(m_alert->questions.front().title, u"Share the scheme at the same time?"_s);
        QCOMPARE(m_alert->questions.front().positive, u"Share"_s);
        QCOMPARE(m_alert->questions.front().negative, u"Cancel"_s);
        QTest::qWait(2);
        m_alert->answer(AlertButton(answer));
        QCOMPARE(calls, uploaded ? 1 : 0);
        QCOMPARE(sharedAsked, shared);
        QCOMPARE(toastTitles(), toasts);
        // Only a call that ended in `done` may mark the file as uploaded and change the refresh
        // key. For an occupied name `uploaded` is true but the result differs, so both must stay
        // as they were.
        const bool done = uploaded && result == int(SchemeUploader::Result::done);
        QCOMPARE(readScheme(u"work.json"_s)->uploaded.value_or(false), done);
        QCOMPARE(editor.refreshKey.value().refreshKey != key, done);
    }

    // While the market has not answered, the button says the upload is on its way and a second
    // press uploads nothing.
    void uploadOnItsWay() {
        int calls = 0;
        // Keeps the callback instead of calling it, which holds the upload open until the test
        // finishes it below.
        SchemeUploader::Done pending;
        SchemeUploader::install(
            [&](const Scheme&, bool, const QString&, QObject*, SchemeUploader::Done done) {
                ++calls;
                pending = std::move(done);
            });
        Editor editor;
        QVERIFY(editor.waitUntilReady());
        editor.configs.setProps({.accessToken = u"token"_s});
        editor.select(u"Work"_s);
        DButton* button = editor.box->uploadButton();
        QTest::mouseClick(button, Qt::LeftButton);
        m_alert->answer(AlertButton::positive);
        QCOMPARE(calls, 1);
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->accessibleDescription(), u"Uploading the scheme…"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        // A disabled button swallows the click, so the handler is also called directly: it has to
        // refuse a second upload by itself and ask nothing.
        editor.box->_handleUpload();
        QCOMPARE(m_alert->questions.size(), size_t(0));
        QCOMPARE(calls, 1);
        // The late answer ends the upload: the toast comes, the button can be pressed again and
        // its description is empty.
        pending(SchemeUploader::Result::done);
        QCOMPARE(toastTitles(), QStringList{u"Upload success ~"_s});
        QVERIFY(button->isEnabled());
        QCOMPARE(button->accessibleDescription(), QString());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated moc code has to be included
// here, after the class; without it the test would not link.
QTEST_MAIN(TstSchemeInfoBox)
#include "tst_scheme_info_box.moc"
