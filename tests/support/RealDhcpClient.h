#pragma once

// Real DHCP clients on the module side of a PeerNamespace, for the tests of every DHCP server
// front end (the server alone, the upgrade window, tessaly-cli serve). Header-only: it names
// tools of the build tree, which only test targets know.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/NetNamespace.h"

namespace tessaly::test {

// A client script that appends "== <its arguments and reason>" and its environment to a file at
// each call; the test reads the variables of the last call.
class ClientScript {
public:
    explicit ClientScript(const QString& folder)
        : m_script(folder + QStringLiteral("/client-script")),
          m_calls(folder + QStringLiteral("/client-calls.txt")) {
        QFile f(m_script);
        if (!f.open(QIODevice::WriteOnly)) return;
        // One append per call, so that a reader never sees a header without its variables.
        const QByteArray calls = m_calls.toUtf8();
        f.write("#!/bin/sh\n{ echo \"== $1 $reason\"; env; } > '" + calls + ".part'\ncat '" +
                calls + ".part' >> '" + calls + "'\nexit 0\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    const QString& Path() const { return m_script; }

    QByteArray Calls() const {
        QFile f(m_calls);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The variables of the last call, when its header names `reason`; else none.
    QMap<QString, QString> VariablesOf(const QByteArray& reason) const {
        QMap<QString, QString> vars;
        const QByteArray all = Calls();
        const qsizetype at = all.lastIndexOf("== ");
        if (at < 0 || !all.mid(at, all.indexOf('\n', at) - at).contains(reason)) return vars;
        for (const QByteArray& line : all.mid(at).split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0)
                vars.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
        }
        return vars;
    }

private:
    QString m_script;
    QString m_calls;
};

// The module side's MAC address as the lease list writes it: "AA-BB-CC-DD-EE-FF".
inline QString PeerMac(const PeerNamespace& peer) {
    QByteArray out;
    if (peer.Run({"ip", "-br", "link", "show", "dev", peer.peerInterface()}, 5000, &out) != 0)
        return {};
    const auto match =
        QRegularExpression("([0-9a-f]{2}(:[0-9a-f]{2}){5})").match(QString::fromLatin1(out));
    return match.hasMatch() ? match.captured(1).toUpper().replace(':', '-') : QString();
}

// What busybox udhcpc took from the server, and where the server's replies went.
struct UdhcpcLease {
    int exitCode = -1;
    QByteArray clientOutput;
    QMap<QString, QString> bound;   // the script's variables at "bound": ip, siaddr, subnet, ...
    QStringList replyDestinations;  // the IPv4 destination of each reply that reached port 68
    QString Describe() const {
        return QString::fromUtf8(clientOutput) + QStringLiteral("\nreplies to: ") +
               replyDestinations.join(QLatin1Char(' '));
    }
};

// The bound lease's variables (ip, siaddr, subnet, router, dns, serverid, boot_file, ...) as
// text, compared as std::string so that a mismatch prints readably.
using LeaseVariables = std::map<std::string, std::string>;
inline LeaseVariables Picked(const UdhcpcLease& lease, const LeaseVariables& wanted) {
    LeaseVariables got;
    for (const auto& [name, value] : wanted)
        got[name] = lease.bound.value(QString::fromStdString(name)).toStdString();
    return got;
}
inline std::vector<std::string> Destinations(const UdhcpcLease& lease) {
    std::vector<std::string> all;
    for (const QString& d : lease.replyDestinations) all.push_back(d.toStdString());
    return all;
}
inline const std::vector<std::string> kOfferAndAckBroadcast{"255.255.255.255", "255.255.255.255"};

// Runs busybox udhcpc once (-q: it ends when bound) on the module side, while this process's
// event loop runs (the server may live in it). Beside it, dhcp-test-client listens on port 68
// of the same interface and reports the destination address of every reply.
inline UdhcpcLease RunUdhcpc(const PeerNamespace& peer, const ClientScript& script,
                             int timeoutMs = 20000) {
    UdhcpcLease lease;
    std::unique_ptr<QProcess> watch =
        peer.Start({TESSALY_BUILD_PATH("tests/dhcp/dhcp-test-client"), peer.peerInterface(),
                    QString::number(timeoutMs), QStringLiteral("-")});
    QByteArray watchOut;
    const bool listening = PumpEventsUntil(
        [&] {
            watchOut += watch->readAllStandardOutput();
            return watchOut.contains("listening\n") || watch->state() == QProcess::NotRunning;
        },
        5000);
    if (!listening || !watchOut.contains("listening\n")) {
        lease.clientOutput = "dhcp-test-client did not listen: " + watchOut +
                             watch->readAllStandardError();
        return lease;
    }
    std::unique_ptr<QProcess> client =
        peer.Start({"busybox", "udhcpc", "-i", peer.peerInterface(), "-f", "-q", "-n", "-t", "3",
                    "-T", "3", "-s", script.Path()});
    client->setProcessChannelMode(QProcess::MergedChannels);
    const bool ended =
        PumpEventsUntil([&] { return client->state() == QProcess::NotRunning; }, timeoutMs);
    if (!ended) {
        client->kill();
        client->waitForFinished(2000);
    }
    lease.clientOutput = client->readAll();
    lease.exitCode =
        ended && client->exitStatus() == QProcess::NormalExit ? client->exitCode() : -1;
    lease.bound = script.VariablesOf("bound");
    watch->kill();
    watch->waitForFinished(2000);
    watchOut += watch->readAllStandardOutput();
    for (const QByteArray& line : watchOut.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() == 2) lease.replyDestinations << QString::fromLatin1(fields[1]);
    }
    return lease;
}

}  // namespace tessaly::test
