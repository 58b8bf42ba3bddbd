// The loopback HTTP control of the real window on FakeEngine: what a client without the token, from
// a foreign origin or host, or with a bad body gets (and that nothing is dialled then), a dial taken
// through the automation with its journal line and its events, and a flood that is paced.

#include "gui/CallsWindow.h"

#include "dialer/Automation.h"
#include "integrations/HttpControl.h"
#include "integrations/HttpControlRules.h"

#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace corvid;
using corvid::test::CallsWindow;

namespace {

const QByteArray Origin = "http://127.0.0.1:8123";

struct Reply {
    int status = 0;
    QByteArray head; // status line and headers
    QByteArray body;
    bool has(const QByteArray& header) const { return head.toLower().contains("\r\n" + header.toLower()); }
};

// The status, headers and body of one answer at the start of buffer; status 0 while incomplete.
Reply takeReply(QByteArray& buffer) {
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return {};
    Reply r{buffer.mid(9, 3).toInt(), buffer.left(end + 2), {}};
    const int at = r.head.toLower().indexOf("content-length: ");
    const int length = at < 0 ? 0 : r.head.mid(at + 16, r.head.indexOf("\r\n", at) - at - 16).toInt();
    if (buffer.size() < end + 4 + length) return {};
    r.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    return r;
}

struct HttpWindow : CallsWindow {
    HttpControl* control = ctx.subsystems.httpControl;
    quint16 port = 0;

    HttpWindow() {
        goOnline(2);
        ui.BtnOnline->setText(QStringLiteral("Offline"));
        ui.autoCheck->setChecked(true);
        engine.setAnswering(false);
        QTcpServer probe; // a free port for the control
        probe.listen(QHostAddress::LocalHost);
        port = probe.serverPort();
        probe.close();
        setSetting(QStringLiteral("HttpControl"), QStringLiteral("True"));
        setSetting(QStringLiteral("HttpControlPort"), QString::number(port));
        setSetting(QStringLiteral("HttpControlOrigins"), QString::fromLatin1(Origin) + QStringLiteral(" http://x.test"));
        control->start();
    }
    QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                       const QByteArray& headers = {}) const {
        const QByteArray host = headers.toLower().contains("host:") ? QByteArray() : "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
        const QByteArray auth = headers.contains("Authorization") ? QByteArray() : "Authorization: Bearer " + control->token() + "\r\n";
        const QByteArray length = headers.contains("Content-Length") || headers.contains("Transfer-Encoding")
                                      ? QByteArray()
                                      : "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return method + ' ' + path + " HTTP/1.1\r\n" + host + auth + headers + length + "\r\n" + body;
    }
    // Sends requests on one connection and waits for as many answers.
    QList<Reply> send(const QByteArrayList& requests) const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000)) return {};
        for (const QByteArray& r : requests) socket.write(r);
        QByteArray buffer;
        QList<Reply> replies;
        (void)QTest::qWaitFor([&] {
            buffer += socket.readAll();
            for (Reply r = takeReply(buffer); r.status; r = takeReply(buffer)) replies << r;
            return replies.size() == requests.size() || socket.state() != QAbstractSocket::ConnectedState;
        }, 20000);
        return replies;
    }
    Reply send(const QByteArray& request) const {
        const QList<Reply> replies = send(QByteArrayList{request});
        return replies.isEmpty() ? Reply{} : replies.first();
    }
};

} // namespace

