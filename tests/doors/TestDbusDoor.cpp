// The D-Bus door on a private session bus (dbus-run-session), each caller a
// connection of its own: what a caller may ask and is refused with a D-Bus
// error, that every request ends with exactly one outcome sent to its caller
// alone, and that the door follows the pad and the work in its properties.

#include "BusCaller.h"
#include "BusNames.h"
#include "DbusDoor.h"
#include "DbusDoorSettings.h"
#include "DebugCapture.h"
#include "HostContract.h"
#include "HostMessage.h"
#include "InterfaceDescription.h"
#include "RequestService.h"
#include "WindowMessageDoor.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using namespace contract;
using namespace requests;

namespace {

const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

// Wraps a value as a D-Bus variant. Set needs this for its last argument, of type v. Inside an
// options map, whose values are sent as variants anyway, it makes a variant within a variant.
QVariant boxed(const QVariant& value)
{
    return QVariant::fromValue(QDBusVariant(value));
}

} // namespace

// Each test, and each row of a table, gets a fresh request service and an open door from init().
// The tests play both ends: a BusCaller or a bare connection asks over the bus, while the report
// calls on m_service stand for the pad's side. The door lives in this thread, so it reads and
// reacts when the thread's events are served. That is why the tests wait with QTRY macros, qWait()
// or waitForSignals() before they look at what came of a call.
class TestDbusDoor : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before everything else. If it fails, Qt Test runs none of the tests, so nothing
    // touches a bus that belongs to a real session.
    void initTestCase();
    void init();
    void cleanup();

    void settingsSwitchTheDoor_data();
    void settingsSwitchTheDoor();
    void switchedOffOrWithoutBusTheNameStaysFree();
    void nameTakenIsOneLogLine();
    void badCallsAreAnsweredWithErrors_data();
    void badCallsAreAnsweredWithErrors();
    void requestsAreAskedAsTheOptionsSay_data();
    void requestsAreAskedAsTheOptionsSay();
    void resultGoesToTheCallerAlone();
    void exactlyOneOutcome_data();
    void exactlyOneOutcome();
    void livePenArrivesInBatchesBeforeTheConfirmation();
    void cancelIsTheCallersOwn();
    void aCallerThatLeavesCallsOffItsRequest_data();
    void aCallerThatLeavesCallsOffItsRequest();
    void aCallerGoneBeforeItsCallIsReadIsCalledOff();
    void propertiesFollowThePadAndTheWork();
    void introspectionIsTheFile();

private:
    // Declared before m_door, which is given a plain pointer to it: members are destroyed in
    // reverse order, so the service outlives the door.
    std::unique_ptr<RequestService> m_service;
    std::unique_ptr<dbus::DbusDoor> m_door;
    // Log lines of the door made by init(). Tests that open doors of their own collect those lines
    // in a local list.
    QStringList m_log;
};

namespace {

// Asks the bus until the name is gone, serving none of this thread's events
// meanwhile: the door, which lives here, reads nothing until then.
bool goneWithoutServing(const QString& name)
{
    const QString connection = QStringLiteral("probe");
    // A connection of its own, used for nothing but this question and closed again at the end.
    QDBusConnection probe = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
    QElapsedTimer clock;
    clock.start();
    bool gone = false;
    // Gives up after five seconds and returns false, so a name that stays on the bus fails the
    // test instead of hanging it.
    while (!gone && clock.elapsed() < 5000) {
        QDBusMessage ask = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        ask << name;
        // QDBus::Block waits without running an event loop. BlockWithGui would serve events
        // meanwhile, and the door could then read the waiting call too early.
        const QDBusMessage answer = probe.call(ask, QDBus::Block);
        // The reply type is checked first because an error has no boolean to offer: an invalid
        // QVariant turns to false, and a failed question would read as "gone".
        gone = answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().value(0).toBool();
        if (!gone)
            QThread::msleep(10);
    }
    // Qt keeps a named connection until it is removed by name; a second connectToBus() with the
    // same name would return the old one.
    QDBusConnection::disconnectFromBus(connection);
    return gone;
}

} // namespace

