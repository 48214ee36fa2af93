#include "mainwindow/IconPreview.h"
#include "mainwindow/SiteDlg.h"
#include "services/DataModuleUnit.h"
#include "services/Download.h"
#include "support/SampleIcons.h"
#include "support/TestDesktopServices.h"
#include "support/TestHttpServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

Q_DECLARE_METATYPE(TSiteSession)

class TestSiteDlg : public QObject
{
    Q_OBJECT

private slots:
    void init() { FDesktop.ResetBoxes(); }
    void cleanup()
    {
        FDesktop.ResetBoxes();
        FDesktop.DialogRunner = nullptr;
    }

    void validation_data();
    void validation();
    void newSiteStartsWithDefaults();
    void hiddenFieldsAndUntouchedBytesCarriedThrough();
    void monitorTurnedOn();
    void editedFieldsStoredAsTyped();
    void iconSelection_data();
    void iconSelection();
    void longTextsNeverCut();
    void twoModes();
    void keepsRunningAndMuted();
    void sessionChoice_data();
    void sessionChoice();
    void clickOnSurfaceActsAsOk();
    void downloadedIconIsSelectedAndReported();
    void iconDownloadWaitsWithoutHoldingTheProgram_data();
    void iconDownloadWaitsWithoutHoldingTheProgram();

private:
    TdmMain FImages;
    TTestDesktopServices FDesktop;
    TDownloads FDownloads;
};

void TestSiteDlg::validation_data()
{
    QTest::addColumn<QString>("Title");
    QTest::addColumn<QString>("URL");
    QTest::addColumn<QString>("Message"); // empty: accepted

    QTest::newRow("both empty: one box, two lines, title first")
        << QString() << QString()
        << QStringLiteral("Title can not be empty.\r\nSite URL must be present.\r\n");
    QTest::newRow("empty title") << QString() << QStringLiteral("http://a")
                                 << QStringLiteral("Title can not be empty.\r\n");
    QTest::newRow("empty URL") << QStringLiteral("A") << QString()
                               << QStringLiteral("Site URL must be present.\r\n");
    QTest::newRow("blanks-only title accepted")
        << QStringLiteral("   ") << QStringLiteral("http://") << QString();
    QTest::newRow("bare host accepted")
        << QStringLiteral("A") << QStringLiteral("mail.example.org") << QString();
    // A site is a web page: other schemes are refused by name.
    QTest::newRow("local file")
        << QStringLiteral("A") << QStringLiteral("file:///etc/passwd")
        << QStringLiteral("The address \"file:///etc/passwd\" uses the scheme \"file:\". Kestrune opens only "
                          "web addresses (http: and https:).\r\n");
    QTest::newRow("empty title and a script")
        << QString() << QStringLiteral("javascript:alert(1)")
        << QStringLiteral("Title can not be empty.\r\nThe address \"javascript:alert(1)\" uses the scheme "
                          "\"javascript:\". Kestrune opens only web addresses (http: and https:).\r\n");
    QTest::newRow("untrimmed text accepted")
        << QStringLiteral(" Mail ") << QStringLiteral(" HTTP://X/ ") << QString();
}

void TestSiteDlg::validation()
{
    QFETCH(QString, Title);
    QFETCH(QString, URL);
    QFETCH(QString, Message);

    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.PrepareNew(QByteArray(), QByteArray());
    Dialog.edTitle->setText(Title);
    Dialog.edURL->setText(URL);
    Dialog.btnOk->click();

    const QList<TBoxRecord> Boxes = FDesktop.TakeBoxes();
    if (Message.isEmpty()) {
        QVERIFY(Boxes.isEmpty());
        QCOMPARE(Dialog.result(), int(QDialog::Accepted));
        QCOMPARE(Dialog.EditedSite().Title(), Title.toUtf8());
        QCOMPARE(Dialog.EditedSite().URL(), URL.toUtf8());
    } else {
        QCOMPARE(Boxes.size(), 1);
        QCOMPARE(Boxes[0].Kind, TMsgKind::Error);
        QCOMPARE(Boxes[0].Buttons, TMsgButtons::Ok);
        QCOMPARE(Boxes[0].Text, Message);
        QCOMPARE(Dialog.result(), 0);
        // The entries stay as they were, and nothing was stored.
        QCOMPARE(Dialog.edTitle->text(), Title);
        QCOMPARE(Dialog.edURL->text(), URL);
        QCOMPARE(Dialog.EditedSite().Title(), QByteArray());
    }
}

