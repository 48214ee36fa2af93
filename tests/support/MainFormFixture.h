#pragma once

#include "core/Settings.h"
#include "mainwindow/Main.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QSettings>
#include <QStringList>
#include <QTreeWidget>

// The main window's start-up asks the product's server for a newer version once a week: the
// settings of this process say that it asked just now.
inline void MarkUpdateCheckedNow()
{
    QSettings Store(SettingsOrganization, SettingsApplication);
    Store.setValue(LastUpdateCheckKey, EncodeLastUpdateCheck(QDateTime::currentDateTime()));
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