// A bus with other well-known names is somebody's session: the door's name
// there may be a running padagent's.
void TestDbusDoor::initTestCase()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "no session bus: run the test through dbus-run-session");
    // Unique names, which begin with a colon, belong to mere connections such as this test's own.
    // Besides them just the bus itself may be present.
    const QStringList names = bus.interface()->registeredServiceNames().value();
    for (const QString& name : names)
        QVERIFY2(name.startsWith(QLatin1Char(':')) || name == QLatin1String("org.freedesktop.DBus"),
                 qPrintable(name + " is on this bus: run the test through dbus-run-session"));
}

void TestDbusDoor::init()
{
    m_service = std::make_unique<RequestService>();
    // The property test relies on this starting value: its first step sets false and expects
    // exactly one change to be announced.
    m_service->setPadConnected(true);
    m_door = std::make_unique<dbus::DbusDoor>(m_service.get(), dbus::DbusDoorSettings{});
    m_log.clear();
    // Connected before open(), so that lines logged while opening are kept too.
    connect(m_door.get(), &dbus::DbusDoor::logLine, this, [this](const QString& line) { m_log << line; });
    QVERIFY(m_door->open());
}

void TestDbusDoor::cleanup()
{
    // The door goes first because it works with a pointer to the service.
    m_door.reset();
    m_service.reset();
}

void TestDbusDoor::settingsSwitchTheDoor_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("problem");

    QTest::newRow("not set") << QVariant() << true << "";
    QTest::newRow("false") << QVariant("false") << false << "";
    // Neither the leading space nor the capital letter may matter.
    QTest::newRow("Off, as people write it") << QVariant(" Off") << false << "";
    QTest::newRow("0") << QVariant("0") << false << "";
    QTest::newRow("true") << QVariant("true") << true << "";
    // A typo must not close the door without a word.
    QTest::newRow("neither") << QVariant("flase") << true << "enabled=\"flase\" is neither true nor false";
}

void TestDbusDoor::settingsSwitchTheDoor()
{
    QFETCH(QVariant, value);
    QFETCH(bool, enabled);
    QFETCH(QString, problem);
    const dbus::DbusDoorSettings settings = dbus::dbusDoorSettingsFrom(value);
    QCOMPARE(settings.enabled, enabled);
    // One bad value is reported as one problem, and a good or missing value as none.
    QCOMPARE(settings.problems.size(), problem.isEmpty() ? 0 : 1);
    if (!problem.isEmpty())
        QVERIFY2(settings.problems.first().contains(problem), qPrintable(settings.problems.first()));
}

// Both only on the debug channel: neither is a fault worth the console's log.
void TestDbusDoor::switchedOffOrWithoutBusTheNameStaysFree()
{
    // The door from init() holds the bus name. Unless it is closed first, the last check, that
    // nobody owns the name, could not succeed.
    m_door.reset();
    DebugCapture debug;
    dbus::DbusDoorSettings off;
    off.enabled = false;
    dbus::DbusDoor switchedOff(m_service.get(), off);
    // No connection named "none" was ever made, so this handle is a disconnected one and stands
    // for a machine without a session bus.
    dbus::DbusDoor withoutBus(m_service.get(), dbus::DbusDoorSettings{}, QDBusConnection(QStringLiteral("none")));
    QStringList lines;
    for (dbus::DbusDoor* door : {&switchedOff, &withoutBus})
        connect(door, &dbus::DbusDoor::logLine, this, [&lines](const QString& line) { lines << line; });
    QVERIFY(!switchedOff.open());
    QVERIFY(!withoutBus.open());
    QCOMPARE(lines, QStringList());
    // Each closed door gives its own reason, and gives it once.
    QCOMPARE(debug.startingWith(QStringLiteral("D-Bus door closed: switched off")).size(), 1);
    QCOMPARE(debug.startingWith(QStringLiteral("D-Bus door closed: no session bus")).size(), 1);
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(bus::kName).value());
}