void TestSiteDlg::newSiteStartsWithDefaults()
{
    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.PrepareNew(QByteArray(), QByteArray());
    QCOMPARE(Dialog.windowTitle(), QStringLiteral("Kestrune"));
    QCOMPARE(Dialog.edTitle->text(), QString());
    QCOMPARE(Dialog.edURL->text(), QStringLiteral("http://"));
    QVERIFY(Dialog.rbKestruneBrowser->isChecked());
    QVERIFY(!Dialog.cbRunAsTrayIcon->isChecked());
    // The option says what it does here: on a desktop without a tray, what happens instead.
    for (const bool Tray : {true, false}) {
        FDesktop.TrayAvailable = Tray;
        TfSiteDlg Other(nullptr, FImages, FDesktop, FDownloads);
        QVERIFY(Other.cbRunAsTrayIcon->toolTip().contains(QStringLiteral("hides to it")));
        QCOMPARE(
            Other.cbRunAsTrayIcon->toolTip().contains(QStringLiteral("minimises to the taskbar instead")),
            !Tray);
    }
    FDesktop.TrayAvailable = false;
    for (QCheckBox *Box :
         {Dialog.cbStartMenu, Dialog.cbDesktopIcon, Dialog.cbQuickLaunch, Dialog.cbWindowsStartup})
        QVERIFY(!Box->isChecked());

    // A link's title and URL fill the fields; "http://" passes the check and is kept as typed.
    TfSiteDlg FromLink(nullptr, FImages, FDesktop, FDownloads);
    FromLink.PrepareNew(QByteArrayLiteral("Caf\xc3\xa9"), QByteArray());
    QCOMPARE(FromLink.edTitle->text(), QStringLiteral("Caf\u00e9"));
    FromLink.btnOk->click();
    QCOMPARE(FromLink.EditedSite().Title(), QByteArrayLiteral("Caf\xc3\xa9"));
    QCOMPARE(FromLink.EditedSite().URL(), QByteArrayLiteral("http://"));
    QCOMPARE(FromLink.EditedSite().MinimizeToTaskbar(), quint8(1));
    QCOMPARE(FromLink.EditedSite().BrowserChoice(), quint8(1));
}

void TestSiteDlg::hiddenFieldsAndUntouchedBytesCarriedThrough()
{
    // Bytes that are not UTF-8 (a file written elsewhere) and values the dialog never offers.
    TKestrunSite Site;
    Site.SetTitle(QByteArrayLiteral("Old\xff title"));
    Site.SetURL(QByteArrayLiteral("http://x/\xfe"));
    Site.SetUserName(QByteArrayLiteral("bob"));
    Site.SetPassword(QByteArray("p\xff\x00w", 4));
    Site.SetMonitorChanges(1);
    Site.SetMonitorInterval(7);
    Site.SetMinimizeToTaskbar(0);

    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.PrepareEdit(Site);
    QVERIFY(Dialog.cbRunAsTrayIcon->isChecked());
    Dialog.btnOk->click();
    QCOMPARE(Dialog.result(), int(QDialog::Accepted));
    const TKestrunSite &Edited = Dialog.EditedSite();
    QCOMPARE(Edited.Title(), Site.Title());
    QCOMPARE(Edited.URL(), Site.URL());
    QCOMPARE(Edited.UserName(), Site.UserName());
    QCOMPARE(Edited.Password(), Site.Password());
    QCOMPARE(Edited.MonitorChanges(), quint8(1));
    QCOMPARE(Edited.MonitorInterval(), quint8(7));
    QCOMPARE(Edited.MinimizeToTaskbar(), quint8(0));

    Site.SetMonitorInterval(2);
    Site.SetBrowserChoice(2); // only a file gives it: it opens the system browser, and is shown so
    TfSiteDlg Second(nullptr, FImages, FDesktop, FDownloads);
    Second.PrepareEdit(Site);
    QVERIFY(Second.rbSystemBrowser->isChecked());
    Second.btnOk->click();
    QCOMPARE(Second.EditedSite().MonitorInterval(), quint8(2));
    QCOMPARE(Second.EditedSite().BrowserChoice(), quint8(0));
}

