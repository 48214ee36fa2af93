#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

// A raw HTTP reply; without WithLength the body ends when the connection closes.
inline QByteArray HttpReply(const QByteArray &Status, const QByteArray &Body,
                            const QByteArray &Headers = QByteArray(), bool WithLength = true)
{
    QByteArray Out = "HTTP/1.1 " + Status + "\r\nConnection: close\r\n" + Headers;
    if (WithLength)
        Out += "Content-Length: " + QByteArray::number(Body.size()) + "\r\n";
    return Out + "\r\n" + Body;
}

// A small HTTP server on 127.0.0.1: answers each path with its canned reply and closes; a path
// without a reply gets no answer at all. With Answer set, Answer makes every reply instead.
class TTestServer : public QObject
{
public:
    TTestServer()
    {
        QVERIFY(Server.listen(QHostAddress::LocalHost, 0));
        connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *Socket = Server.nextPendingConnection()) {
                auto *Received = new QByteArray;
                connect(Socket, &QObject::destroyed, this, [Received] { delete Received; });
                connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
                connect(Socket, &QTcpSocket::readyRead, this, [this, Socket, Received] {
                    Received->append(Socket->readAll());
                    if (!Received->contains("\r\n\r\n"))
                        return;
                    Requests.append(*Received);
                    const QByteArray Path = Received->split(' ').value(1);
                    const QByteArray Request = std::exchange(*Received, QByteArray());
                    if (Answer || Replies.contains(Path)) {
                        Socket->write(Answer ? Answer(Request) : Replies.value(Path));
                        Socket->disconnectFromHost();
                    }
                });
            }
        });
    }

    QString Url(const QByteArray &Path, const QString &Host = QStringLiteral("127.0.0.1")) const
    {
        return QStringLiteral("http://%1:%2").arg(Host).arg(Server.serverPort()) + QString::fromLatin1(Path);
    }

    QTcpServer Server;
    QHash<QByteArray, QByteArray> Replies;
    QList<QByteArray> Requests;
    std::function<QByteArray(const QByteArray &Request)> Answer;
};

// Pages whose title their path names, for sites that must be web pages.
class TTitledPages : public TTestServer
{
public:
    QByteArray Page(const QString &Title)
    {
        // Hex digits only: no address form can spell the path another way.
        const QByteArray Path = "/titled/" + Title.toUtf8().toHex();
        const QByteArray Html =
            "<html><head><title>" + Title.toHtmlEscaped().toUtf8() + "</title></head><body>x</body></html>";
        Replies.insert(Path, HttpReply("200 OK", Html, "Content-Type: text/html; charset=utf-8\r\n"));
        return Url(Path).toUtf8();
    }
};

// Keeps a client waiting on Socket: once the request is in, Head and then one byte of Body every
// IntervalMs. The server closes the connection when Body is all sent or LimitMs after the request,
// whichever comes first: the bound of a test whose client would otherwise wait for ever.
inline void DripReply(QTcpSocket *Socket, const QByteArray &Head, const QByteArray &Body, int IntervalMs,
                      int LimitMs)
{
    auto Received = std::make_shared<QByteArray>();
    QObject::connect(Socket, &QTcpSocket::readyRead, Socket, [=] {
        if (Received->contains("\r\n\r\n"))
            return;
        Received->append(Socket->readAll());
        if (!Received->contains("\r\n\r\n"))
            return;
        Socket->write(Head);
        auto *Drip = new QTimer(Socket);
        auto Sent = std::make_shared<qsizetype>(0);
        const QDeadlineTimer Until(LimitMs);
        QObject::connect(Drip, &QTimer::timeout, Socket, [=] {
            if (*Sent >= Body.size() || Until.hasExpired()) {
                Drip->stop();
                Socket->disconnectFromHost();
                return;
            }
            Socket->write(Body.mid((*Sent)++, 1));
        });
        Drip->start(IntervalMs);
    });
}

// A server on 127.0.0.1 that drips its reply (see DripReply) on every connection, and counts the
// connections made and those that have ended, whichever side ended them.
class TDripServer : public QObject
{
public:
    explicit TDripServer(const QByteArray &Body, int IntervalMs = 300, int LimitMs = 20000)
    {
        QVERIFY(Server.listen(QHostAddress::LocalHost, 0));
        const QByteArray Head =
            "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + QByteArray::number(Body.size()) +
            "\r\n\r\n";
        connect(&Server, &QTcpServer::newConnection, this, [=, this] {
            while (QTcpSocket *Socket = Server.nextPendingConnection()) {
                ++Connections;
                connect(Socket, &QTcpSocket::disconnected, this, [this] { ++Ended; });
                connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
                DripReply(Socket, Head, Body, IntervalMs, LimitMs);
            }
        });
    }

    QString Url(const QByteArray &Path) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(Server.serverPort()) + QString::fromLatin1(Path);
    }

    QTcpServer Server;
    int Connections = 0;
    int Ended = 0;
};

// A site with accounts, on 127.0.0.1: "/login?as=NAME" signs in (a cookie kept for a day) and every
// other page says who is signed in, in its title: "account: NAME", or "account: none" ("... at
// /path" on pages other than "/inbox"). It notes the
// user agent of every request; with RefuseEngine it answers a user agent that names the web engine
// with 403 "refused", as sign-in pages that refuse embedded browsers do.
class TAccountServer : public TTestServer
{
public:
    TAccountServer()
    {
        Answer = [this](const QByteArray &Request) { return Reply(Request); };
    }

    bool RefuseEngine = false;
    // The user agent of each request, by its path.
    QHash<QByteArray, QByteArray> Agents;

private:
    static QByteArray Header(const QByteArray &Head, const QByteArray &Name)
    {
        for (const QByteArray &Line : Head.split('\n')) {
            if (Line.toLower().startsWith(Name.toLower() + ':'))
                return Line.mid(Name.size() + 1).trimmed();
        }
        return {};
    }

    static QByteArray Page(const QByteArray &Title, const QByteArray &Status = "200 OK",
                           const QByteArray &Headers = QByteArray())
    {
        return HttpReply(Status,
                         "<html><head><title>" + Title + "</title></head><body>" + Title + "</body></html>",
                         "Content-Type: text/html\r\nCache-Control: no-store\r\n" + Headers);
    }

    QByteArray Reply(const QByteArray &Request)
    {
        const QByteArray Path = Request.split(' ').value(1);
        const QByteArray Agent = Header(Request, "User-Agent");
        Agents.insert(Path.split('?').value(0), Agent);
        if (RefuseEngine && Agent.contains("QtWebEngine"))
            return Page("refused", "403 Forbidden");
        if (Path.startsWith("/login?as=")) {
            const QByteArray Name = Path.mid(10);
            return Page("signed in as " + Name, "200 OK",
                        "Set-Cookie: account=" + Name + "; Max-Age=86400; Path=/\r\n");
        }
        if (Path == "/favicon.ico")
            return HttpReply("404 Not Found", QByteArray());
        QByteArray Name = "none";
        for (const QByteArray &Cookie : Header(Request, "Cookie").split(';')) {
            if (Cookie.trimmed().startsWith("account="))
                Name = Cookie.trimmed().mid(8);
        }
        // A page other than the inbox says which it is, so that a test knows which page it sees.
        const QByteArray Where = Path.startsWith("/inbox") ? QByteArray() : " at " + Path.split('?').value(0);
        return Page("account: " + Name + Where);
    }
};