void TestDbusDoor::nameTakenIsOneLogLine()
{
    // Frees the name for the squatter, which could not register it while the fixture's door holds
    // it.
    m_door.reset();
    BusCaller squatter(QStringLiteral("squatter"));
    QVERIFY(squatter.connection().registerService(bus::kName));
    dbus::DbusDoor door(m_service.get(), dbus::DbusDoorSettings{});
    QStringList lines;
    connect(&door, &dbus::DbusDoor::logLine, this, [&lines](const QString& line) { lines << line; });
    QVERIFY(!door.open());
    QCOMPARE(lines.size(), 1);
    // The squatter is a second connection of this same process, so the process the door has to
    // name is the test itself.
    QVERIFY2(lines.first().contains(QStringLiteral("org.padagent.SigningPad1 is taken on the session bus by process %1")
                                        .arg(QCoreApplication::applicationPid())),
             qPrintable(lines.first()));
    // The failed open() must leave the name with its first owner.
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(bus::kName).value(), squatter.uniqueName());
    // Leaving the bus frees the name only when the bus gets round to it; the
    // next test's door must find it free.
    QVERIFY(squatter.connection().unregisterService(bus::kName));
}

void TestDbusDoor::badCallsAreAnsweredWithErrors_data()
{
    QTest::addColumn<QString>("path"); // "running": the running request's
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");

    // The word "running" in a row is a placeholder. The path of the running request is known once
    // the test has made it, and the test then puts it in, both as the object called and as an
    // argument.
    const QString pad = bus::kPath, iface = bus::kInterface, props = bus::kProperties;
    // The error shows the signature expected and the one received: a map of options is a{sv}, a
    // lone string is s, no argument at all is ().
    QTest::newRow("Sign with a string") << pad << iface << "Sign" << QVariantList{"live"} << kInvalidArgs
                                        << "Sign takes (a{sv}), not (s)";
    QTest::newRow("Sign without options")
        << pad << iface << "Sign" << QVariantList{} << kInvalidArgs << "Sign takes (a{sv}), not ()";
    QTest::newRow("an unknown option") << pad << iface << "Sign" << QVariantList{QVariantMap{{"colour", true}}}
                                       << kInvalidArgs << "unknown option \"colour\"";
    QTest::newRow("an option of another type") << pad << iface << "Sign" << QVariantList{QVariantMap{{"live", "yes"}}}
                                               << kInvalidArgs << "option \"live\" must be a boolean (b)";
    // The map already sends each value as a variant. A boxed true therefore arrives as a variant
    // holding a variant, not a boolean, and is refused instead of being unwrapped silently.
    QTest::newRow("a boolean in a variant in the variant")
        << pad << iface << "Sign" << QVariantList{QVariantMap{{"ink", boxed(true)}}} << kInvalidArgs
        << "option \"ink\" must be a boolean (b)";
    QTest::newRow("a signature's option for a fingerprint")
        << pad << iface << "Fingerprint" << QVariantList{QVariantMap{{"live", true}}} << kInvalidArgs
        << "unknown option \"live\"";
    // The text would make a valid object path, but a string is sent as type s, and Cancel takes
    // type o.
    QTest::newRow("Cancel with a string")
        << pad << iface << "Cancel" << QVariantList{"/org/padagent/SigningPad1/request/1"} << kInvalidArgs
        << "Cancel takes (o), not (s)";
    QTest::newRow("Cancel of a request never made")
        << pad << iface << "Cancel"
        << QVariantList{QVariant::fromValue(QDBusObjectPath("/org/padagent/SigningPad1/request/99"))}
        << "org.padagent.SigningPad1.Error.NoSuchRequest"
        << "no running request of this caller";
    // Same error and text as for a request never made, so a caller does not learn from it that
    // somebody else's request is running.
    QTest::newRow("Cancel of another caller's request")
        << pad << iface << "Cancel" << QVariantList{"running"} << "org.padagent.SigningPad1.Error.NoSuchRequest"
        << "no running request of this caller";
    QTest::newRow("an unknown method") << pad << iface << "Erase" << QVariantList{}
                                       << "org.freedesktop.DBus.Error.UnknownMethod"
                                       << "no method Erase";
    QTest::newRow("an unknown interface")
        << pad << "org.padagent.SigningPad2"
        << "Sign" << QVariantList{QVariantMap{}} << "org.freedesktop.DBus.Error.UnknownInterface"
        << "no interface";
    // Set takes two strings and a variant, hence the boxed value. The door names the property it
    // refuses to change.
    QTest::newRow("a property set") << pad << props << "Set" << QVariantList{iface, "Busy", boxed(false)}
                                    << "org.freedesktop.DBus.Error.PropertyReadOnly"
                                    << "Busy is read-only";
    QTest::newRow("an unknown property") << pad << props << "Get" << QVariantList{iface, "Colour"}
                                         << "org.freedesktop.DBus.Error.UnknownProperty"
                                         << "no property Colour";
    // The request interface exists, but not on the pad's object and not with properties, so Get is
    // refused because of the interface and not the property.
    QTest::newRow("a property of another interface")
        << pad << props << "Get" << QVariantList{"org.padagent.SigningPad1.Request", "Busy"}
        << "org.freedesktop.DBus.Error.UnknownInterface"
        << "no properties of";
    // Requests are cancelled through the pad's object with the path as argument; the request's own
    // object sends signals and takes no method of its own.
    QTest::newRow("a method of the request") << "running" << bus::kRequestInterface << "Cancel" << QVariantList{}
                                             << "org.freedesktop.DBus.Error.UnknownMethod"
                                             << "a request has no methods";
    QTest::newRow("a request that never was")
        << "/org/padagent/SigningPad1/request/99"
        << "org.freedesktop.DBus.Introspectable"
        << "Introspect" << QVariantList{} << "org.freedesktop.DBus.Error.UnknownObject"
        << "it has ended, or never was";
}