// The monitor's controls: the box turns the interval list on and off, and both are stored.
void TestSiteDlg::monitorTurnedOn()
{
    TKestrunSite Site;
    Site.SetTitle("News");
    Site.SetMonitorInterval(2);
    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.PrepareEdit(Site);
    QVERIFY(Dialog.cbMonitorChanges->isEnabled());
    QVERIFY(!Dialog.cbMonitorChanges->isChecked());
    QVERIFY(!Dialog.cmbMonitorTime->isEnabled());
    QCOMPARE(Dialog.cmbMonitorTime->currentText(), QStringLiteral("each 5 minutes"));
    Dialog.cbMonitorChanges->click();
    QVERIFY(Dialog.cmbMonitorTime->isEnabled());
    Dialog.cmbMonitorTime->setCurrentIndex(0);
    QCOMPARE(Dialog.cmbMonitorTime->currentText(), QStringLiteral("once per minute"));
    Dialog.btnOk->click();
    QCOMPARE(Dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Dialog.EditedSite().MonitorChanges(), quint8(1));
    QCOMPARE(Dialog.EditedSite().MonitorInterval(), quint8(0));

    TfSiteDlg Off(nullptr, FImages, FDesktop, FDownloads);
    Off.PrepareEdit(Dialog.EditedSite());
    QVERIFY(Off.cbMonitorChanges->isChecked());
    Off.cbMonitorChanges->click();
    QVERIFY(!Off.cmbMonitorTime->isEnabled());
    Off.btnOk->click();
    QCOMPARE(Off.EditedSite().MonitorChanges(), quint8(0));
    QCOMPARE(Off.EditedSite().MonitorInterval(), quint8(0));
}

void TestSiteDlg::editedFieldsStoredAsTyped()
{
    TKestrunSite Site;
    Site.SetTitle(QByteArrayLiteral("Old\xff"));
    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.PrepareEdit(Site);
    Dialog.edTitle->setText(QStringLiteral("  New \u00e9 "));
    Dialog.edURL->setText(QStringLiteral("HTTPS://Example.org/A"));
    Dialog.rbSystemBrowser->setChecked(true);
    Dialog.cbRunAsTrayIcon->setChecked(true);
    Dialog.btnOk->click();
    QCOMPARE(Dialog.EditedSite().Title(), QByteArrayLiteral("  New \xc3\xa9 "));
    QCOMPARE(Dialog.EditedSite().URL(), QByteArrayLiteral("HTTPS://Example.org/A"));
    QCOMPARE(Dialog.EditedSite().BrowserChoice(), quint8(0));
    QCOMPARE(Dialog.EditedSite().MinimizeToTaskbar(), quint8(0));
}

void TestSiteDlg::longTextsNeverCut()
{
    // Longer than the 32,767 characters a line edit takes by default.
    const QByteArray LongURL = "http://127.0.0.1/" + QByteArray(40000, 'u');
    TKestrunSite Site;
    Site.SetTitle("Long");
    Site.SetURL(LongURL);
    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.PrepareEdit(Site);
    Dialog.edTitle->setText(QString(40000, QLatin1Char('t')));
    Dialog.btnOk->click();
    QCOMPARE(Dialog.EditedSite().URL(), LongURL);
    QCOMPARE(Dialog.EditedSite().Title(), QByteArray(40000, 't'));
}

