/*
 * Checks a table of interface texts that is read in two ways: by listing the keys of a locale, and
 * by looking up one key in one locale, which gives an optional text. Two tests walk the whole
 * table and compare or probe what the listing returns. The others are table driven: QtTest runs a
 * slot ending in _data first, then calls the slot of the same name once per row, where QFETCH
 * reads the columns by name. The tests share no state, and the expected texts are spelled out
 * here, so an edit to a listed text has to be made here as well.
 */
#include "constants.h"
#include "generated/text_table.h"
#include "models/command_marks.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TstTextTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bothLocalesHaveTheSameLeaves();
    void noTextIsEmpty();
    void exactTexts_data();
    void exactTexts();
    void keysBuiltAtRunTimeExist_data();
    void keysBuiltAtRunTimeExist();
    void unknownKeysAndLocalesHaveNoText_data();
    void unknownKeysAndLocalesHaveNoText();
};

// The two lists are compared element by element, so the keys must also come out in the same order
// for both locales.
void TstTextTable::bothLocalesHaveTheSameLeaves() {
    const QStringList chinese = TextTable::keys(u"zh_CN"_s);
    const QStringList english = TextTable::keys(u"en"_s);
    // A fixed count catches two lists that are equally empty or cut short, which the comparison
    // below would accept. Adding or removing a leaf changes this number.
    QCOMPARE(chinese.size(), 493);
    QCOMPARE(english, chinese);
}

void TstTextTable::noTextIsEmpty() {
    for (const SupportedLocale locale : Constants::supportedLocales()) {
        const QString name = Constants::localeName(locale);
        for (const QString& key : TextTable::keys(name)) {
            // A key that is listed but cannot be looked up becomes an empty string through
            // value_or, so it fails here just like an empty text. The message names the locale and
            // key, for example "en app_name".
            QVERIFY2(!TextTable::lookup(name, key).value_or(QString()).isEmpty(),
                     qPrintable(name + u' ' + key));
        }
    }
}

// Each row streams its values in the order of the columns: key, English, Chinese. The rows pick
// texts with something easily lost on the way into a table, such as line feeds, braces, full-width
// punctuation or odd spelling.
void TstTextTable::exactTexts_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");

    QTest::newRow("top-level leaf") << u"app_name"_s << u"Swipeloom"_s << u"Swipeloom"_s;
    QTest::newRow("three levels") << u"info.apply_scheme.success"_s << u"Apply success"_s
                                  << u"设置成功"_s;
    // Callers have to use this spelling. The row "corrected spelling" further down checks that the
    // other one finds nothing.
    QTest::newRow("misspelt key kept")
        << u"info.code_copied.titte"_s << u"Code has been copied!"_s << u"代码已复制！"_s;
    QTest::newRow("line break")
        << u"info.upload_and_share.description"_s
        << u"If you select [Share], other users can see this scheme and download it;\nIf you "
           u"select [Cancel], you can still find this scheme in the [My Upload] list and share."_s
        << u"如果选择[分享]，其他用户可以看到本方案并下载使用；\n如果选择[放弃]，您仍可以稍后在["
           u"我的上传]列表中找到本方案进行操作。"_s;
    // The lookup returns placeholders in braces as they are; filling them in is left to the
    // caller.
    QTest::newRow("version placeholder")
        << u"info.new_version.title"_s << u"Update found(v{version})"_s
        << u"发现新版本(v{version})"_s;
    QTest::newRow("yes/no placeholders")
        << u"info.new_version.description_for_startup"_s
        << u"Click [{yes}] to view, click [{no}] ignore this update"_s
        << u"点击[{yes}]查看，点击[{no}]忽略本次更新"_s;
    // The English text opens a parenthesis that it never closes, while the Chinese one closes its
    // own, so nothing may balance or trim them.
    QTest::newRow("unbalanced parenthesis")
        << u"local_manager.default_scheme.description"_s
        << u"System default gesture scheme, cannot be modified. (Secretly telling you that there "
           u"is no actual content in this scheme, just when applying the scheme, it is achieved "
           u"by deleting a custom configuration scheme."_s
        << u"系统默认的手势方案，不可修改。（偷偷告诉你，这个这个方案里没有任何实际内容，应用该方"
           u"案时不过是通过删除自定义配置方案的方式来实现恢复系统默认方案～）"_s;
    QTest::newRow("default scheme label") << u"local_manager.default_scheme.label"_s
                                          << u"System default scheme"_s << u"系统默认方案"_s;
    QTest::newRow("direction none") << u"gesture_editor.directions.none"_s << u"/"_s << u"/"_s;
    QTest::newRow("pinch in") << u"gesture_editor.directions.in"_s << u"pinch-in"_s
                              << u"向内捏合"_s;
    QTest::newRow("built-in with digits") << u"built_in_commands.Handle4Or5FingersSwipeUp"_s
                                          << u"4/5FingersSwipeUp"_s << u"4/5指向上划"_s;
    QTest::newRow("ellipsis") << u"info.upload.name_occupied"_s << u"Name occupied……"_s
                              << u"名称被占用……"_s;
    QTest::newRow("tilde") << u"info.apply_scheme.description"_s
                           << u"The gesture scheme will take effect after logout, pay attention "
                              u"to the save work data~"_s
                           << u"手势方案需注销后才能生效，注销前注意保存工作进度~"_s;
    QTest::newRow("wide tilde") << u"info.server_error.description"_s
                                << u"Please try again later ~"_s << u"请稍后再试～"_s;
    QTest::newRow("cancel") << u"str.cancel"_s << u"Cancel"_s << u"放弃"_s;
    QTest::newRow("logout operation") << u"operation.logout"_s << u"sign out"_s << u"退出登录"_s;
    QTest::newRow("misspelt text kept")
        << u"me.login.email_error_hint"_s << u"Please enter your vaild email"_s
        << u"请输入正确的邮箱"_s;
    QTest::newRow("last markdown key") << u"md_editor.h5"_s << u"Heading 5"_s << u"五级标题"_s;
}

