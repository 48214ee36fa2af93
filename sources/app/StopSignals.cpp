#include "app/StopSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler is handed nothing but the signal's number: the socket it writes to is the one
// thing it can only find at file level. Set and cleared by the one TStopSignals.
std::atomic<int> HandlerSocket{-1};

void OnStopSignal(int)
{
    const int Socket = HandlerSocket.load();
    if (Socket < 0)
        return;
    const char Byte = 1;
    // send() rather than write(): should the socket be closed under a late signal, that is no
    // SIGPIPE, and a number reused by a file is no socket.
    const ssize_t Written = ::send(Socket, &Byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    (void)Written;
}

constexpr int StopSignalNumbers[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

TStopSignals::TStopSignals(std::function<void()> OnStop, QObject *Parent)
    : QObject(Parent), FOnStop(std::move(OnStop))
{
    if (HandlerSocket.load() >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, FPair) != 0)
        return;
    ::fcntl(FPair[1], F_SETFL, ::fcntl(FPair[1], F_GETFL) | O_NONBLOCK);
    HandlerSocket = FPair[1];
    struct sigaction Action = {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    for (const int Number : StopSignalNumbers) {
        if (::sigaction(Number, &Action, nullptr) != 0)
            return;
    }
    FNotifier = std::make_unique<QSocketNotifier>(FPair[0], QSocketNotifier::Read);
    connect(FNotifier.get(), &QSocketNotifier::activated, this, &TStopSignals::Drain);
}

TStopSignals::~TStopSignals()
{
    if (FPair[0] < 0)
        return;
    // The handler stays: by now the program is ending, and a session's end or a service manager
    // often signals it again (once to the process, once to its group). With the default action
    // back, that second signal would kill a program that was ending well. Programs started from
    // here still begin with the default actions, as a handler does not outlive exec().
    HandlerSocket = -1;
    FNotifier.reset();
    ::close(FPair[0]);
    ::close(FPair[1]);
}

void TStopSignals::Drain()
{
    char Bytes[16];
    while (::recv(FPair[0], Bytes, sizeof Bytes, MSG_DONTWAIT) > 0) {
    }
    if (FOnStop)
        FOnStop();
}