void TestSiteDlg::iconSelection_data()
{
    QTest::addColumn<QStringList>("Names");
    QTest::addColumn<bool>("Edit");
    QTest::addColumn<QByteArray>("SiteIcon");
    QTest::addColumn<int>("Selected");
    QTest::addColumn<QByteArray>("Stored");

    const QStringList Names = {QStringLiteral("mail"), QStringLiteral("WEB"), QStringLiteral("web")};
    QTest::newRow("new site preselects web in any case")
        << Names << false << QByteArray() << 1 << QByteArray("WEB");
    QTest::newRow("new site without a web icon selects none")
        << QStringList{QStringLiteral("mail")} << false << QByteArray() << -1 << QByteArray();
    QTest::newRow("new site, no icons at all")
        << QStringList() << false << QByteArray() << -1 << QByteArray();
    QTest::newRow("edit finds its icon ignoring case")
        << Names << true << QByteArray("MAIL") << 0 << QByteArray("mail");
    QTest::newRow("edit of a site whose icon is gone stores none")
        << Names << true << QByteArray("deleted") << -1 << QByteArray();
}

void TestSiteDlg::iconSelection()
{
    QFETCH(QStringList, Names);
    QFETCH(bool, Edit);
    QFETCH(QByteArray, SiteIcon);
    QFETCH(int, Selected);
    QFETCH(QByteArray, Stored);

    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    for (const QString &Name : Names)
        Dialog.AddIconItem(Name);
    TKestrunSite Site;
    Site.SetTitle("T");
    Site.SetIconName(SiteIcon);
    if (Edit)
        Dialog.PrepareEdit(Site);
    else
        Dialog.PrepareNew(QByteArray(), QByteArray());
    QCOMPARE(Dialog.cmbIcon->count(), Names.size());
    QCOMPARE(Dialog.cmbIcon->currentIndex(), Selected);
    Dialog.edTitle->setText(QStringLiteral("T"));
    Dialog.btnOk->click();
    QCOMPARE(Dialog.EditedSite().IconName(), Stored);
}

// Both settings of the site's life in the background come in with its settings and go back out.
void TestSiteDlg::keepsRunningAndMuted()
{
    TKestrunSite Site;
    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.PrepareEdit(Site);
    TSiteWatch Watch;
    Watch.KeepRunning = true;
    Watch.Zoom = 1.5;
    Dialog.PrepareWatch(Watch);
    QVERIFY(Dialog.cbKeepRunning->isChecked());
    QVERIFY(!Dialog.cbMuted->isChecked());
    Dialog.cbKeepRunning->click();
    Dialog.cbMuted->click();
    const TSiteWatch Edited = Dialog.EditedWatch();
    QVERIFY(!Edited.KeepRunning);
    QVERIFY(Edited.Muted);
    QCOMPARE(Edited.Zoom, 1.5);
}

void TestSiteDlg::twoModes()
{
    TfSiteDlg New(nullptr, FImages, FDesktop, FDownloads);
    New.PrepareNew(QByteArray(), QByteArray());
    QCOMPARE(New.height(), 468);
    QVERIFY(!New.gbDefaultShortcuts->isHidden());
    QVERIFY(New.gbDefaultShortcuts->isEnabled());

    TKestrunSite Site;
    TfSiteDlg Edit(nullptr, FImages, FDesktop, FDownloads);
    Edit.PrepareEdit(Site);
    QCOMPARE(Edit.width(), New.width());
    QCOMPARE(Edit.height(), 364);
    QVERIFY(Edit.gbDefaultShortcuts->isHidden());
    QVERIFY(!Edit.gbDefaultShortcuts->isEnabled());
    // The buttons keep their distance to the bottom edge, and stay clear of the fields above.
    QCOMPARE(Edit.height() - Edit.btnOk->y(), New.height() - New.btnOk->y());
    QCOMPARE(Edit.btnCancel->y(), Edit.btnOk->y());
    QVERIFY(Edit.btnOk->geometry().bottom() < Edit.height());
    QVERIFY(Edit.cbRunAsTrayIcon->geometry().bottom() < Edit.btnOk->y());
    // The monitor's row, offered in both modes, stays clear of the separator and the shortcuts.
    for (TfSiteDlg *Dialog : {&New, &Edit}) {
        QVERIFY(!Dialog->cbMonitorChanges->isHidden());
        QVERIFY(!Dialog->cmbMonitorTime->isHidden());
        QVERIFY(Dialog->edSelector->geometry().bottom() < Dialog->Bevel1->y());
        QVERIFY(Dialog->gbSecurity->isHidden());
    }
    QVERIFY(New.edSelector->geometry().bottom() < New.cmbSession->y());
    for (TfSiteDlg *Dialog : {&New, &Edit})
        QVERIFY(Dialog->edUserAgent->geometry().bottom() < Dialog->Bevel1->y());
    QVERIFY(New.edUserAgent->geometry().bottom() < New.gbDefaultShortcuts->y());
    QVERIFY(New.gbDefaultShortcuts->geometry().bottom() < New.btnOk->y());
}

