#include "core/RunTexts.h"
#include "desktop/DesktopServices.h"
#include "mainwindow/Main.h"
#include "mainwindow/SessionKeeper.h"
#include "mainwindow/SiteDlg.h"
#include "mainwindow/SiteIcons.h"
#include "mainwindow/SiteRunner.h"
#include "sitewindow/BrowserWin.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeWidget>

namespace {

constexpr int SiteRole = Qt::UserRole;

} // namespace

TKestrunSite *TfMainForm::RowSite(const QTreeWidgetItem *Row) const
{
    if (!Row)
        return nullptr;
    auto *Site = static_cast<TKestrunSite *>(Row->data(0, SiteRole).value<void *>());
    // A row names a site of the collection or nothing.
    return FBook.Contains(Site) ? Site : nullptr;
}

QTreeWidgetItem *TfMainForm::SelectedRow() const
{
    const QList<QTreeWidgetItem *> Selected = lvSites->selectedItems();
    return Selected.isEmpty() ? nullptr : Selected.first();
}

TKestrunSite *TfMainForm::SelectedSite() const
{
    return RowSite(SelectedRow());
}

void TfMainForm::MoveSelectedSite(int Step)
{
    QTreeWidgetItem *Row = SelectedRow();
    TKestrunSite *Site = RowSite(Row);
    const int From = FBook.IndexOf(Site);
    const int To = From + Step;
    if (!Site || From < 0 || To < 0 || To >= FBook.Count() || lvSites->topLevelItem(From) != Row)
        return;
    FBook.Move(From, To);
    // The list then agrees with the collection, so the order that follows a drag has nothing to do.
    lvSites->takeTopLevelItem(From);
    lvSites->insertTopLevelItem(To, Row);
    lvSites->setCurrentItem(Row);
    Row->setSelected(true);
    lvSitesSelectItem(Row, true);
    SaveSitesNow();
}

void TfMainForm::FollowListOrder()
{
    bool Moved = false;
    for (int i = 0; i < lvSites->topLevelItemCount() && i < FBook.Count(); ++i) {
        const int At = FBook.IndexOf(RowSite(lvSites->topLevelItem(i)));
        if (At > i) {
            FBook.Move(At, i);
            Moved = true;
        }
    }
    if (!Moved)
        return;
    lvSitesSelectItem(SelectedRow(), SelectedRow() != nullptr);
    SaveSitesNow();
}

void TfMainForm::RefreshRow(QTreeWidgetItem *Row, TKestrunSite &Site)
{
    Row->setText(0, QString::fromUtf8(Site.Title()));
    Row->setText(1, QString::fromUtf8(Site.URL()));
    Row->setText(2, WatchedCaption(Site.MonitorChanges(), Site.MonitorInterval()));
    Row->setIcon(0, FIcons->Image(FIcons->IndexOf(Site)));
    Row->setData(0, SiteRole, QVariant::fromValue<void *>(&Site));
    Row->setFlags(Row->flags() & ~Qt::ItemIsDropEnabled);
}

void TfMainForm::FillSiteList()
{
    lvSites->setUpdatesEnabled(false);
    lvSites->clear();
    QList<QTreeWidgetItem *> Rows;
    Rows.reserve(FBook.Count());
    for (int i = 0; i < FBook.Count(); ++i) {
        TKestrunSite &Site = *FBook.At(i);
        auto *Row = new QTreeWidgetItem;
        RefreshRow(Row, Site);
        Rows.append(Row);
    }
    lvSites->addTopLevelItems(Rows);
    ShowEmptyListHint();
    FTray->FillSiteEntries();
    lvSites->setUpdatesEnabled(true);
}

