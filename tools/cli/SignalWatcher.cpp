/*
 * Delivers SIGINT, SIGTERM and SIGHUP to Qt through a pipe. The handler writes the signal number
 * as one byte, and a socket notifier on the read end emits interrupted for each byte on the event
 * loop.
 */
#include "tools/cli/SignalWatcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

namespace cli {
namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const auto ignored = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    // The pipe is created once per process and reused by later watchers. It is non-blocking, so
    // neither the handler nor the drain loop waits.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::OnReadable);
}

SignalWatcher::~SignalWatcher() {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) std::signal(number, SIG_DFL);
}

void SignalWatcher::OnReadable() {
    unsigned char byte = 0;
    // The pipe keeps a signal that arrives between two event loops for the next one.
    while (::read(signalPipe[0], &byte, 1) == 1) emit interrupted(byte);
}

}  // namespace cli
