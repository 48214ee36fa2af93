#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (the terminal that started us went away, as at the end of a session)
// reach the event loop: the handler only writes a byte to a socket whose other end a notifier reads,
// and OnStop runs there. One per process, made once the application object exists; after its end
// the signals are ignored, as they come while the program ends.
class TStopSignals : public QObject
{
    Q_OBJECT

public:
    explicit TStopSignals(std::function<void()> OnStop, QObject *Parent = nullptr);
    ~TStopSignals() override;
    TStopSignals(const TStopSignals &) = delete;
    TStopSignals &operator=(const TStopSignals &) = delete;

    // False when the signals could not be taken: they then end the program as they always do.
    bool Installed() const { return FNotifier != nullptr; }

private:
    void Drain();

    std::function<void()> FOnStop;
    int FPair[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> FNotifier;
};
