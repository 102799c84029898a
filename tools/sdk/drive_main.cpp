// zelchat-drive: signs in over HTTP, connects the messaging core, sends N text
// messages and prints a JSON summary with counts and latency percentiles.
//
//   zelchat-drive --server http://127.0.0.1:8090/v1/ --pair --count 500 --rate 50
//
// Alone it sends to --to (a user id) and measures send call to SENDACK. With
// --pair it runs a sender and a receiver core in this process and measures
// send call to RECV at the receiver as well.
#include "DriveClient.h"
#include "LatencyStats.h"
#include "sdk/chat/ChatManager.h"
#include "sdk/connect/ConnectManager.h"
#include "sdk/model/MessageText.h"
#include "sdk/proto/SendackPacket.h"
#include "sdk/security/SecureRandom.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSet>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <iostream>

using namespace zel;
using namespace zel::drive;

namespace {

// Parsed command-line settings; the defaults match the parser's defaults, and main recomputes
// phaseMs when it is negative and rate is positive.
struct Options {
    QString server;
    QString phone;
    QString password;
    QString peerPhone;
    QString peerPassword;
    QString to;
    bool pair = false;
    int count = 100;
    double rate = 0; // messages per second; 0 sends everything at once
    // Paced sends after the first come this much later than the even grid.
    // The first send starts the core's batch timer, so without an offset
    // every paced send would fall exactly on a batch tick: the worst case,
    // which no real sender is locked to. Negative: half the gap between sends.
    double phaseMs = -1;
    // Both are copied into SDKConfig by the tweak passed to start, overriding the core's batch
    // period and packets per batch.
    int sendFrequency = 100;
    int sendCountOfEach = 5;
    int textSize = 32;
    int timeoutSeconds = 60;
};

// A phone number no earlier run has used.
QString freshPhone() {
    // The prefix is fixed and the rest is random, so repeated runs register distinct accounts.
    return QStringLiteral("0087%1").arg(QString::fromStdString(SecureRandom::hex(10)));
}

bool signIn(DriveClient& client, const QString& phone, const QString& password,
            const QString& name) {
    QString error;
    // Without a phone a new account is registered with a fixed password, so a run needs no
    // prepared users; with one, the given credentials log in.
    const bool ok = phone.isEmpty()
                            ? client.registerUser(freshPhone(), QStringLiteral("drive-secret"),
                                                  name, &error)
                            : client.login(phone, password, &error);
    if (!ok) {
        std::fprintf(stderr, "%s: sign-in failed: %s\n", qPrintable(client.label()),
                     qPrintable(error));
    }
    return ok;
}

// Counters of one run, keyed by what the core reports.
struct Run {
    QElapsedTimer clock;
    // Send times are kept under two keys because acks report clientSeq while received messages
    // carry clientMsgNo.
    QHash<std::int64_t, qint64> sentAtBySeq;    // clientSeq -> ns
    QHash<QString, qint64> sentAtByClientMsgNo; // clientMsgNo -> ns
    QSet<std::int64_t> acked;
    QSet<QString> received;
    int ackFailures = 0;
    int duplicateAcks = 0;
    int duplicateReceives = 0;
    // Stays -1 until the first send; both the pacer and the reported duration count from it.
    qint64 firstSendNs = -1;
    // Updated only on a first ack or receive, so they end the measured duration at the last
    // message that arrived.
    qint64 lastAckNs = 0;
    qint64 lastReceiveNs = 0;
    LatencyStats ackLatency;
    LatencyStats endToEnd;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelchat-drive"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Drives the zelchat messaging core against a server."));
    parser.addHelpOption();
    const QCommandLineOption serverOpt("server", "Business server base URL (…/v1/).", "url");
    const QCommandLineOption phoneOpt("phone", "Sender's phone (else a new user).", "phone");
    const QCommandLineOption passwordOpt("password", "Sender's password.", "password");
    const QCommandLineOption peerPhoneOpt("peer-phone", "Receiver's phone (--pair).", "phone");
    const QCommandLineOption peerPasswordOpt("peer-password", "Receiver's password.", "password");
    const QCommandLineOption toOpt("to", "Recipient user id (without --pair).", "uid");
    const QCommandLineOption pairOpt("pair", "Run a sender and a receiver in this process.");
    const QCommandLineOption countOpt("count", "Messages to send (100).", "n", "100");
    const QCommandLineOption rateOpt("rate", "Messages per second, 0 = all at once (0).", "r", "0");
    const QCommandLineOption phaseOpt(
            "phase-ms", "Offset of paced sends from the first (half the gap).", "ms", "-1");
    const QCommandLineOption frequencyOpt("send-frequency", "Batch period in ms (100).", "ms",
                                          "100");
    const QCommandLineOption eachOpt("send-count-of-each", "Packets per batch (5).", "n", "5");
    const QCommandLineOption sizeOpt("text-size", "Characters per message (32).", "n", "32");
    const QCommandLineOption timeoutOpt("timeout", "Give up after this many seconds (60).", "s",
                                        "60");
    const QCommandLineOption verboseOpt("verbose", "Show the core's diagnostic lines.");
    parser.addOptions({serverOpt, phoneOpt, passwordOpt, peerPhoneOpt, peerPasswordOpt, toOpt,
                       pairOpt, countOpt, rateOpt, phaseOpt, frequencyOpt, eachOpt, sizeOpt,
                       timeoutOpt, verboseOpt});
    parser.process(app);

    Options o;
    o.server = parser.value(serverOpt);
    o.phone = parser.value(phoneOpt);
    o.password = parser.value(passwordOpt);
    o.peerPhone = parser.value(peerPhoneOpt);
    o.peerPassword = parser.value(peerPasswordOpt);
    o.to = parser.value(toOpt);
    o.pair = parser.isSet(pairOpt);
    // A non-numeric value becomes 0, which the check below rejects for count, send frequency and
    // packets per batch.
    o.count = parser.value(countOpt).toInt();
    o.rate = parser.value(rateOpt).toDouble();
    o.phaseMs = parser.value(phaseOpt).toDouble();
    // The default phase is half the gap between sends: at 50 messages per second the gap is 20 ms,
    // so 500 / 50 = 10 ms.
    if (o.phaseMs < 0 && o.rate > 0) {
        o.phaseMs = 500.0 / o.rate;
    }
    o.sendFrequency = parser.value(frequencyOpt).toInt();
    o.sendCountOfEach = parser.value(eachOpt).toInt();
    o.textSize = parser.value(sizeOpt).toInt();
    o.timeoutSeconds = parser.value(timeoutOpt).toInt();
    // Usage errors exit with 2, sign-in, connection and delivery failures with 1.
    if (o.server.isEmpty() || o.count <= 0 || o.sendFrequency <= 0 || o.sendCountOfEach <= 0 ||
        o.rate < 0 || (!o.pair && o.to.isEmpty())) {
        std::fprintf(stderr, "zelchat-drive: --server and --count are needed, and --to unless "
                             "--pair (see --help)\n");
        return 2;
    }
    if (!parser.isSet(verboseOpt)) {
        // Only the core's info level is filtered, so its warnings still print.
        QLoggingCategory::setFilterRules(QStringLiteral("zel.sdk.info=false"));
    }

    QNetworkAccessManager http;
    DriveClient sender(http, o.server, QStringLiteral("sender"));
    std::unique_ptr<DriveClient> receiver;
    if (!signIn(sender, o.phone, o.password, QStringLiteral("drive sender"))) {
        return 1;
    }
    if (o.pair) {
        receiver = std::make_unique<DriveClient>(http, o.server, QStringLiteral("receiver"));
        if (!signIn(*receiver, o.peerPhone, o.peerPassword, QStringLiteral("drive receiver"))) {
            return 1;
        }
        // In pair mode the receiver's uid replaces any --to value.
        o.to = receiver->uid();
    }
    const auto tweak = [&o](SDKConfig& config) {
        config.sendFrequency = o.sendFrequency;
        config.sendCountOfEach = o.sendCountOfEach;
    };
    sender.start(tweak);
    if (receiver) {
        receiver->start(tweak);
    }
    // Both cores are started before the first wait, so the receiver's connection can progress
    // while the sender's is awaited; each wait gets its own 15 s.
    const int connectTimeout = 15000;
    if (!sender.waitConnected(connectTimeout) ||
        (receiver && !receiver->waitConnected(connectTimeout))) {
        std::fprintf(stderr, "zelchat-drive: could not connect to the messaging server\n");
        return 1;
    }

    Run run;
    // Every timestamp below is nanoseconds on this one clock, started before any listener or send.
    run.clock.start();
    sender.sdk().chatManager().addMessageStatusListener([&run](const SendackPacket& ack) {
        const qint64 now = run.clock.nsecsElapsed();
        // Acks for sequences this run never sent are ignored, and a repeat only counts as a
        // duplicate, so acked and ackLatency hold first acks only.
        const auto it = run.sentAtBySeq.constFind(ack.clientSeq);
        if (it == run.sentAtBySeq.cend()) {
            return;
        }
        if (run.acked.contains(ack.clientSeq)) {
            ++run.duplicateAcks;
            return;
        }
        run.acked.insert(ack.clientSeq);
        run.lastAckNs = now;
        // A reason code other than 1 counts as a failure but still marks the message acked and
        // records its latency, so the wait can end and the exit code reports it.
        if (ack.reasonCode != 1) {
            ++run.ackFailures;
        }
        // Nanoseconds to milliseconds: a 3,500,000 ns gap is recorded as 3.5.
        run.ackLatency.add(double(now - *it) / 1e6);
    });
    const QString senderUid = sender.uid();
    if (receiver) {
        receiver->sdk().chatManager().addMessageListener(
                [&run, senderUid](const MessagePtr& message) {
                    const qint64 now = run.clock.nsecsElapsed();
                    // Messages from other senders and clientMsgNos this run never sent are
                    // skipped; repeats only raise duplicateReceives.
                    if (message->fromUID != senderUid) {
                        return;
                    }
                    const auto it = run.sentAtByClientMsgNo.constFind(message->clientMsgNo);
                    if (it == run.sentAtByClientMsgNo.cend()) {
                        return;
                    }
                    if (run.received.contains(message->clientMsgNo)) {
                        ++run.duplicateReceives;
                        return;
                    }
                    run.received.insert(message->clientMsgNo);
                    run.lastReceiveNs = now;
                    run.endToEnd.add(double(now - *it) / 1e6);
                });
    }

    const Channel target(o.to, ChannelTypePerson);
    // The fixed part "drive #N " is counted as 12 characters, so the filler brings the text near
    // textSize; a textSize of 12 or less gives no filler.
    const QString filler(std::max(0, o.textSize - 12), QLatin1Char('x'));
    int sent = 0;
    // The send time is taken before the send call, so latencies include the time spent inside
    // send.
    const auto sendOne = [&] {
        const qint64 now = run.clock.nsecsElapsed();
        if (run.firstSendNs < 0) {
            run.firstSendNs = now;
        }
        MessagePtr message = sender.sdk().chatManager().send(
                ZelSDK::newMessageText(QStringLiteral("drive #%1 %2").arg(sent).arg(filler)),
                target);
        // Both keys are read from the message that send returns, which is what lets the listeners
        // match acks and receipts to this send time.
        run.sentAtBySeq.insert(message->clientSeq, now);
        run.sentAtByClientMsgNo.insert(message->clientMsgNo, now);
        ++sent;
    };
    // Paced by the clock, not by the timer's ticks, so the average rate holds.
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    // With rate 50 and phase 10 ms, at 35 ms after the first send due = floor((35 - 10) * 50 /
    // 1000) + 1 = 2, so one more send goes out; with rate 0, due is the whole count.
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        // Send k (k >= 1) is due at k / rate seconds plus the phase.
        const double elapsedMs = double(run.clock.nsecsElapsed() - run.firstSendNs) / 1e6;
        const double due =
                o.rate <= 0 ? o.count : std::floor((elapsedMs - o.phaseMs) * o.rate / 1000.0) + 1;
        // A late tick sends every overdue message at once, which keeps the average rate even when
        // the timer slips.
        while (sent < o.count && sent < due) {
            sendOne();
        }
        if (sent >= o.count) {
            pacer.stop();
        }
    });
    // The first send goes out before the pacer starts, because the pacer's elapsed time counts
    // from firstSendNs.
    sendOne();
    // Interval 0 fires whenever the event loop is idle, so an unpaced run sends everything on the
    // first tick; paced runs check every 2 ms.
    pacer.start(o.rate <= 0 ? 0 : 2);

    QEventLoop loop;
    QTimer poll;
    // Checked every 5 ms: the loop ends once every message is acked and, in pair mode, also
    // received.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool allAcked = run.acked.size() >= o.count;
        const bool allReceived = !receiver || run.received.size() >= o.count;
        if (allAcked && allReceived) {
            loop.quit();
        }
    });
    poll.start(5);
    // The timeout quits the same loop, after which the summary reports whatever arrived.
    QTimer::singleShot(o.timeoutSeconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();

    // Pair mode measures to the last receive, single mode to the last ack; delivered counts the
    // same side.
    const qint64 lastNs = receiver ? run.lastReceiveNs : run.lastAckNs;
    const double seconds = double(lastNs - run.firstSendNs) / 1e9;
    const qsizetype delivered = receiver ? run.received.size() : run.acked.size();
    nlohmann::ordered_json summary = {
            {"mode", receiver ? "pair" : "single"},
            {"count", o.count},
            {"rate", o.rate},
            {"phase_ms", o.rate > 0 ? o.phaseMs : 0.0},
            {"send_frequency_ms", o.sendFrequency},
            {"send_count_of_each", o.sendCountOfEach},
            {"text_size", o.textSize},
            {"sent", sent},
            {"acked", run.acked.size()},
            {"ack_failures", run.ackFailures},
            {"duplicate_acks", run.duplicateAcks},
    };
    if (receiver) {
        summary["received"] = run.received.size();
        // Counts messages never received once, duplicates excluded.
        summary["missing"] = o.count - run.received.size();
        summary["duplicate_receives"] = run.duplicateReceives;
    }
    // Reconnects of both cores are summed into one number.
    summary["reconnects"] = sender.reconnects() + (receiver ? receiver->reconnects() : 0);
    // Rounded to milliseconds; throughput to one decimal, so 500 messages in 10.25 s report 48.8.
    summary["duration_s"] = std::round(seconds * 1000) / 1000;
    summary["throughput_msgs_per_s"] =
            seconds > 0 ? std::round(double(delivered) / seconds * 10) / 10 : 0.0;
    summary["ack_latency_ms"] = run.ackLatency.summary();
    if (receiver) {
        summary["e2e_latency_ms"] = run.endToEnd.summary();
    }
    std::cout << summary.dump(2) << std::endl;

    // Exit 0 only when every message was acked with no failure code and, in pair mode, every one
    // was received.
    const bool complete = run.acked.size() == o.count && run.ackFailures == 0 &&
                          (!receiver || run.received.size() == o.count);
    return complete ? 0 : 1;
}