// Each answered with its error while another caller's request runs, which
// none of them disturbs.
void TestDbusDoor::badCallsAreAnsweredWithErrors()
{
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, member);
    QFETCH(QVariantList, arguments);
    QFETCH(QString, error);
    QFETCH(QString, text);

    BusCaller asking(QStringLiteral("asking")), bad(QStringLiteral("bad"));
    const QString running = asking.sign();
    QVERIFY(!running.isEmpty());
    // A copy taken before the bad call. Its id is compared afterwards to show that the same
    // request is still the current one.
    const Ticket ticket = m_service->current();
    if (path == QLatin1String("running"))
        path = running;
    // Turns the placeholder into a real object path. A plain string would be refused for its type
    // before the door looked at whose request it is.
    for (QVariant& argument : arguments) {
        if (argument == QVariant(QStringLiteral("running")))
            argument = QVariant::fromValue(QDBusObjectPath(running));
    }
    const QDBusMessage answer = bad.call(path, interface, member, arguments);
    QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(answer.errorName(), error);
    QVERIFY2(answer.errorMessage().contains(text), qPrintable(answer.errorMessage()));
    QCOMPARE(m_service->current().id, ticket.id);
    // Silence cannot be waited for, so events are served for a moment to let a stray signal arrive
    // before the lists are checked.
    QTest::qWait(50);
    QCOMPARE(asking.received.size(), 0);
    QCOMPARE(bad.received.size(), 0);
}

void TestDbusDoor::requestsAreAskedAsTheOptionsSay_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantMap>("options");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("ink");

    QTest::newRow("a signature") << "Sign" << QVariantMap{} << int(SignFirst) << false << false;
    QTest::newRow("again") << "Sign" << QVariantMap{{"again", true}} << int(SignSecond) << false << false;
    // An option given as false must act like one left out, so its mere presence may not be what
    // counts.
    QTest::newRow("again false") << "Sign" << QVariantMap{{"again", false}} << int(SignFirst) << false << false;
    QTest::newRow("live") << "Sign" << QVariantMap{{"live", true}} << int(SignFirst) << true << false;
    QTest::newRow("ink and again") << "Sign" << QVariantMap{{"ink", true}, {"again", true}} << int(SignSecond) << false
                                   << true;
    QTest::newRow("a fingerprint") << "Fingerprint" << QVariantMap{} << int(Fingerprint) << false << false;
}

// The bytes come back to the door: nothing is written for a caller on the bus.
void TestDbusDoor::requestsAreAskedAsTheOptionsSay()
{
    QFETCH(QString, method);
    QFETCH(QVariantMap, options);
    QFETCH(int, kind);
    QFETCH(bool, live);
    QFETCH(bool, ink);

    BusCaller caller(QStringLiteral("caller"));
    // The braces make a list with one argument, the map. The call then has the signature a{sv}
    // even if the map is empty.
    const QDBusMessage reply = caller.callPad(method, {options});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const Ticket ticket = m_service->current();
    // The object path ends in the ticket's id, which ties what the caller holds to what the
    // service is working on.
    QCOMPARE(qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path(),
             QStringLiteral("/org/padagent/SigningPad1/request/%1").arg(ticket.id));
    QCOMPARE(ticket.kind, kind);
    QCOMPARE(ticket.live, live);
    QCOMPARE(ticket.ink, ink);
    QVERIFY(ticket.target.handBack);
}

