#include "models/configs.h"
#include "models/content_layout.h"
#include "utils/helper.h"
#include "utils/secret_store.h"

#include "support/keyring.h"
#include "support/test_environment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;

using OptionalText = std::optional<QString>;

// Start-up does not wait for the token's read from the secret store: holders made while it is
// under way must take the token when it arrives, and must not lose it meanwhile.
class TestLateToken : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!Keyring::serviceRunning()) {
            QSKIP("needs a running Secret Service: run under dbus-run-session -- "
                  "scripts/test-session.sh");
        }
        m_env = std::make_unique<TestEnvironment>();
        H::instance().openPreferenceStore();
        // Stored by an earlier session: another store instance writes it, so that the
        // application's own store has not read it yet.
        m_token = u"token-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_writer.write(PreferenceKeys::userAccessToken, m_token);
        QTRY_COMPARE(m_writer.pendingOperations(), 0);
        QCOMPARE(Keyring::lookup(PreferenceKeys::userAccessToken), OptionalText(m_token));
    }

    void cleanupTestCase() {
        if (m_env) {
            m_writer.remove(PreferenceKeys::userAccessToken);
            QTRY_COMPARE(m_writer.pendingOperations(), 0);
        }
    }

    void holdersTakeTheTokenWhenItsReadEnds() {
        SecretStore& secrets = H::instance().secretStore();
        bool opened = false;
        H::instance().initSharedPreference([&opened] { opened = true; });

        // The window makes its holders first and starts the read after its first frame.
        ConfigsProvider configs;
        QSignalSpy configsChanged(&configs, &ConfigsProvider::changed);
        ContentLayoutProvider untouched;
        ContentLayoutProvider chosen;
        QVERIFY(!secrets.isLoading(PreferenceKeys::userAccessToken));
        H::instance().loadAccessToken();
        QVERIFY(secrets.isLoading(PreferenceKeys::userAccessToken));
        // The user picks the market side before the token is known: that choice stays.
        chosen.setProps({.currentIsMarket = true});
        QVERIFY(!configs.value().accessToken);
        QCOMPARE(untouched.value().currentIsMarket, std::optional<bool>(true));

        QTRY_COMPARE(configs.value().accessToken, OptionalText(m_token));
        QCOMPARE(configsChanged.count(), 1);
        QCOMPARE(untouched.value().currentIsMarket, std::optional<bool>(false));
        QCOMPARE(chosen.value().currentIsMarket, std::optional<bool>(true));
        QTRY_VERIFY(opened);

        // Nothing was deleted or rewritten while the read was under way.
        QTRY_COMPARE(secrets.pendingOperations(), 0);
        QCOMPARE(Keyring::lookup(PreferenceKeys::userAccessToken), OptionalText(m_token));

        // Holders made after the read take the token at once.
        ConfigsProvider later;
        QCOMPARE(later.value().accessToken, OptionalText(m_token));
        QCOMPARE(ContentLayoutProvider().value().currentIsMarket, std::optional<bool>(false));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    SecretStore m_writer;
    QString m_token;
};

QTEST_GUILESS_MAIN(TestLateToken)
#include "tst_late_token.moc"
