/*
 * Carries SIGTERM and SIGINT from signal context to the event loop through a socket pair. The
 * handler writes the signal number as one byte to one end. A QSocketNotifier on the other end
 * wakes ReadSignals, which emits Received for each byte. The pair lives in a file-scope array, so
 * it serves one instance at a time.
 */
#include "app/TerminationSignals.h"

#include "common/Exception.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

int SignalSockets[2] = {-1, -1};

// Runs in signal context, so it only calls write and restores errno, which write may change under
// the interrupted code.
void OnTerminationSignal(int Signal)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(Signal);
    [[maybe_unused]] const auto written = ::write(SignalSockets[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject *Parent) : QObject(Parent)
{
    // Both ends are made non-blocking, so a full pair makes the handler's write fail instead of
    // blocking.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalSockets) != 0)
        throw Exception(QStringLiteral("Cannot watch for termination signals."));
    ::fcntl(SignalSockets[0], F_SETFL, ::fcntl(SignalSockets[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(SignalSockets[1], F_SETFL, ::fcntl(SignalSockets[1], F_GETFL) | O_NONBLOCK);
    FNotifier = new QSocketNotifier(SignalSockets[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadSignals);

    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by these signals resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &FOldTerm);
    ::sigaction(SIGINT, &action, &FOldInt);
}

TTerminationSignals::~TTerminationSignals()
{
    ::sigaction(SIGTERM, &FOldTerm, nullptr);
    ::sigaction(SIGINT, &FOldInt, nullptr);
    // The previous handlers are restored before the sockets close, so no handler of this class can
    // write to a closed descriptor.
    delete FNotifier;
    ::close(SignalSockets[0]);
    ::close(SignalSockets[1]);
    SignalSockets[0] = SignalSockets[1] = -1;
}

void TTerminationSignals::ReadSignals()
{
    char bytes[16];
    // The loop reads until read returns 0 or -1, which the empty non-blocking end gives, so
    // signals that arrived together are all emitted.
    for (;;) {
        const auto count = ::read(SignalSockets[1], bytes, sizeof bytes);
        if (count <= 0)
            break;
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT Received(static_cast<unsigned char>(bytes[i]));
    }
}
