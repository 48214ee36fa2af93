#pragma once

#include "core/KestruneClasses.h"
#include "core/Settings.h"
#include "core/SiteWatch.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSize>
#include <QThread>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

// Runs the event loop until Done, or for at most Milliseconds; false when it was not done in time.
inline bool WaitUntil(const std::function<bool()> &Done, int Milliseconds)
{
    QElapsedTimer Timer;
    Timer.start();
    while (!Done()) {
        if (Timer.elapsed() > Milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Our environment with HOME, the data, settings and cache folders and a private runtime folder
// below Home; nothing when the runtime folder cannot be made.
inline std::optional<QProcessEnvironment> HomeEnvironment(const QString &Home)
{
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("HOME"), Home);
    Environment.insert(QStringLiteral("XDG_DATA_HOME"), Home + QStringLiteral("/.local/share"));
    Environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/.config"));
    Environment.insert(QStringLiteral("XDG_CACHE_HOME"), Home + QStringLiteral("/.cache"));
    Environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Home + QStringLiteral("/runtime"));
    if (!QDir().mkpath(Home + QStringLiteral("/runtime")) ||
        !QFile::setPermissions(Home + QStringLiteral("/runtime"),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return std::nullopt;
    return Environment;
}

// A home of Kestrune's own for a benchmark: HOME, data, settings and runtime folders below Home,
// sites 1..Count titled "Site N" that open at Url(N) in a window of their own (no tray icon, unless
// the site is one of TrayIconSites) of WindowSize, placed a little apart (or maximised), the
// main window shown at start and a recent update check, so that no start asks the product's server.
// With OwnSessions every site runs in a session of its own (sites-watch.json beside sites.dat),
// else all in the one shared session. Settings are written to the program's settings as well.
struct TKestruneHome
{
    QProcessEnvironment Environment;
    QHash<int, QByteArray> Links; // site number -> the link parameter that opens it
    bool OwnSessions = false;
    QList<int> TrayIconSites;          // their windows hide to a tray icon when closed
    QHash<QString, QVariant> Settings; // more settings: key -> value

    // Site N's own session: the same in every run of a benchmark, and another for each site.
    static QString SessionId(int Site)
    {
        return QString::fromLatin1(QCryptographicHash::hash("kestrune-bench-site-" + QByteArray::number(Site),
                                                            QCryptographicHash::Md5)
                                       .toHex());
    }

    bool Make(const QString &Home, int Count, const std::function<QByteArray(int)> &Url,
              QSize WindowSize = QSize(640, 480), bool Maximised = false)
    {
        const std::optional<QProcessEnvironment> Private = HomeEnvironment(Home);
        if (!Private)
            return false;
        Environment = *Private;
        const QString Data = Home + QStringLiteral("/.local/share/Kestrune");
        TKestrunCollection Sites;
        QList<TSiteWatchEntry> Sessions;
        for (int i = 1; i <= Count; ++i) {
            auto Site = std::make_unique<TKestrunSite>();
            Site->SetTitle("Site " + QByteArray::number(i));
            Site->SetURL(Url(i));
            Site->SetBrowserChoice(1);
            Site->SetMinimizeToTaskbar(TrayIconSites.contains(i) ? 0 : 1);
            Site->SetWindowState(Maximised ? 2 : 0);
            Site->SetWindowRect({20 + i * 10, 20 + i * 10, 20 + i * 10 + WindowSize.width(),
                                 20 + i * 10 + WindowSize.height()});
            Links.insert(i, EncodeLinkParameter(*Site, false));
            if (OwnSessions) {
                TSiteWatchEntry Entry{Site->Title(), Site->URL(), {}};
                Entry.Watch.Session = {TSessionKind::Own, QString(), SessionId(i)};
                Sessions.append(Entry);
            }
            Sites.Add(std::move(Site));
        }
        if (!QDir().mkpath(Data) || !SaveSites(Data, Sites))
            return false;
        if (OwnSessions && !SaveSiteWatches(Data, Sessions))
            return false;
        QSettings Store(Home + QStringLiteral("/.config/") + SettingsOrganization + QLatin1Char('/') +
                            SettingsApplication + QStringLiteral(".conf"),
                        QSettings::IniFormat);
        Store.setValue(LastUpdateCheckKey, EncodeLastUpdateCheck(QDateTime::currentDateTime()));
        Store.setValue(RunMinimizedKey, 0);
        for (auto It = Settings.cbegin(); It != Settings.cend(); ++It)
            Store.setValue(It.key(), It.value());
        Store.sync();
        return Store.status() == QSettings::NoError;
    }
};
