#pragma once

// A staged install of the socket helper as the package leaves it, for the tests that serve as a
// user who is not root: bin/tessaly-cli and libexec/tessaly/tessaly-sockets in a folder of the
// test's own, the helper owned by root and a group of the test's choosing, mode 0750, with its
// two capabilities. Header-only: it names programs of the build tree. Needs root.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/NetNamespace.h"

namespace tessaly::test {

class StagedHelper {
public:
    // Only the number is on the file: the group need not exist.
    static constexpr gid_t kServerGroup = 64999;
    static constexpr uid_t kNobody = 65534;

    StagedHelper() {
        if (::geteuid() != 0) {
            m_error = QStringLiteral("needs root to grant file capabilities");
            return;
        }
        const QString libexec = m_dir.filePath(QStringLiteral("libexec/tessaly"));
        if (!m_dir.isValid() || !QDir().mkpath(libexec) || !QDir().mkpath(m_dir.filePath("bin")) ||
            !QFile::copy(TESSALY_BUILD_PATH("tools/cli/tessaly-cli"), Cli()) ||
            !QFile::copy(TESSALY_BUILD_PATH("tools/sockets/tessaly-sockets"), Helper())) {
            m_error = QStringLiteral("cannot stage the helper in %1").arg(m_dir.path());
            return;
        }
        for (const QString& folder :
             {m_dir.path(), m_dir.filePath("bin"), m_dir.filePath("libexec"), libexec})
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        const QByteArray helper = QFile::encodeName(Helper());
        if (::chown(helper.constData(), 0, kServerGroup) != 0 ||
            ::chmod(helper.constData(), 0750) != 0 ||
            RunCommand({QStringLiteral("setcap"),
                        QStringLiteral("cap_net_bind_service,cap_net_raw+ep"), Helper()}) != 0)
            m_error = QStringLiteral("cannot grant the staged helper its capabilities");
    }

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    QString Helper() const {
        return m_dir.filePath(QStringLiteral("libexec/tessaly/tessaly-sockets"));
    }
    QString Cli() const { return m_dir.filePath(QStringLiteral("bin/tessaly-cli")); }

    // The command line prefix that runs a program as user nobody, in the helper's group or in
    // none, with no capability to inherit.
    static QStringList AsNobody(bool inGroup) {
        return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(kNobody),
                QStringLiteral("--regid=%1").arg(kNobody),
                inGroup ? QStringLiteral("--groups=%1").arg(kServerGroup)
                        : QStringLiteral("--clear-groups"),
                QStringLiteral("--inh-caps=-all")};
    }

private:
    QTemporaryDir m_dir;
    QString m_error;
};

}  // namespace tessaly::test
