#include "mainwindow/Main.h"
#include "mainwindow/SiteExchange.h"
#include "mainwindow/SiteIcons.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QStandardPaths>
#include <QTreeWidget>

// Site > Export sites... and Import sites...: the file of the user's choosing, and the imported
// sites in the list and the tray menu.

namespace {

const QString FileFilter = QStringLiteral("Kestrune site lists (*.json);;All files (*)");

QString StartFolder()
{
    const QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(Documents).exists() ? Documents : QDir::homePath();
}

} // namespace

void TfMainForm::miExportSitesClick()
{
    const QString Path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export sites"),
        QDir(StartFolder()).filePath(QStringLiteral("kestrune-sites.json")), FileFilter);
    if (Path.isEmpty() || FClosed)
        return;
    FExchange->ExportSites(Path);
}

void TfMainForm::miImportSitesClick()
{
    const QString Path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Import sites"), StartFolder(), FileFilter);
    if (Path.isEmpty() || FClosed)
        return;
    FExchange->ImportSites(Path);
}

void TfMainForm::ShowImportedSites(const QList<TKestrunSite *> &Sites)
{
    for (TKestrunSite *Site : Sites) {
        auto *Row = new QTreeWidgetItem;
        RefreshRow(Row, *Site);
        lvSites->addTopLevelItem(Row);
    }
    // Up and Down follow the selected site's new place in a longer list.
    lvSitesSelectItem(SelectedRow(), SelectedRow() != nullptr);
    SaveSitesNow();
}