// Another program on the bus, listening for every request signal, hears
// nothing of this caller's request: not its pen, not its picture.
void TestDbusDoor::resultGoesToTheCallerAlone()
{
    // The second caller does nothing but listen; both have to be on the bus before the request
    // starts, or its silence would prove nothing.
    BusCaller caller(QStringLiteral("caller")), other(QStringLiteral("other"));
    const QString request = caller.sign({{"live", true}, {"ink", true}});
    QVERIFY(!request.isEmpty());
    m_service->reportPen(1, 2, 3);
    // Eight bytes of PNG signature and ten of text make the 18. The first byte, 0x89, is not valid
    // UTF-8 on its own, so the picture survives just as a byte array, not as a string.
    const QByteArray png("\x89PNG\r\n\x1a\nnot really", 18);
    m_service->reportSignature(Result{QString(), png, QStringLiteral("<ink/>")});
    QVERIFY(caller.waitForSignals(2));
    // The pen point was reported first and has to arrive first, although the result follows it in
    // the same turn.
    QCOMPARE(caller.signalNames(request), (QStringList{"Pen", "Result"}));
    const QDBusMessage result = caller.lastSignal(QStringLiteral("Result"));
    // A string for the kind of result, the picture as an array of bytes, and the ink as a string.
    QCOMPARE(result.signature(), QStringLiteral("says"));
    QCOMPARE(result.arguments().value(0).toString(), QStringLiteral("signature"));
    QCOMPARE(result.arguments().value(1).toByteArray(), png);
    QCOMPARE(result.arguments().value(2).toString(), QStringLiteral("<ink/>"));
    QTest::qWait(100);
    QCOMPARE(other.received.size(), 0);

    // Once ended, the request's object is gone.
    const QDBusMessage gone =
        caller.call(request, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    QCOMPARE(gone.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
}

void TestDbusDoor::exactlyOneOutcome_data()
{
    // The value of "ending" selects the branch in the test that ends the request. An empty reason
    // means that the signal's arguments are not compared with one.
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no pad") << "no pad"
                            << "Failed"
                            << "no pad";
    QTest::newRow("link lost") << "link lost"
                               << "Failed"
                               << "link lost";
    // A signature reported without picture bytes counts as a failure; the caller must not get a
    // Result with nothing in it.
    QTest::newRow("an empty picture") << "empty"
                                      << "Failed"
                                      << "image not saved";
    QTest::newRow("a fingerprint") << "fingerprint"
                                   << "Result"
                                   << "";
    QTest::newRow("superseded by a window message") << "window message"
                                                    << "Superseded"
                                                    << "";
    QTest::newRow("names taken by a window message") << "names"
                                                     << "Superseded"
                                                     << "";
    QTest::newRow("superseded by another caller") << "caller"
                                                  << "Superseded"
                                                  << "";
    QTest::newRow("superseded by the same caller") << "same caller"
                                                   << "Superseded"
                                                   << "";
}

void TestDbusDoor::exactlyOneOutcome()
{
    QFETCH(QString, ending);
    QFETCH(QString, outcome);
    QFETCH(QString, reason);

    BusCaller caller(QStringLiteral("caller")), other(QStringLiteral("other"));
    const QString request = ending == QLatin1String("fingerprint") ? caller.fingerprint() : caller.sign();
    QVERIFY(!request.isEmpty());
    // A second door on the same service: a host message that comes through it competes with the
    // bus caller's request for the one pad.
    windowmessage::WindowMessageDoor windowMessages(m_service.get());
    HostMessage hostMessage;
    hostMessage.baseName = QStringLiteral("HOST");
    // In the "names" row the message has kind 7 instead of a signature's kind, and the bus request
    // must give way to it all the same.
    hostMessage.kind = ending == QLatin1String("names") ? 7 : SignFirst;
    if (ending == QLatin1String("window message") || ending == QLatin1String("names"))
        windowMessages.passHostMessage(hostMessage);
    else if (ending == QLatin1String("caller"))
        QVERIFY(!other.sign().isEmpty());
    else if (ending == QLatin1String("same caller"))
        QVERIFY(!caller.sign().isEmpty());
    else if (ending == QLatin1String("empty"))
        m_service->reportSignature(Result{});
    else if (ending == QLatin1String("fingerprint"))
        m_service->reportFingerprint(Result{QString(), QByteArray("fingerprint png")});
    else
        m_service->reportFailure(ending == QLatin1String("no pad") ? Failure::NoPad : Failure::LinkLost);
    // Whatever comes later belongs to nobody of this request.
    m_service->reportFailure(Failure::ImageNotSaved);
    // In the rows where a newer request took over, these late reports meet that one; in the others
    // nothing is running any more. In neither case may the first request get a second signal.
    m_service->reportSignature(Result{QString(), QByteArray("late")});
    QVERIFY(caller.waitForSignals(1));
    QTest::qWait(100);
    // The list is asked for by the path of the first request. In the "same caller" row this keeps
    // out what the same connection hears about its second request.
    QCOMPARE(caller.signalNames(request), QStringList{outcome});
    if (!reason.isEmpty())
        QCOMPARE(caller.lastSignal(outcome).arguments(), QVariantList{reason});
    if (ending == QLatin1String("fingerprint"))
        QCOMPARE(caller.lastSignal(outcome).arguments().value(0).toString(), QStringLiteral("fingerprint"));
}

// The points written during one turn go as one signal, and all of them before
// the confirmation; without "live" nothing of the pen leaves.
void TestDbusDoor::livePenArrivesInBatchesBeforeTheConfirmation()
{
    BusCaller caller(QStringLiteral("caller"));
    const QString request = caller.sign({{"live", true}});
    for (int i = 0; i < 80; ++i)
        m_service->reportPen(i, 2 * i, i % 3);
    // Called in the same turn as the 80 points, before any event is served, so the points still
    // held back have to be sent ahead of the confirmation.
    m_service->reportConfirmed();
    QVERIFY(caller.waitForSignals(2));
    QTest::qWait(50);
    QCOMPARE(caller.signalNames(request), (QStringList{"Pen", "Confirmed"}));
    const QList<QVector<int>> points = BusCaller::penPoints(caller.received.first());
    QCOMPARE(points.size(), 80);
    // Point i was reported as (i, 2i, i % 3), so the sixth one reads 5, 10 and 5 % 3 = 2. With the
    // size of 80 this shows that none was lost or moved in the batch.
    QCOMPARE(points.at(5), (QVector<int>{5, 10, 2}));
    QCOMPARE(caller.received.first().signature(), QStringLiteral("a(iii)"));

    // The first request was confirmed but had no outcome yet, so this new one supersedes it.
    // Confirmed does not end a request.
    const QString quiet = caller.sign();
    m_service->reportPen(1, 1, 1);
    m_service->reportConfirmed();
    // Four in all: Pen, Confirmed and Superseded for the first request, and Confirmed for the
    // second. A pen signal for the quiet request would be a fifth, hence the wait after it.
    QVERIFY(caller.waitForSignals(4));
    QTest::qWait(50);
    QCOMPARE(caller.signalNames(request), (QStringList{"Pen", "Confirmed", "Superseded"}));
    QCOMPARE(caller.signalNames(quiet), QStringList{"Confirmed"});
}

// Another caller cannot call it off; its own caller can, once.
void TestDbusDoor::cancelIsTheCallersOwn()
{
    BusCaller caller(QStringLiteral("caller")), other(QStringLiteral("other"));
    const QString request = caller.sign();
    // The same object path is used for all three Cancel calls, so their different answers come
    // from who asks and when.
    const QVariantList path{QVariant::fromValue(QDBusObjectPath(request))};
    QCOMPARE(other.callPad(QStringLiteral("Cancel"), path).errorName(),
             QStringLiteral("org.padagent.SigningPad1.Error.NoSuchRequest"));
    // The refused Cancel must have left the request running.
    QVERIFY(m_service->busy());

    // The caller gets both an empty-handed reply to the call and, on the request, the Failed
    // signal that serves as its one outcome.
    QCOMPARE(caller.callPad(QStringLiteral("Cancel"), path).type(), QDBusMessage::ReplyMessage);
    QVERIFY(caller.waitForSignals(1));
    QCOMPARE(caller.signalNames(request), QStringList{"Failed"});
    QCOMPARE(caller.lastSignal(QStringLiteral("Failed")).arguments(), QVariantList{"cancelled"});
    QVERIFY(!m_service->busy());
    // Once cancelled, the request is as unknown to its own caller as to others.
    QCOMPARE(caller.callPad(QStringLiteral("Cancel"), path).errorName(),
             QStringLiteral("org.padagent.SigningPad1.Error.NoSuchRequest"));
}

void TestDbusDoor::aCallerThatLeavesCallsOffItsRequest_data()
{
    QTest::addColumn<bool>("stillRunning");
    QTest::newRow("its request runs") << true;
    // Another's request runs by then, and stays.
    QTest::newRow("its request was superseded") << false;
}

void TestDbusDoor::aCallerThatLeavesCallsOffItsRequest()
{
    QFETCH(bool, stillRunning);
    BusCaller leaving(QStringLiteral("leaving")), staying(QStringLiteral("staying"));
    // Set up before any request is made, so that it also sees a failure that comes too early.
    QSignalSpy failed(m_service.get(), &RequestService::requestFailed);
    QVERIFY(!leaving.sign().isEmpty());
    if (!stillRunning)
        QVERIFY(!staying.sign().isEmpty());
    // Read after the second caller had its turn: in the superseded row this is the id of the
    // request of the one who stays.
    const quint64 running = m_service->current().id;
    leaving.leave();
    if (stillRunning) {
        // The bus tells of the departure in its own time, so the test polls while events are
        // served instead of checking at once.
        QTRY_VERIFY(!m_service->busy());
        QCOMPARE(failed.count(), 1);
        // The Failure is the signal's second argument, hence index 1.
        QCOMPARE(failed.first().at(1).value<Failure>(), Failure::Cancelled);
        QCOMPARE(m_log.filter(QStringLiteral("left the bus; the request is called off")).size(), 1);
    } else {
        // Here nothing is meant to happen, so there is no change to wait for. The pause gives a
        // wrong cancellation time to show.
        QTest::qWait(200);
        QCOMPARE(m_service->current().id, running);
        QCOMPARE(failed.count(), 0);
    }
}

// The call is on its way and its caller gone before the door reads it: the
// bus said so before the door began to watch, so only asking the bus tells.
void TestDbusDoor::aCallerGoneBeforeItsCallIsReadIsCalledOff()
{
    QSignalSpy failed(m_service.get(), &RequestService::requestFailed);
    const QString connection = QStringLiteral("hasty");
    QString caller;
    {
        // Made by hand and not through BusCaller, so that the connection can close right after
        // sending, with no wait for an answer.
        QDBusConnection hasty = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection);
        // Kept because the unique name is needed to ask the bus about the connection once it has
        // gone.
        caller = hasty.baseService();
        QDBusMessage sign =
            QDBusMessage::createMethodCall(bus::kName, bus::kPath, bus::kInterface, QStringLiteral("Sign"));
        sign << QVariantMap();
        // send() does not wait for a reply. A blocking call would wait for a door that cannot
        // answer while this thread is held up.
        QVERIFY(hasty.send(sign));
    }
    // Its last handle gone, the connection closes.
    QDBusConnection::disconnectFromBus(connection);
    // Must not serve events: if the door read the call while the caller was still known, the test
    // would pass through the ordinary case of a caller that leaves later.
    QVERIFY2(goneWithoutServing(caller), "the bus still knows the caller");

    // Events are served from here on: the door reads the call, starts the request and finds its
    // caller gone. The failure must come once, not a second time for the same departure.
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.first().at(1).value<Failure>(), Failure::Cancelled);
    QVERIFY(!m_service->busy());
    QCOMPARE(m_log.filter(QStringLiteral("left the bus; the request is called off")).size(), 1);
}

