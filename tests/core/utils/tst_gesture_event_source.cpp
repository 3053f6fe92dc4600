/*
 * Runs SystemBusGestureEvents against a private system bus on which separate peers play the
 * recogniser, an older recogniser and a forger. The bus tests let a peer take a service name,
 * start a listener and wait until the source has found that owner before the owner emits, since an
 * Event from a sender not known as the owner is counted as untrusted. Two spies tell the outcomes
 * apart: one sees the gestures a scheme can name, the other also the owner's touchpad events that
 * no scheme can name.
 */
#include "support/gesture_bus_peers.h"
#include "support/private_system_bus.h"
#include "utils/gesture_event_source.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Gesture)
Q_DECLARE_METATYPE(GestureDirection)

// The desktop's recogniser heard on a private system bus: only its owner's Event counts, and
// only a touchpad gesture a scheme can name comes out as one.
class TestGestureEventSource : public QObject {
    Q_OBJECT

private:
    PrivateSystemBus m_systemBus;
    int m_connections = 0;

    // Peers and listeners draw from one counter (source1, source2, ...), because QtDBus finds
    // connections by name within the process and a repeated name would share one.
    QString nextName() { return u"source"_s + QString::number(++m_connections); }

    std::unique_ptr<BusPeer> peer() {
        return std::make_unique<BusPeer>(m_systemBus.address(), nextName());
    }

    // A source on a connection of its own, with the owners it found.
    struct Listener {
        QString connectionName;
        std::unique_ptr<SystemBusGestureEvents> source;
        std::unique_ptr<QSignalSpy> heard;
        std::unique_ptr<QSignalSpy> raw;

        // The source goes first, while its connection is still registered; the spies, destroyed
        // after this body, by then have nothing left to watch.
        ~Listener() {
            source.reset();
            QDBusConnection::disconnectFromBus(connectionName);
        }
    };

    std::unique_ptr<Listener> listen() {
        auto listener = std::make_unique<Listener>();
        listener->connectionName = nextName();
        listener->source = std::make_unique<SystemBusGestureEvents>(
            QDBusConnection::connectToBus(m_systemBus.address(), listener->connectionName));
        // Both spies are attached before the caller runs start(), so no signal can slip past them.
        listener->heard =
            std::make_unique<QSignalSpy>(listener->source.get(), &GestureEventSource::gesture);
        listener->raw = std::make_unique<QSignalSpy>(listener->source.get(),
                                                     &GestureEventSource::gestureFinished);
        return listener;
    }

    // Index 0 stands for deepinService and 1 for olderService, as
    // ownersGesturesAreHeardOnEitherName() checks.
    static QString ownerOf(const Listener& listener, std::size_t index) {
        return listener.source->recognisers().at(index).owner;
    }