void TestSiteDlg::sessionChoice_data()
{
    QTest::addColumn<TSiteSession>("Before");
    QTest::addColumn<QString>("Entry"); // the list's entry chosen
    QTest::addColumn<QString>("Name");  // typed as the new session's name
    QTest::addColumn<QString>("Agent");
    QTest::addColumn<QString>("Error"); // the box Ok shows, if any
    QTest::addColumn<TSiteSession>("After");
    const TSiteSession Own{TSessionKind::Own, QString(), QStringLiteral("0123456789abcdef0123456789abcdef")};
    const TSiteSession Work = TSiteSession::Named(QStringLiteral("Work"));
    QTest::newRow("own kept with its id")
        << Own << QStringLiteral("its own") << QString() << QString() << QString() << Own;
    QTest::newRow("to a named one") << Own << QStringLiteral("\"Work\"") << QString() << QString()
                                    << QString() << Work;
    QTest::newRow("a site's named one is offered")
        << TSiteSession::Named(QStringLiteral("Home")) << QStringLiteral("\"Home\"") << QString() << QString()
        << QString() << TSiteSession::Named(QStringLiteral("Home"));
    QTest::newRow("private") << Work << QStringLiteral("private") << QString() << QString() << QString()
                             << TSiteSession::Private();
    QTest::newRow("a new named one") << Own << QStringLiteral("new named session...")
                                     << QStringLiteral("  Family   mail ") << QString() << QString()
                                     << TSiteSession::Named(QStringLiteral("Family mail"));
    const QString NoName = QStringLiteral("The new session needs a name of 1 to 64 characters, other than "
                                          "\"own\" and \"private\".\r\n");
    QTest::newRow("a new one without a name")
        << Own << QStringLiteral("new named session...") << QString() << QString() << NoName << Own;
    QTest::newRow("a new one named own") << Own << QStringLiteral("new named session...")
                                         << QStringLiteral("own") << QString() << NoName << Own;
    QTest::newRow("a user agent of its own")
        << Own << QStringLiteral("its own") << QString() << QStringLiteral(" Mozilla/5.0 Custom/1.0 ")
        << QString() << Own;
    QTest::newRow("a user agent that cannot be sent")
        << Own << QStringLiteral("its own") << QString() << QStringLiteral("Caf\u00e9/1.0")
        << QStringLiteral("The user agent can only hold printable ASCII characters.\r\n") << Own;
}