// A host watching the properties sees the pad plugged in and the work come
// and go; a request superseded by the next one leaves Busy as it was.
void TestDbusDoor::propertiesFollowThePadAndTheWork()
{
    BusCaller watching(QStringLiteral("watching")), caller(QStringLiteral("caller"));
    m_service->setPadConnected(false);
    // For the pad the test asks for the announcement itself; the changes of Busy further down
    // arrive without such a call.
    m_door->announceChanges();
    QTRY_COMPARE(watching.propertyChanges.size(), 1);
    // The signal carries just the property that changed, not the full set.
    QCOMPARE(watching.propertyChanges.last(), (QVariantMap{{"PadConnected", false}}));
    // All the properties in one answer. The comparison is of whole maps, so an added property must
    // be entered here as well.
    QCOMPARE(
        watching.properties(),
        (QVariantMap{{"PadConnected", false}, {"Busy", false}, {"Version", QCoreApplication::applicationVersion()}}));

    m_service->setPadConnected(true);
    m_door->announceChanges();
    QTRY_COMPARE(watching.propertyChanges.size(), 2);
    QCOMPARE(watching.propertyChanges.last(), (QVariantMap{{"PadConnected", true}}));

    caller.sign();
    QTRY_COMPARE(watching.propertyChanges.size(), 3);
    QCOMPARE(watching.propertyChanges.last(), (QVariantMap{{"Busy", true}}));
    // Supersedes the first request without a pause in the work. A Busy that went false and true
    // again would add two announcements, and the count of four below would be exceeded.
    caller.sign();
    m_service->reportSignature(Result{QString(), QByteArray("png")});
    QTRY_COMPARE(watching.propertyChanges.size(), 4);
    QCOMPARE(watching.propertyChanges.last(), (QVariantMap{{"Busy", false}}));
    // Get answers with a variant, so the value is first taken out as a QDBusVariant and then
    // unwrapped.
    const QDBusMessage busy =
        watching.call(bus::kPath, bus::kProperties, QStringLiteral("Get"), {bus::kInterface, QStringLiteral("Busy")});
    QCOMPARE(busy.arguments().value(0).value<QDBusVariant>().variant(), QVariant(false));
    // Leaves time for a late extra announcement before the count is checked once more.
    QTest::qWait(50);
    QCOMPARE(watching.propertyChanges.size(), 4);
}