class TestHttpControl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row: the window's state, the request, the answer; nothing is dialled or hung up, and
    // no box opens.
    void badRequestsChangeNothing_data() {
        QTest::addColumn<QString>("state"); // "unticked", "unregistered", "offline" or as HttpWindow leaves it
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cors");
        const QByteArray dial = R"({"number":"5551234567"})";
        const QByteArray chunk = "8000\r\n" + QByteArray(0x8000, '5') + "\r\n";
        const auto row = [&](const char* name, const char* state, const QByteArray& method, const QByteArray& body,
                             const QByteArray& headers, int status, bool cors = false,
                             const QByteArray& path = "/v1/dial") {
            QTest::newRow(name) << QString::fromLatin1(state) << method << path << body << headers << status << cors;
        };
        row("no token", "", "POST", dial, "Authorization: x\r\n", 401);
        row("wrong token", "", "POST", dial, "Authorization: Bearer 00112233445566778899aabbccddeeff\r\n", 401);
        row("foreign host", "", "POST", dial, "Host: evil.test:80\r\n", 403);
        row("foreign origin", "", "POST", dial, "Origin: http://evil.test\r\n", 403);
        row("preflight, allowed", "", "OPTIONS", {}, "Authorization: -\r\nOrigin: " + Origin + "\r\n", 204, true);
        row("preflight, foreign", "", "OPTIONS", {}, "Authorization: -\r\nOrigin: http://evil.test\r\n", 403);
        row("1 MB body", "", "POST", QByteArray(1 << 20, ' '), {}, 413);
        row("1 GB announced, no token", "", "POST", QByteArray(1 << 20, ' '),
            "Authorization: -\r\nContent-Length: 1000000000\r\n", 413);
        row("64 KB chunked and more", "", "POST", chunk + chunk + chunk, "Transfer-Encoding: chunked\r\n", 413);
        row("17 KB of headers", "", "POST", dial, "X-Pad: " + QByteArray(17 * 1024, 'a') + "\r\n", 431);
        row("malformed JSON", "", "POST", "{\"number\":", {}, 400);
        row("shell characters", "", "POST", R"({"number":"$(reboot);`id`"})", {}, 422);
        row("10,000 characters", "", "POST", "{\"number\":\"" + QByteArray(10000, '5') + "\"}", {}, 400);
        row("Click Off: dial", "unticked", "POST", dial, {}, 409);
        row("Click Off: hang-up", "unticked", "POST", {}, {}, 409, false, "/v1/hangup");
        row("Click Off: message drop", "unticked", "POST", {}, {}, 409, false, "/v1/pam");
        row("not registered", "unregistered", "POST", dial, {}, 503);
        row("offline", "offline", "POST", dial, {}, 503);
    }
    void badRequestsChangeNothing() {
        QFETCH(QString, state);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, headers);
        HttpWindow w;
        QVERIFY(w.control->listening());
        w.ui.autoCheck->setChecked(state != QLatin1String("unticked"));
        w.ctx.state.Registered = state != QLatin1String("unregistered");
        if (state == QLatin1String("offline")) w.ui.BtnOnline->setText(QStringLiteral("Online"));
        w.engine.fireCallConnected(0); // a call to end or to drop a message on
        QTRY_VERIFY(w.engine.line(0).connected);
        w.engine.clearCalls();
        const Reply reply = w.send(w.request(method, path, body, headers));
        QTEST(reply.status, "status");
        QTEST(reply.has("Access-Control-Allow-Origin: " + Origin), "cors");
        QVERIFY2(reply.status < 400 || reply.body.startsWith("{\"error\":"), reply.body);
        QTest::qWait(100);
        QCOMPARE(w.engine.count(QStringLiteral("PlaceCall")) + w.engine.count(QStringLiteral("EndCall")) +
                     w.engine.count(QStringLiteral("TransferCall")),
                 0);
        QVERIFY(w.fakes.messages.boxes.isEmpty());
    }

    // Another user's program holds the port: the control says so beside Click to dial for as long
    // as that lasts (the status log is cleared meanwhile), takes the port once it is free, and then
    // proves that it holds the token to a client that has not sent it.
    void aTakenPortIsShownUntilTheControlHasIt() {
        HttpWindow w;
        w.control->stop();
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, w.port));
        w.control->start();
        QVERIFY(!w.control->listening());
        w.ui.ListStatusLog->clear();
        QVERIFY(!w.ui.httpControlState->isHidden());
        QVERIFY2(w.ui.httpControlState->toolTip().contains(QStringLiteral("is taken")),
                 qPrintable(w.control->offReason()));
        squatter.close();
        QTRY_VERIFY_WITH_TIMEOUT(w.control->listening(), 3 * httpcontrol::ListenRetryMs);
        QVERIFY(w.ui.httpControlState->isHidden());
        const QByteArray challenge = "0123456789abcdef-_";
        const Reply hello = w.send(w.request("GET", "/v1/hello?challenge=" + challenge, {}, "Authorization: -\r\n"));
        QCOMPARE(hello.status, 200);
        const QByteArray host = "127.0.0.1:" + QByteArray::number(w.port);
        QCOMPARE(hello.body, "{\"proof\":\"" + httpcontrol::helloProof(w.control->token(), host, challenge) + "\"}");
    }

    // Event streams are bounded: the ninth at a time is answered 503, the eight go on.
    void eventStreamsAreBounded() {
        HttpWindow w;
        std::vector<std::unique_ptr<QTcpSocket>> streams;
        QByteArray answers;
        for (int i = 0; i <= httpcontrol::MaxEventStreams; ++i) {
            streams.push_back(std::make_unique<QTcpSocket>());
            streams.back()->connectToHost(QHostAddress::LocalHost, w.port);
            streams.back()->write(w.request("GET", "/v1/events"));
            QVERIFY(QTest::qWaitFor([&] { return streams.back()->bytesAvailable() >= 12; }, 5000));
            answers += streams.back()->readAll().left(12) + '|';
        }
        QCOMPARE(answers.count("HTTP/1.1 200"), httpcontrol::MaxEventStreams);
        QVERIFY2(answers.endsWith("HTTP/1.1 503|"), answers);
    }

    // A dial is taken through the automation: 202, the call placed, one journal line under "http",
    // and the number in the state. (The event stream is followed by a real page in the e2e test.)
    void aDialIsTakenAndJournaled() {
        HttpWindow w;
        const Reply reply = w.send(w.request("POST", "/v1/dial", R"({"number":"(555) 123-4567"})"));
        QCOMPARE(reply.status, 202);
        QTRY_COMPARE(w.journal(), QStringList{QStringLiteral("http\t(555) 123-4567\tdialled 5551234567 on Line- 1")});
        QCOMPARE(w.engine.count(QStringLiteral("PlaceCall")), 1);
        const Reply state = w.send(w.request("GET", "/v1/state"));
        QCOMPARE(state.status, 200);
        QVERIFY2(state.body.contains(R"("number":"5551234567")"), state.body);
        QVERIFY2(state.body.contains("\"security\":\"Connection: "), state.body); // as LineSecurity shows it
    }

    // A recording pause: a body that is not {"paused": bool} is refused; with no call up the pause is
    // taken, refused with its reason in the journal, and the state says nothing is paused.
    void aPauseWithNoCallIsRefusedInTheJournal() {
        HttpWindow w;
        QCOMPARE(w.send(w.request("POST", "/v1/recording", R"({"paused":"yes"})")).status, 400);
        QCOMPARE(w.send(w.request("POST", "/v1/recording", R"({"paused":true})")).status, 202);
        QTRY_COMPARE(w.journal(), QStringList{QStringLiteral("http\t#pauserec\trefused: no call is up on Line- 1")});
        QVERIFY(w.send(w.request("GET", "/v1/state")).body.contains(R"("paused":false)"));
    }

    // A flood is paced: a few requests are taken (the rest are told to retry), each taken one gets
    // its journal line, and none is acted on sooner than 500 ms after the one before.
    void aFloodIsPacedAndEveryTakenRequestJournaled() {
        HttpWindow w;
        QByteArrayList flood;
        for (int i = 0; i < 1000; ++i) flood << w.request("POST", "/v1/hangup");
        QElapsedTimer clock;
        clock.start();
        const QList<Reply> replies = w.send(flood);
        const qint64 sendMs = clock.elapsed();
        QCOMPARE(replies.size(), 1000);
        const auto taken = std::count_if(replies.begin(), replies.end(), [](const Reply& r) { return r.status == 202; });
        const auto refused = std::count_if(replies.begin(), replies.end(), [](const Reply& r) { return r.status == 429; });
        QCOMPARE(taken + refused, 1000);
        // At most the queue's worth, plus one per 500 ms the flood took to arrive.
        QVERIFY2(taken >= 1 && taken <= 8 + sendMs / 500 + 1, qPrintable(QStringLiteral("%1 in %2 ms").arg(taken).arg(sendMs)));
        QTRY_COMPARE_WITH_TIMEOUT(w.journal().size(), int(taken), 30000);
        QVERIFY(clock.elapsed() >= (taken - 1) * 500);
    }
};

QTEST_MAIN(TestHttpControl)
#include "tst_httpcontrol.moc"