void TestSiteDlg::sessionChoice()
{
    QFETCH(TSiteSession, Before);
    QFETCH(QString, Entry);
    QFETCH(QString, Name);
    QFETCH(QString, Agent);
    QFETCH(QString, Error);
    QFETCH(TSiteSession, After);
    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.SetSessionNames({QStringLiteral("Shared"), QStringLiteral("Work")});
    TKestrunSite Site;
    Site.SetTitle("Mail");
    Site.SetURL("https://mail.example/");
    Dialog.PrepareEdit(Site);
    TSiteWatch Watch;
    Watch.Session = Before;
    Watch.Zoom = 1.5;
    Dialog.PrepareWatch(Watch);
    // Each choice says in a line what it means; only a new one asks for a name.
    const int Index = Dialog.cmbSession->findText(Entry);
    QVERIFY2(Index >= 0, qPrintable(Entry));
    Dialog.cmbSession->setCurrentIndex(Index);
    QCOMPARE(Dialog.lblSessionNote->text(),
             TfSiteDlg::SessionNote(Dialog.cmbSession->currentData().toString()));
    QVERIFY(!Dialog.lblSessionNote->text().isEmpty());
    QCOMPARE(Dialog.edSessionName->isHidden(), Entry != QStringLiteral("new named session..."));
    Dialog.edSessionName->setText(Name);
    Dialog.edUserAgent->setText(Agent);
    Dialog.btnOkClick();
    QCOMPARE(BoxTexts(FDesktop.TakeBoxes()), Error.isEmpty() ? QStringList() : QStringList{Error});
    QCOMPARE(Dialog.result(), int(Error.isEmpty() ? QDialog::Accepted : QDialog::Rejected));
    if (!Error.isEmpty())
        return;
    const TSiteWatch Edited = Dialog.EditedWatch();
    QCOMPARE(Edited.Session, After);
    QCOMPARE(Edited.UserAgent, Agent.trimmed());
    QCOMPARE(Edited.Zoom, 1.5);
}

void TestSiteDlg::clickOnSurfaceActsAsOk()
{
    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.PrepareNew(QByteArray(), QByteArray());
    Dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Dialog));
    const QPoint Empty(Dialog.width() - 4, 4);
    QVERIFY(!Dialog.childAt(Empty));

    // Empty title: the click validates like "Ok" and the dialog stays open.
    QTest::mouseClick(&Dialog, Qt::LeftButton, {}, Empty);
    QCOMPARE(FDesktop.TakeBoxes().size(), 1);
    QVERIFY(Dialog.isVisible());

    Dialog.edTitle->setText(QStringLiteral("A"));
    QTest::mouseClick(&Dialog, Qt::LeftButton, {}, Empty);
    QCOMPARE(Dialog.result(), int(QDialog::Accepted));
    QVERIFY(!Dialog.isVisible());

    // Cancel closes with Cancel and stores nothing.
    TfSiteDlg Other(nullptr, FImages, FDesktop, FDownloads);
    Other.PrepareNew(QByteArrayLiteral("X"), QByteArray());
    Other.show();
    Other.btnCancel->click();
    QCOMPARE(Other.result(), int(QDialog::Rejected));
    QCOMPARE(Other.EditedSite().Title(), QByteArray());
}

void TestSiteDlg::downloadedIconIsSelectedAndReported()
{
    TfSiteDlg Dialog(nullptr, FImages, FDesktop, FDownloads);
    Dialog.AddIconItem(QStringLiteral("mail"));
    Dialog.PrepareNew(QByteArray(), QByteArray());
    QStringList Reported;
    Dialog.SetOnIconAdded([&Reported](TfSiteDlg *, const QString &Name) { Reported.append(Name); });
    Dialog.SetOnGetIconFolder([](TfSiteDlg *, QString &Folder) { Folder = QStringLiteral("/data/Icons/"); });
    QCOMPARE(Dialog.IconFolder(), QStringLiteral("/data/Icons/"));

    Dialog.IconDownloaded(QStringLiteral("example"), QIcon());
    QCOMPARE(Reported, QStringList{QStringLiteral("example")});
    QCOMPARE(Dialog.cmbIcon->currentText(), QStringLiteral("example"));
}

void TestSiteDlg::iconDownloadWaitsWithoutHoldingTheProgram_data()
{
    QTest::addColumn<QString>("ending"); // "cancel", "escape" or "deadline"
    QTest::addColumn<int>("deadline");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("Cancel pressed: nothing saved, nothing said")
        << QStringLiteral("cancel") << 0 << QStringList();
    QTest::newRow("Escape on the box: the same") << QStringLiteral("escape") << 0 << QStringList();
    QTest::newRow("deadline passed: not found")
        << QStringLiteral("deadline") << 2000 << QStringList{QStringLiteral("Favorite icon not found!")};
}