void TstTextTable::exactTexts() {
    QFETCH(QString, key);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    // Wrapping the expected text in an optional makes a missing key differ from a key whose text
    // is empty.
    QCOMPARE(TextTable::lookup(u"en"_s, key), std::optional<QString>(english));
    QCOMPARE(TextTable::lookup(u"zh_CN"_s, key), std::optional<QString>(chinese));
}

// These keys are joined from a prefix and a name, so a search for the full key need not find where
// it is used. Most names are listed by hand and must follow the code that builds them; the command
// marks come from CommandMarks::all(), so a new mark without texts fails here.
void TstTextTable::keysBuiltAtRunTimeExist_data() {
    QTest::addColumn<QString>("key");
    const auto addAll = [](const QString& prefix, const QStringList& names) {
        for (const QString& name : names) {
            const QString key = prefix + u'.' + name;
            // The full key doubles as the row name, which tells at once which key is missing.
            // QtTest copies the name, so the temporary string may go away after this statement.
            QTest::newRow(qPrintable(key)) << key;
        }
    };
    addAll(u"gesture_editor.gestures"_s, {u"tap"_s, u"swipe"_s, u"pinch"_s});
    addAll(u"gesture_editor.directions"_s,
           {u"up"_s, u"down"_s, u"left"_s, u"right"_s, u"in"_s, u"out"_s, u"none"_s});
    addAll(u"gesture_editor.types"_s, {u"built_in"_s, u"commandline"_s, u"shortcut"_s});
    addAll(u"built_in_commands"_s,
           {u"ShowWorkspace"_s, u"Handle4Or5FingersSwipeUp"_s, u"Handle4Or5FingersSwipeDown"_s,
            u"ToggleMaximize"_s, u"Minimize"_s, u"ShowWindow"_s, u"ShowAllWindow"_s,
            u"SwitchApplication"_s, u"ReverseSwitchApplication"_s, u"SwitchWorkspace"_s,
            u"ReverseSwitchWorkspace"_s, u"SplitWindowLeft"_s, u"SplitWindowRight"_s,
            u"MoveWindow"_s});
    addAll(u"market.sort_types"_s, {u"recommend"_s, u"updated"_s, u"likes"_s, u"downloads"_s});
    addAll(u"me.scheme_types"_s, {u"uploaded"_s, u"downloaded"_s, u"liked"_s});
    addAll(u"waiting.empty"_s, {u"uploaded"_s, u"downloaded"_s, u"liked"_s});
    addAll(u"community.report.reasons"_s,
           {u"harmful"_s, u"misleading"_s, u"offensive"_s, u"spam"_s, u"other"_s});
    for (CommandMark mark : CommandMarks::all()) {
        // Each mark adds two keys: the prefix already ends in the mark's name, and addAll puts a
        // dot and then short or accessible after it.
        addAll(u"command_marks."_s + CommandMarks::nameOf(mark), {u"short"_s, u"accessible"_s});
    }
}

// Only presence is asked for here; noTextIsEmpty covers texts that exist but are blank.
void TstTextTable::keysBuiltAtRunTimeExist() {
    QFETCH(QString, key);
    QVERIFY(TextTable::lookup(u"zh_CN"_s, key).has_value());
    QVERIFY(TextTable::lookup(u"en"_s, key).has_value());
}

void TstTextTable::unknownKeysAndLocalesHaveNoText_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("key");
    // This key is the parent of info.apply_scheme.success, so a lookup must match a whole key and
    // not just its beginning.
    QTest::newRow("inner node is not a text") << u"en"_s << u"info.apply_scheme"_s;
    QTest::newRow("keys are case-sensitive") << u"en"_s << u"App_Name"_s;
    QTest::newRow("corrected spelling") << u"zh_CN"_s << u"info.code_copied.title"_s;
    QTest::newRow("empty key") << u"zh_CN"_s << QString();
    QTest::newRow("unsupported locale") << u"de"_s << u"app_name"_s;
    // The locale name has to match in full: zh_CN has texts, but its language part alone does not
    // fall back to them.
    QTest::newRow("locale needs country") << u"zh"_s << u"app_name"_s;
}

void TstTextTable::unknownKeysAndLocalesHaveNoText() {
    QFETCH(QString, locale);
    QFETCH(QString, key);
    QCOMPARE(TextTable::lookup(locale, key), std::nullopt);
}

// The tests run under a QCoreApplication and need no display. The moc file must be included after
// the class, because a Q_OBJECT class defined in a source file has its meta-object code there.
QTEST_GUILESS_MAIN(TstTextTable)
#include "tst_text_table.moc"