void TfMainForm::lvSitesSelectItem(QTreeWidgetItem *Item, bool Selected)
{
    const bool On = Selected && Item;
    lvSites->setContextMenuPolicy(On ? Qt::CustomContextMenu : Qt::NoContextMenu);
    tbRun->setEnabled(On);
    miOpen->setEnabled(On);
    miOpenDefault->setEnabled(On);
    tbShortCut->setEnabled(On);
    tbEdit->setEnabled(On);
    miModifySite->setEnabled(On);
    tbRemove->setEnabled(On);
    miRemoveSite->setEnabled(On);
    const TKestrunSite *Site = On ? RowSite(Item) : nullptr;
    miWhatChanged->setEnabled(Site && !FBook.WatchOf(*Site).History.isEmpty());
    miForgetData->setEnabled(Site != nullptr);
    const int Index = Site ? FBook.IndexOf(Site) : -1;
    tbMoveUp->setEnabled(Index > 0);
    tbMoveDown->setEnabled(Index >= 0 && Index + 1 < FBook.Count());
}

void TfMainForm::lvSitesDblClick()
{
    if (SelectedRow())
        tbRunClick();
}

void TfMainForm::tbAddClick()
{
    AddSite(QByteArray(), QByteArray());
}

void TfMainForm::tbEditClick()
{
    if (QTreeWidgetItem *Row = SelectedRow())
        EditSite(Row);
}

void TfMainForm::tbRemoveClick()
{
    QTreeWidgetItem *Row = SelectedRow();
    if (!Row)
        return;
    const QString Question =
        QStringLiteral("Are You sure to remove site \"") + Row->text(0) + QStringLiteral("\"?");
    if (FServices.ShowMessage(this, TMsgKind::Confirm, Question, TMsgButtons::YesNo) == TMsgResult::Yes &&
        !FClosed && SelectedRow() == Row)
        RemoveSite(Row);
}

namespace {

void PrepareDialog(TfMainForm &Form, TfSiteDlg &Dialog)
{
    Dialog.SetSessionNames(Form.SessionKeeper().NamedSessions());
    TSiteIcons &Icons = Form.SiteIcons();
    for (int i = 0; i < Icons.Names().size(); ++i)
        Dialog.AddIconItem(Icons.Names()[i], Icons.Image(i));
}

void GiveHandlers(TfMainForm &Form, TfSiteDlg &Dialog)
{
    TSiteIcons &Icons = Form.SiteIcons();
    Dialog.SetOnGetIconFolder([&Icons](TfSiteDlg *, QString &Folder) { Folder = Icons.Folder(); });
    Dialog.SetOnIconAdded([&Icons](TfSiteDlg *, const QString &IconName) { Icons.Added(IconName); });
}

} // namespace

void TfMainForm::AddSite(const QByteArray &Title, const QByteArray &URL)
{
    TfSiteDlg Dialog(this, FImages, FServices, FDownloads);
    PrepareDialog(*this, Dialog);
    Dialog.PrepareNew(Title, URL);
    PrepareShortcutBoxes(Dialog);
    GiveHandlers(*this, Dialog);
    if (Dialog.ShowModal() != QDialog::Accepted || FClosed)
        return;

    auto NewSite = std::make_unique<TKestrunSite>();
    NewSite->Assign(Dialog.EditedSite());
    TKestrunSite &Site = FBook.Add(std::move(NewSite), Dialog.EditedWatch());

    auto *Row = new QTreeWidgetItem;
    RefreshRow(Row, Site);
    lvSites->addTopLevelItem(Row);
    lvSites->setCurrentItem(Row);
    lvSites->setFocus();
    Row->setSelected(true);

    // Written at once: a crash or a logout must not lose the new site.
    SaveSitesNow();

    const std::pair<QCheckBox *, int> Boxes[] = {{Dialog.cbStartMenu, 1},
                                                 {Dialog.cbDesktopIcon, 2},
                                                 {Dialog.cbQuickLaunch, 3},
                                                 {Dialog.cbWindowsStartup, 4}};
    for (const auto &[Box, Place] : Boxes) {
        if (Box->isChecked() && FBook.Contains(&Site))
            FShortcuts.CreateShortcut(Site, Place);
    }
}