    // Joins gesture, direction and fingers, the order of the signal's arguments, to a text such as
    // "swipe up 3".
    static QString heardAt(const QSignalSpy& spy, qsizetype index) {
        const QList<QVariant>& arguments = spy.at(index);
        return EnumNames::of(arguments.at(0).value<Gesture>()) + u' ' +
               EnumNames::of(arguments.at(1).value<GestureDirection>()) + u' ' +
               QString::number(arguments.at(2).toInt());
    }

private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<Gesture>();
        qRegisterMetaType<GestureDirection>();
        QVERIFY(m_systemBus.start());
    }

    void ownersGesturesAreHeardOnEitherName() {
        auto deepin = peer();
        QVERIFY(deepin->own(GestureEvents::deepinService));
        auto older = peer();
        QVERIFY(older->own(GestureEvents::olderService));
        auto listener = listen();
        QVERIFY(listener->source->start());
        QTRY_COMPARE(ownerOf(*listener, 0), deepin->uniqueName());
        QTRY_COMPARE(ownerOf(*listener, 1), older->uniqueName());

        deepin->emitEvent({u"swipe"_s, u"up"_s, 3});
        older->emitEvent({u"pinch"_s, u"in"_s, 4}, GestureEvents::olderPath);
        QTRY_COMPARE(listener->heard->size(), 2);
        // The two peers send on separate connections, so nothing fixes which gesture comes first;
        // sorting makes the comparison independent of it.
        QStringList heard{heardAt(*listener->heard, 0), heardAt(*listener->heard, 1)};
        heard.sort();
        QCOMPARE(heard, (QStringList{u"pinch in 4"_s, u"swipe up 3"_s}));
        QCOMPARE(listener->source->untrustedCount(), 0);
    }

    void forgedSenderIsIgnored() {
        auto recogniser = peer();
        QVERIFY(recogniser->own(GestureEvents::deepinService));
        auto listener = listen();
        QVERIFY(listener->source->start());
        QTRY_COMPARE(ownerOf(*listener, 0), recogniser->uniqueName());

        auto forger = peer();
        forger->emitEvent({u"swipe"_s, u"up"_s, 3});
        // Waiting for the count proves that the forged Event has arrived; without it, the empty
        // spies below could merely mean that it was still on its way.
        QTRY_COMPARE(listener->source->untrustedCount(), 1);
        QCOMPARE(listener->heard->size(), 0);
        QCOMPARE(listener->raw->size(), 0);

        // Once the recogniser has gone, its name is nobody's: what it sent later is not heard.
        recogniser->leave();
        QTRY_COMPARE(ownerOf(*listener, 0), QString());
        forger->emitEvent({u"swipe"_s, u"down"_s, 3});
        QTRY_COMPARE(listener->source->untrustedCount(), 2);
        // A new owner is trusted from its first signal on.
        QVERIFY(forger->own(GestureEvents::deepinService));
        QTRY_COMPARE(ownerOf(*listener, 0), forger->uniqueName());
        forger->emitEvent({u"tap"_s, u"none"_s, 4});
        QTRY_COMPARE(listener->heard->size(), 1);
        QCOMPARE(heardAt(*listener->heard, 0), u"tap none 4"_s);
    }

    void outOfSchemeEventsAreLeftOut_data() {
        QTest::addColumn<QVariantList>("arguments");
        // "raw" says whether gestureFinished is still emitted: true for events with the right
        // argument types whose gesture or direction no scheme can hold, false for touchscreen
        // events and wrong argument lists.
        QTest::addColumn<bool>("raw");
        QTest::newRow("touchscreen swipe")
            << QVariantList{u"touch right"_s, u"right"_s, 3} << false;
        QTest::newRow("touchscreen tap") << QVariantList{u"touch single"_s, u"none"_s, 1} << false;
        QTest::newRow("fingers as text") << QVariantList{u"swipe"_s, u"up"_s, u"3"_s} << false;
        QTest::newRow("arguments swapped") << QVariantList{3, u"up"_s, u"swipe"_s} << false;
        QTest::newRow("too few") << QVariantList{u"swipe"_s, u"up"_s} << false;
        QTest::newRow("unknown gesture") << QVariantList{u"hold"_s, u"none"_s, 3} << true;
        QTest::newRow("direction a swipe cannot have")
            << QVariantList{u"swipe"_s, u"in"_s, 3} << true;
    }

    void outOfSchemeEventsAreLeftOut() {
        QFETCH(QVariantList, arguments);
        QFETCH(bool, raw);
        auto recogniser = peer();
        QVERIFY(recogniser->own(GestureEvents::deepinService));
        auto listener = listen();
        QVERIFY(listener->source->start());
        QTRY_COMPARE(ownerOf(*listener, 0), recogniser->uniqueName());

        recogniser->emitRaw(arguments);
        // One connection's signals arrive in order: the last one shows the first was handled.
        recogniser->emitEvent({u"swipe"_s, u"left"_s, 5});
        QTRY_COMPARE(listener->heard->size(), 1);
        QCOMPARE(heardAt(*listener->heard, 0), u"swipe left 5"_s);
        // The closing swipe counts once in both spies, so raw holds 2 when the odd event was
        // passed on and 1 when it was not.
        QCOMPARE(listener->raw->size(), raw ? 2 : 1);
    }

    void withoutBusNothingStarts() {
        // A QDBusConnection made from a name nobody registered is not connected, so start() has to
        // report false.
        SystemBusGestureEvents source(QDBusConnection(u"no such connection"_s));
        QVERIFY(!source.start());
    }
};

// The guiless main runs a QCoreApplication, enough for the event loop that D-Bus signals need,
// without asking for a display.
QTEST_GUILESS_MAIN(TestGestureEventSource)
#include "tst_gesture_event_source.moc"
