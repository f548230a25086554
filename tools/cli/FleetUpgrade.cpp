/*
 * Moves each module through the stages Queued, Asked, Fetching and Ended. SendNext sends requests
 * while fewer than parallel modules are Asked or Fetching, and the servers' session signals move
 * modules forward. A session opened from an Asked module's address makes that module Fetching and
 * binds the session number; later progress, delivery and end signals find the module by that
 * number. A client error, or a fetch of some other file, returns the module to Asked with a fresh
 * deadline, and a 200 ms timer ends Asked modules whose deadline has passed. finished is emitted
 * once, from SendNext, when every module has ended.
 */
#include "tools/cli/FleetUpgrade.h"

#include <algorithm>

#include "platform/PrintableText.h"
#include "tools/cli/FleetDisplay.h"
#include "upgrade/BootServers.h"

namespace cli {
namespace {
// Asked modules are checked this often, so an ask deadline is acted on within about 200 ms.
constexpr int kAskCheckMs = 200;
}  // namespace

FleetUpgrade::FleetUpgrade(const QList<discovery::DeviceRowTexts>& modules,
                           const Settings& settings, BootServers& servers, FleetDisplay& display,
                           RequestBuilder buildRequest)
    : m_settings(settings),
      m_servers(servers),
      m_display(display),
      m_buildRequest(std::move(buildRequest)) {
    for (const auto& row : modules) {
        Module module;
        module.row = row;
        // The result starts empty, so ok() stays false until the image is delivered.
        module.outcome = {row.name, row.mac, row.ip, {}, 0, 0, {}};
        m_modules << module;
    }
    connect(&servers, &BootServers::sessionOpened, this, &FleetUpgrade::OnSessionOpened);
    connect(&servers, &BootServers::sessionProgress, this, &FleetUpgrade::OnSessionProgress);
    connect(&servers, &BootServers::imageDelivered, this, &FleetUpgrade::OnImageDelivered);
    connect(&servers, &BootServers::fetchNotCounted, this,
            [this](int session, const QString&) { OnFetchNotCounted(session); });
    connect(&servers, &BootServers::sessionEndedFor, this,
            [this](int session, const QString&, TftpSessionEnd reason) {
                OnSessionEnded(session, reason);
            });
    m_askCheck.setInterval(kAskCheckMs);
    connect(&m_askCheck, &QTimer::timeout, this, &FleetUpgrade::CheckAskDeadlines);
}

// Stopped leaves the switch and gets the text after it, as would any value the switch does not
// list.
QString FleetUpgrade::ReasonFor(TftpSessionEnd end) {
    switch (end) {
        case TftpSessionEnd::Completed:
            return {};
        case TftpSessionEnd::TimedOut:
            return QStringLiteral("no answer from the module: session dropped (\"Drop session\")");
        case TftpSessionEnd::ReadError:
            return QStringLiteral(
                "the image could not be read: session dropped (\"Drop session\")");
        case TftpSessionEnd::NotFound:
            return QStringLiteral("asked for a file that is not served");
        case TftpSessionEnd::ClientError:
            return QStringLiteral("ended its fetch with an error and did not ask again");
        case TftpSessionEnd::Stopped:
            break;
    }
    return QStringLiteral("the server stopped");
}

void FleetUpgrade::Start() {
    for (const Module& module : m_modules) {
        // Rows are keyed by MAC and labelled with the printable name and address.
        m_display.AddRow(Key(module),
                         QStringLiteral("%1 %2").arg(
                             platform::PrintableText(module.row.name, platform::TextFor::Terminal),
                             module.row.ip));
        m_display.SetState(Key(module), QStringLiteral("queued"));
    }
    m_askCheck.start();
    // Modules whose requests fail end at once, so finished can be emitted before Start returns.
    SendNext();
}

bool FleetUpgrade::Done() const {
    return std::all_of(m_modules.begin(), m_modules.end(),
                       [](const Module& m) { return m.stage == Stage::Ended; });
}

QList<ModuleOutcome> FleetUpgrade::Outcomes() const {
    QList<ModuleOutcome> outcomes;
    for (const Module& module : m_modules) outcomes << module.outcome;
    return outcomes;
}

// GiveUp neither calls SendNext nor emits finished; it only makes Done() true. A module still
// Queued ends with 0 bytes and 0 seconds, because its timer never started.
void FleetUpgrade::GiveUp(const QString& reason) {
    for (Module& module : m_modules) {
        if (module.stage == Stage::Ended) continue;
        // A module cut off in its transfer has had what it acknowledged so far.
        End(module, reason, module.outcome.bytes);
    }
}

void FleetUpgrade::SendNext() {
    // Modules already in flight are counted first. A request that ends at once never becomes
    // Asked, so its slot goes to the next Queued module in the same pass.
    int inFlight = 0;
    for (const Module& module : m_modules)
        if (module.stage == Stage::Asked || module.stage == Stage::Fetching) ++inFlight;
    for (Module& module : m_modules) {
        if (inFlight >= m_settings.parallel) break;
        if (module.stage != Stage::Queued) continue;
        SendRequest(module);
        if (module.stage == Stage::Asked) ++inFlight;
    }
    // m_finished makes sure finished is emitted only once, even if SendNext runs again later.
    if (!m_finished && Done()) {
        m_finished = true;
        m_askCheck.stop();
        emit finished();
    }
}

void FleetUpgrade::SendRequest(Module& module) {
    // The timer and the start time are set before the request is built, so a module whose request
    // fails still has both.
    module.sinceRequest.start();
    module.outcome.started = QDateTime::currentDateTime();
    QString error;
    const QByteArray request = m_buildRequest(module.row, &error);
    if (!error.isEmpty()) {
        End(module, error, 0);
        return;
    }
    if (!m_servers.SendUpgradeRequest(m_settings.host, request, module.row.ip)) {
        End(module, QStringLiteral("upgrade request not sent: %1").arg(m_servers.RequestError()),
            0);
        return;
    }
    module.stage = Stage::Asked;
    // The module must open a session within askTimeoutMs of its request, counted by sinceRequest.
    module.askBy = m_settings.askTimeoutMs;
    m_display.SetState(Key(module), QStringLiteral("request sent"));
}

void FleetUpgrade::End(Module& module, const QString& result, int64_t bytes) {
    module.stage = Stage::Ended;
    // Clearing the session means Fetching() no longer finds this module for later signals carrying
    // that number.
    module.session = -1;
    module.outcome.result = result;
    module.outcome.bytes = bytes;
    module.outcome.seconds = module.sinceRequest.isValid()
                                 ? static_cast<double>(module.sinceRequest.nsecsElapsed()) / 1e9
                                 : 0;
    m_display.SetState(Key(module), result);
}

void FleetUpgrade::CheckAskDeadlines() {
    bool ended = false;
    for (Module& module : m_modules) {
        // With askTimeoutMs at 30000, a module still Asked at the first check after 30 s is ended.
        // A module that failed earlier ends with that error rather than "never asked".
        if (module.stage != Stage::Asked || module.sinceRequest.elapsed() < module.askBy) continue;
        End(module,
            module.lastError.isEmpty() ? QStringLiteral("never asked for the image")
                                       : module.lastError,
            module.outcome.bytes);
        ended = true;
    }
    if (ended) SendNext();
}

FleetUpgrade::Module* FleetUpgrade::Fetching(int session) {
    for (Module& module : m_modules)
        if (module.stage == Stage::Fetching && module.session == session) return &module;
    return nullptr;
}

void FleetUpgrade::OnSessionOpened(int session, const QString& clientAddress) {
    // Only a module that was asked is counted; anyone else is served, as the window serves.
    for (Module& module : m_modules) {
        // The session goes to the first Asked module with that client address. Sessions from other
        // addresses, or from modules not Asked, are left uncounted.
        if (module.stage != Stage::Asked || module.row.ip != clientAddress) continue;
        module.stage = Stage::Fetching;
        module.session = session;
        // The count is reset because a repeated ask starts a fresh fetch.
        module.outcome.bytes = 0;
        m_display.SetState(Key(module), QStringLiteral("fetching"));
        return;
    }
}

void FleetUpgrade::OnSessionProgress(int session, int pos, int max) {
    Module* module = Fetching(session);
    // The session may already serve another client whose opening is still on its way.
    if (!module || m_servers.SessionClient(session) != module->row.ip) return;
    // The position counts DATA packets sent, the empty last one included.
    const int64_t sent =
        static_cast<int64_t>(std::max(pos, 0)) * m_servers.SessionBlockSize(session);
    // For example, pos 10 with 512-byte blocks gives 5120 bytes. The cap keeps the count within
    // the image, since the last packets can be short or empty.
    module->outcome.bytes = std::min(sent, m_settings.imageSize);
    m_display.SetProgress(Key(*module), pos, max);
}

void FleetUpgrade::OnSessionEnded(int session, TftpSessionEnd reason) {
    Module* module = Fetching(session);
    // A completed session was told just before, counted or not.
    if (!module || reason == TftpSessionEnd::Completed) return;
    // A client error is not final: the module returns to Asked and keeps its slot, so SendNext is
    // not called.
    if (reason == TftpSessionEnd::ClientError) {
        WaitForAnotherAsk(*module, ReasonFor(reason),
                          QStringLiteral("error from the module; waiting"));
        return;
    }
    // Any other end fails the module with the bytes counted so far and frees its slot for the next
    // request.
    End(*module, ReasonFor(reason), module->outcome.bytes);
    SendNext();
}

void FleetUpgrade::OnImageDelivered(int session, const QString& clientAddress) {
    Module* module = Fetching(session);
    if (!module || module->row.ip != clientAddress) return;
    // The full image size is recorded, whatever the progress count last showed.
    End(*module, QString::fromLatin1(kResultOk), m_settings.imageSize);
    SendNext();
}

void FleetUpgrade::OnFetchNotCounted(int session) {
    if (Module* module = Fetching(session))
        WaitForAnotherAsk(*module, QStringLiteral("fetched another file, not the image"),
                          QStringLiteral("fetched another file; waiting"));
}

void FleetUpgrade::WaitForAnotherAsk(Module& module, const QString& reason, const QString& state) {
    // A loader may ask again; it has the ask time-out to do so.
    module.stage = Stage::Asked;
    module.session = -1;
    module.lastError = reason;
    // The new deadline counts from now; an error at 12 s with a 30 s time-out gives askBy 42000
    // ms.
    module.askBy = module.sinceRequest.elapsed() + m_settings.askTimeoutMs;
    m_display.SetState(Key(module), state);
}

}  // namespace cli