// What the bus is told of the objects is what the file in the repository
// (and in /usr/share/dbus-1/interfaces) says.
void TestDbusDoor::introspectionIsTheFile()
{
    BusCaller caller(QStringLiteral("caller"));
    const QString introspectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
    const QString pad =
        caller.call(bus::kPath, introspectable, QStringLiteral("Introspect")).arguments().value(0).toString();
    // The whole text of the interface has to appear in the answer, so any difference between the
    // two, even in spacing, fails here.
    QVERIFY2(pad.contains(dbus::interfaceXml(bus::kInterface)), qPrintable(pad));
    QVERIFY(pad.contains(QStringLiteral("<method name=\"Sign\">")));
    QVERIFY(pad.contains(QStringLiteral("<node name=\"request\"/>")));

    // A request has to be running for the next two answers, because its object exists just until
    // it ends.
    const QString request = caller.sign();
    const QString requests =
        caller.call(QStringLiteral("/org/padagent/SigningPad1/request"), introspectable, QStringLiteral("Introspect"))
            .arguments()
            .value(0)
            .toString();
    // Children are listed by their last path element: for a path ending in "/request/1" the node
    // is named "1".
    QVERIFY2(requests.contains(QStringLiteral("<node name=\"%1\"/>").arg(request.section('/', -1))),
             qPrintable(requests));
    const QString object =
        caller.call(request, introspectable, QStringLiteral("Introspect")).arguments().value(0).toString();
    // The request's object shows its own interface, not the pad's.
    QVERIFY2(object.contains(dbus::interfaceXml(bus::kRequestInterface)), qPrintable(object));
    QVERIFY(object.contains(QStringLiteral("<signal name=\"Superseded\"/>")));
}

// Runs with a QCoreApplication, which supplies the event loop that D-Bus needs, and asks for no
// display.
QTEST_GUILESS_MAIN(TestDbusDoor)
#include "TestDbusDoor.moc"
