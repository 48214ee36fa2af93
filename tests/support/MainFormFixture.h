#pragma once

#include "core/Settings.h"
#include "mainwindow/Main.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QSettings>
#include <QStringList>
#include <QTreeWidget>
#include <QtTest>

// The main window's start-up asks the product's server for a newer version once a week: the
// settings of this process say that it asked just now.
inline void MarkUpdateCheckedNow()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    Store.setValue(LastUpdateCheckKey, EncodeLastUpdateCheck(QDateTime::currentDateTime()));
}

// A site of a test's sites file. Unless the test says otherwise it opens in the system's browser,
// which the test's desktop only writes down, at an address where nothing answers.
struct TSiteSpec
{
    QByteArray Title;
    QByteArray URL = "http://127.0.0.1:9/mail";
    quint8 BrowserChoice = 0;
    QByteArray IconName = "web";
};

// Writes the sites file in Folder. Placed: every site's window opens in its normal state at
// (10, 10), 400 x 300, whatever the screen.
inline void WriteSites(const QString &Folder, const QList<TSiteSpec> &Specs, bool Placed = false)
{
    TKestrunCollection Sites;
    for (const TSiteSpec &Spec : Specs) {
        auto Site = std::make_unique<TKestrunSite>();
        Site->SetTitle(Spec.Title);
        Site->SetURL(Spec.URL);
        Site->SetBrowserChoice(Spec.BrowserChoice);
        Site->SetIconName(Spec.IconName);
        if (Placed) {
            Site->SetWindowState(0);
            Site->SetWindowRect({10, 10, 410, 310});
        }
        Sites.Add(std::move(Site));
    }
    QVERIFY(SaveSites(Folder, Sites));
}

// The titles of the sites file in Folder, in its order.
inline QList<QByteArray> SavedTitles(const QString &Folder)
{
    TKestrunCollection Sites;
    LoadSites(Folder, Sites);
    QList<QByteArray> Titles;
    for (int i = 0; i < Sites.Count(); ++i)
        Titles.append(Sites[i]->Title());
    return Titles;
}

// The site list's rows, top to bottom.
inline QStringList RowCaptions(const TfMainForm &Form)
{
    QStringList Captions;
    for (int i = 0; i < Form.lvSites->topLevelItemCount(); ++i)
        Captions.append(Form.lvSites->topLevelItem(i)->text(0));
    return Captions;
}

// The tray menu's entries between two of its delimiters.
inline QStringList TrayCaptions(const TfMainForm &Form, const QAction *After, const QAction *Before)
{
    const QList<QAction *> Entries = Form.Tray().pmTray()->actions();
    QStringList Captions;
    for (qsizetype i = Entries.indexOf(After) + 1; i < Entries.indexOf(Before); ++i)
        Captions.append(Entries[i]->text());
    return Captions;
}

// The tray menu's site entries, top to bottom.
inline QStringList TraySites(const TfMainForm &Form)
{
    return TrayCaptions(Form, Form.Tray().miTraySitesDelimiter(), Form.Tray().miTrayOpenedSitesDelimiter());
}