void TfMainForm::EditSite(QTreeWidgetItem *Row)
{
    TKestrunSite *Site = RowSite(Row);
    if (!Site)
        return;
    TfSiteDlg Dialog(this, FImages, FServices, FDownloads);
    PrepareDialog(*this, Dialog);
    Dialog.PrepareEdit(*Site);
    Dialog.PrepareWatch(FBook.WatchOf(*Site));
    GiveHandlers(*this, Dialog);
    // The dialog's loop lets other events run: the site may be removed or the program end meanwhile.
    if (Dialog.ShowModal() != QDialog::Accepted || FClosed || !FBook.Contains(Site))
        return;
    const QByteArray OldTitle = Site->Title();
    Site->Assign(Dialog.EditedSite());
    FBook.NoteChanged(*Site);
    // The dialog sets what the monitor compares; changes seen and the zoom set while it was open
    // stay.
    const TSiteWatch Edited = Dialog.EditedWatch();
    TSiteWatch Watch = FBook.WatchOf(*Site);
    const TSiteSession OldSession = Watch.Session;
    Watch.Compare = Edited.Compare;
    Watch.Selector = Edited.Selector;
    // Windows open now keep the session they started in; the next ones run in the new one.
    Watch.Session = Edited.Session;
    Watch.UserAgent = Edited.UserAgent;
    FBook.SetWatch(*Site, Watch);
    // An open window of the site compares as it is told from its next reading on.
    FRunner->SendWatch(Site);
    const int Row0 = FBook.IndexOf(Site);
    if (QTreeWidgetItem *Current = lvSites->topLevelItem(Row0); Current && RowSite(Current) == Site)
        RefreshRow(Current, *Site);
    SaveSitesNow();
    // A box about the save may have let the site go meanwhile.
    if (!FClosed && FBook.Contains(Site))
        FShortcuts.RewriteShortcuts(OldTitle, *Site);
    if (!FClosed && OldSession.Key() != Watch.Session.Key()) {
        if (FBook.Contains(Site) && FRunner->HasWindow(Site))
            sbStatusPanel1->setText(
                QStringLiteral("The open windows of \"%1\" keep their session until they close")
                    .arg(QString::fromUtf8(Site->Title())));
        FSessionKeeper->SessionLeft(OldSession, OldTitle);
    }
}

void TfMainForm::RemoveSite(QTreeWidgetItem *Row)
{
    TKestrunSite *Site = RowSite(Row);
    if (!Site)
        return;
    if (FShortcuts.HasShortcuts(*Site)) {
        const TMsgResult Answer = FServices.ShowMessage(
            this, TMsgKind::Confirm,
            QStringLiteral("There are active shortcuts for this site. Whould you like to remove them too?"),
            TMsgButtons::YesNoCancel);
        if (Answer == TMsgResult::Cancel || FClosed || !FBook.Contains(Site))
            return;
        if (Answer == TMsgResult::Yes)
            FShortcuts.RemoveShortcuts(*Site);
    }
    FShortcuts.RemoveHiddenEntry(*Site);
    const TSiteSession Session = FBook.WatchOf(*Site).Session;
    const QByteArray Title = Site->Title();
    FBook.Remove(Site);
    lvSitesSelectItem(SelectedRow(), SelectedRow() != nullptr);
    SaveSitesNow();
    if (!FClosed)
        FSessionKeeper->SessionLeft(Session, Title);
}

void TfMainForm::ForgetSite(TKestrunSite *Site)
{
    // Its windows and tray entry: the runner and the tray let go of them on the same news.
    QTreeWidgetItem *SiteRow = lvSites->topLevelItem(FBook.IndexOf(Site));
    if (SiteRow && RowSite(SiteRow) == Site)
        delete SiteRow;
}

void TfMainForm::UpdateOpenBrowserCount()
{
    const qsizetype Count = FRunner->OpenBrowsers().size();
    sbStatusPanel0->setText(Count == 0 ? QStringLiteral("No open browsers")
                                       : QStringLiteral("Open browsers: %1").arg(Count));
}