// A real icon, one byte every 300 ms: it would take minutes to come, and would be saved if it did.
void TestSiteDlg::iconDownloadWaitsWithoutHoldingTheProgram()
{
    QFETCH(QString, ending);
    QFETCH(int, deadline);
    QFETCH(QStringList, messages);

    TDownloadTimes Times;
    if (deadline > 0)
        Times.TotalDeadlineMs = deadline;
    TDownloads Downloads(Times);
    TDripServer Server(SampleIcon(5));
    QTemporaryDir Dir;
    int Previews = 0;
    FDesktop.RunDialogsOf<TfIconPreviewDlg>([&Previews](TfIconPreviewDlg &Preview) {
        ++Previews;
        Preview.Button1Click();
        return Preview.result();
    });
    TfSiteDlg Dialog(nullptr, FImages, FDesktop, Downloads);
    Dialog.PrepareNew(QByteArrayLiteral("Site"), QByteArray());
    Dialog.SetOnGetIconFolder(
        [&Dir](TfSiteDlg *, QString &Folder) { Folder = Dir.path() + QStringLiteral("/"); });
    QStringList Reported;
    Dialog.SetOnIconAdded([&Reported](TfSiteDlg *, const QString &Name) { Reported.append(Name); });
    Dialog.show();
    QPushButton Other(QStringLiteral("Another window"));
    int OtherClicks = 0;
    connect(&Other, &QPushButton::clicked, this, [&OtherClicks] { ++OtherClicks; });
    Other.show();
    const int Images = FImages.ilSites.Count();

    Dialog.edURL->setText(Server.Url("/index.html"));
    QElapsedTimer Clock;
    Clock.start();
    Dialog.sbDownloadIcon->click();
    // The click is over while the transfer goes on, and a box says so.
    QCOMPARE(Server.Ended, 0);
    QTRY_COMPARE(Server.Connections, 1);
    auto *Waiting = Dialog.findChild<QProgressDialog *>();
    QVERIFY(Waiting);
    QVERIFY(Waiting->isVisible());
    QCOMPARE(Waiting->labelText(), QStringLiteral("Downloading favorite icon..."));
    QCOMPARE(Waiting->windowModality(), Qt::WindowModal);
    auto *CancelButton = Waiting->findChild<QPushButton *>();
    QVERIFY(CancelButton);
    QCOMPARE(CancelButton->text(), QStringLiteral("Cancel"));
    QVERIFY(!Dialog.sbDownloadIcon->isEnabled());
    // The rest of the program takes input meanwhile.
    QTest::mouseClick(&Other, Qt::LeftButton);
    QCOMPARE(OtherClicks, 1);
    QCOMPARE(Server.Ended, 0);

    int Bound = deadline + 5000;
    if (ending != QLatin1String("deadline")) {
        if (ending == QLatin1String("cancel"))
            QTest::mouseClick(CancelButton, Qt::LeftButton);
        else
            QTest::keyClick(Waiting, Qt::Key_Escape);
        Bound = int(Clock.elapsed()) + 5000;
    }
    // The transfer ends well before the server would let go.
    QTRY_COMPARE_WITH_TIMEOUT(Server.Ended, 1, Bound);
    QTRY_VERIFY_WITH_TIMEOUT(Dialog.sbDownloadIcon->isEnabled(), 5000);
    QVERIFY2(Clock.elapsed() < Bound, qPrintable(QString::number(Clock.elapsed())));
    QTRY_VERIFY(!Dialog.findChild<QProgressDialog *>());
    // Nothing comes of it later either.
    QTest::qWait(500);
    QList<TBoxRecord> Boxes = FDesktop.TakeBoxes();
    QStringList Shown;
    for (const TBoxRecord &Box : Boxes)
        Shown.append(Box.Text);
    QCOMPARE(Shown, messages);
    QCOMPARE(Previews, 0);
    QVERIFY(Reported.isEmpty());
    QCOMPARE(Dialog.cmbIcon->count(), 0);
    QCOMPARE(FImages.ilSites.Count(), Images);
    QVERIFY(QDir(Dir.path()).isEmpty());
    QCOMPARE(Server.Connections, 1);
}

QTEST_MAIN(TestSiteDlg)
#include "tst_sitedlg.moc"
