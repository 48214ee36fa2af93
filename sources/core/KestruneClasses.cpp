/*
 * Keeps the site list and its binary file. TKestrunSite holds one site's settings and reads and
 * writes them in a fixed order of little-endian fields; TKestrunCollection owns the sites and
 * frames them with a header and a count; LoadSites and SaveSites connect that to the sites file in
 * a folder. The file also encodes and decodes the hex link parameter that carries a site's title
 * and URL, and FindLinkedSite maps a decoded parameter back to a site of the list.
 */
#include "core/KestruneClasses.h"
#include "launcher/ActivationToken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <stdexcept>

namespace {

// Strings are read in chunks, so that a length field larger than the file never allocates more
// than the file can deliver.
constexpr qint64 ReadChunk = 64 * 1024;

bool ReadExact(QIODevice &Stream, char *Data, qint64 Size)
{
    // A short read counts as failure; the bytes already read stay in Data.
    return Stream.read(Data, Size) == Size;
}

bool ReadInt32(QIODevice &Stream, qint32 &Value)
{
    char Bytes[4];
    if (!ReadExact(Stream, Bytes, 4))
        return false;
    // Every integer in the file is a four-byte little-endian value, whatever the host's byte
    // order.
    Value = qFromLittleEndian<qint32>(Bytes);
    return true;
}

bool ReadByte(QIODevice &Stream, quint8 &Value)
{
    char Byte;
    if (!Stream.getChar(&Byte))
        return false;
    Value = quint8(Byte);
    return true;
}

bool ReadString(QIODevice &Stream, QByteArray &Value)
{
    qint32 Length = 0;
    if (!ReadInt32(Stream, Length))
        return false;
    Value.clear();
    // Zero or negative lengths read as empty.
    qint64 Left = Length;
    while (Left > 0) {
        // Each pass grows the array by at most 64 KiB and reads into the new part; a length of
        // 100000 reads 65536 bytes and then 34464.
        const qint64 Want = qMin(Left, ReadChunk);
        const qsizetype Old = Value.size();
        Value.resize(Old + Want);
        const qint64 Got = Stream.read(Value.data() + Old, Want);
        if (Got != Want) {
            // After a short read the array keeps only the bytes actually received, and the caller
            // sees failure.
            Value.resize(Old + qMax<qint64>(Got, 0));
            return false;
        }
        Left -= Want;
    }
    return true;
}

bool WriteInt32(QIODevice &Stream, qint32 Value)
{
    char Bytes[4];
    qToLittleEndian<qint32>(Value, Bytes);
    return Stream.write(Bytes, 4) == 4;
}

bool WriteByte(QIODevice &Stream, quint8 Value)
{
    return Stream.putChar(char(Value));
}

bool WriteString(QIODevice &Stream, const QByteArray &Value)
{
    // A size that does not fit the qint32 length field makes the write fail.
    if (Value.size() > std::numeric_limits<qint32>::max())
        return false;
    return WriteInt32(Stream, qint32(Value.size())) &&
           (Value.isEmpty() || Stream.write(Value) == Value.size());
}

QString NativePath(const QString &Path)
{
    return QDir::toNativeSeparators(Path);
}

QString SitesPath(const QString &Folder)
{
    return QDir(Folder).filePath(SitesFileName);
}

} // namespace

void TKestrunSite::SetWindowState(quint8 Value)
{
    // A window that was minimised when it closed reopens maximised.
    FWindowState = Value == 1 ? 2 : Value;
}

// Copies the editable settings; the window rectangle and window state are left as they are.
void TKestrunSite::Assign(const TKestrunSite &Source)
{
    FTitle = Source.FTitle;
    FURL = Source.FURL;
    FUserName = Source.FUserName;
    FPassword = Source.FPassword;
    FBrowserChoice = Source.FBrowserChoice;
    FMonitorChanges = Source.FMonitorChanges;
    FMinimizeToTaskbar = Source.FMinimizeToTaskbar;
    FIconName = Source.FIconName;
    FMonitorInterval = Source.FMonitorInterval;
}

bool TKestrunSite::ReadFromStream(QIODevice &Stream)
{
    // User name and password are stored bitwise complemented and are complemented back after
    // reading.
    QByteArray UserName, Password;
    if (!ReadString(Stream, FTitle) || !ReadString(Stream, FURL) || !ReadString(Stream, FIconName) ||
        !ReadString(Stream, UserName) || !ReadString(Stream, Password))
        return false;
    FUserName = ComplementString(UserName);
    FPassword = ComplementString(Password);

    // The window rectangle is four consecutive 32-bit values: left, top, right, bottom.
    char Rect[16];
    if (!ReadByte(Stream, FMonitorChanges) || !ReadByte(Stream, FMinimizeToTaskbar) ||
        !ReadByte(Stream, FBrowserChoice) || !ReadByte(Stream, FMonitorInterval) ||
        !ReadExact(Stream, Rect, sizeof Rect))
        return false;
    FWindowRect.Left = qFromLittleEndian<qint32>(Rect);
    FWindowRect.Top = qFromLittleEndian<qint32>(Rect + 4);
    FWindowRect.Right = qFromLittleEndian<qint32>(Rect + 8);
    FWindowRect.Bottom = qFromLittleEndian<qint32>(Rect + 12);
    // Stored as read: the file keeps whatever the setter would have mapped.
    return ReadByte(Stream, FWindowState);
}

bool TKestrunSite::WriteToStream(QIODevice &Stream) const
{
    // The order must match ReadFromStream exactly: five strings, four bytes, four integers, then
    // the state byte.
    return WriteString(Stream, FTitle) && WriteString(Stream, FURL) && WriteString(Stream, FIconName) &&
           WriteString(Stream, ComplementString(FUserName)) &&
           WriteString(Stream, ComplementString(FPassword)) && WriteByte(Stream, FMonitorChanges) &&
           WriteByte(Stream, FMinimizeToTaskbar) && WriteByte(Stream, FBrowserChoice) &&
           WriteByte(Stream, FMonitorInterval) && WriteInt32(Stream, FWindowRect.Left) &&
           WriteInt32(Stream, FWindowRect.Top) && WriteInt32(Stream, FWindowRect.Right) &&
           WriteInt32(Stream, FWindowRect.Bottom) && WriteByte(Stream, FWindowState);
}

// Compares every stored field, including the window rectangle and state, which Assign does not
// copy.
bool TKestrunSite::SameStoredFields(const TKestrunSite &Other) const
{
    return FTitle == Other.FTitle && FURL == Other.FURL && FIconName == Other.FIconName &&
           FUserName == Other.FUserName && FPassword == Other.FPassword &&
           FMonitorChanges == Other.FMonitorChanges && FMinimizeToTaskbar == Other.FMinimizeToTaskbar &&
           FBrowserChoice == Other.FBrowserChoice && FMonitorInterval == Other.FMonitorInterval &&
           FWindowRect == Other.FWindowRect && FWindowState == Other.FWindowState;
}

TKestrunSite *TKestrunCollection::Item(int Index) const
{
    // An index out of range gives null rather than an exception, unlike Delete and Move.
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FItems[size_t(Index)].get();
}

int TKestrunCollection::IndexOf(const TKestrunSite *Site) const
{
    // A linear search by pointer identity, not by content.
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].get() == Site)
            return i;
    return -1;
}

int TKestrunCollection::Add(std::unique_ptr<TKestrunSite> Site)
{
    FItems.push_back(std::move(Site));
    return Count() - 1;
}

void TKestrunCollection::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("Index out of range.");
    FItems.erase(FItems.begin() + Index);
}

void TKestrunCollection::Move(int From, int To)
{
    if (From < 0 || From >= Count() || To < 0 || To >= Count())
        throw std::out_of_range("Index out of range.");
    // Example: Move(1, 3) turns A B C D into A C D B, and Move(3, 1) turns it into A D B C.
    if (From < To)
        std::rotate(FItems.begin() + From, FItems.begin() + From + 1, FItems.begin() + To + 1);
    else
        std::rotate(FItems.begin() + To, FItems.begin() + From, FItems.begin() + From + 1);
}

TKestrunCollection::TLoadResult TKestrunCollection::LoadFromStream(QIODevice &Stream)
{
    // Emptied first: after a failure the collection holds just the sites read before it.
    Clear();
    char Header[KestrunCollectionHeaderSize];
    if (!ReadExact(Stream, Header, KestrunCollectionHeaderSize) ||
        memcmp(Header, KestrunCollectionHeader, KestrunCollectionHeaderSize) != 0)
        return TLoadResult::BadHeader;
    qint32 N = 0;
    if (!ReadInt32(Stream, N))
        return TLoadResult::Truncated;
    // Sites behind a count of none are not read; whoever saves next must not lose them unnoticed.
    if (N <= 0)
        return Stream.atEnd() ? TLoadResult::Loaded : TLoadResult::UnreadData;
    for (qint32 i = 0; i < N; ++i) {
        auto Site = std::make_unique<TKestrunSite>();
        if (!Site->ReadFromStream(Stream))
            return TLoadResult::Truncated;
        Add(std::move(Site));
    }
    return TLoadResult::Loaded;
}

bool TKestrunCollection::SaveToStream(QIODevice &Stream) const
{
    // Header, then the count, then each site in list order; the first failed write ends the save.
    if (Stream.write(KestrunCollectionHeader, KestrunCollectionHeaderSize) != KestrunCollectionHeaderSize ||
        !WriteInt32(Stream, qint32(Count())))
        return false;
    for (const auto &Site : FItems)
        if (!Site->WriteToStream(Stream))
            return false;
    return true;
}

QByteArray ComplementString(const QByteArray &Value)
{
    // Each byte is inverted, so applying the function twice gives the input back.
    QByteArray Result(Value.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Value.size(); ++i)
        Result[i] = char(~quint8(Value[i]));
    return Result;
}

TLoadSitesResult LoadSites(const QString &Folder, TKestrunCollection &Sites)
{
    TLoadSitesResult Result;
    Sites.Clear();
    QFile File(SitesPath(Folder));
    // A missing file is no error: the result keeps its defaults and the list stays empty.
    if (!File.exists())
        return Result;
    if (!File.open(QIODevice::ReadOnly)) {
        Result.Status = TLoadSitesResult::CannotOpen;
        Result.Error = QStringLiteral("Cannot open file \"%1\". %2")
                           .arg(NativePath(File.fileName()), File.errorString());
        return Result;
    }
    // Each collection result maps one to one onto a file-level status.
    switch (Sites.LoadFromStream(File)) {
    case TKestrunCollection::TLoadResult::Loaded:
        Result.Status = TLoadSitesResult::Loaded;
        break;
    case TKestrunCollection::TLoadResult::BadHeader:
        Result.Status = TLoadSitesResult::BadHeader;
        break;
    case TKestrunCollection::TLoadResult::Truncated:
        Result.Status = TLoadSitesResult::Truncated;
        break;
    case TKestrunCollection::TLoadResult::UnreadData:
        Result.Status = TLoadSitesResult::UnreadData;
        break;
    }
    return Result;
}

bool SaveSites(const QString &Folder, const TKestrunCollection &Sites, QString *Error)
{
    const QString Path = SitesPath(Folder);
    QSaveFile File(Path);
    QString Reason;
    // QSaveFile writes to a temporary file and replaces the sites file only on commit, so a failed
    // save leaves the old file as it was.
    if (!File.open(QIODevice::WriteOnly)) {
        Reason = File.errorString();
    } else {
        // The file holds user names and passwords: the owner alone reads it.
        File.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!Sites.SaveToStream(File)) {
            Reason = File.errorString();
            // The error text is read before cancelWriting discards the temporary file.
            File.cancelWriting();
        } else if (!File.commit()) {
            Reason = File.errorString();
        }
    }
    if (Reason.isNull())
        return true;
    if (Error)
        *Error = QStringLiteral("Cannot create file \"%1\". %2").arg(NativePath(Path), Reason);
    return false;
}

QString KeepUnusableSitesFile(const QString &Folder)
{
    return KeepFileAside(SitesPath(Folder));
}

QString KeepFileAside(const QString &Path)
{
    // Tries Path plus ".unreadable", then ".unreadable-1" through ".unreadable-999", renaming to
    // the first name not yet taken; an empty result means the rename failed or all 1000 names
    // exist.
    for (int i = 0; i < 1000; ++i) {
        const QString Target =
            i == 0 ? Path + QStringLiteral(".unreadable") : Path + QStringLiteral(".unreadable-%1").arg(i);
        if (QFileInfo::exists(Target))
            continue;
        // Only the first free name is tried: if that rename fails, no later name is attempted.
        return QFile::rename(Path, Target) ? Target : QString();
    }
    return QString();
}

QByteArray ByteToHex(quint8 Value)
{
    static const char Digits[] = "0123456789abcdef";
    // Lower-case digits, high nibble first: 0xA5 gives "a5".
    const char Pair[2] = {Digits[Value >> 4], Digits[Value & 0x0F]};
    return QByteArray(Pair, 2);
}

QByteArray BytesToHex(const char *Data, qsizetype Count)
{
    QByteArray Result;
    Result.reserve(Count * 2);
    for (qsizetype i = 0; i < Count; ++i)
        Result.append(ByteToHex(quint8(Data[i])));
    return Result;
}

QByteArray EncodeLinkParameter(const TKestrunSite &Site, bool OpenMinimized)
{
    // The record is a four-byte tag, a minimised flag byte, then a length byte and bytes for the
    // title and for the URL, and a closing zero, all sent as lower-case hex.
    QByteArray Record("KRLP");
    Record.append(char(OpenMinimized ? 1 : 0));
    for (const QByteArray *Text : {&Site.Title(), &Site.URL()}) {
        // Lengths travel modulo 256: a 300-byte URL is carried as its first 44 bytes.
        const quint8 Length = quint8(Text->size() & 0xFF);
        Record.append(char(Length));
        Record.append(Text->constData(), Length);
    }
    // DecodeLinkParameter skips this zero before it looks for an appended token.
    Record.append('\0');
    return BytesToHex(Record.constData(), Record.size());
}

namespace {

int HexDigit(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

} // namespace

bool DecodeLinkParameter(const QByteArray &Text, TLinkParameter &Result)
{
    // Result is reset first, so a false return leaves it at its defaults.
    Result = TLinkParameter();
    // An odd trailing hex digit is ignored.
    const qsizetype N = Text.size() / 2;
    QByteArray Bytes(N, Qt::Uninitialized);
    for (qsizetype i = 0; i < N; ++i) {
        const int High = HexDigit(Text[2 * i]);
        const int Low = HexDigit(Text[2 * i + 1]);
        // A pair that is not a hex number gives 0; it is not an error.
        Bytes[i] = (High < 0 || Low < 0) ? '\0' : char(High * 16 + Low);
    }
    if (!Bytes.startsWith("KRLP"))
        return false;
    qsizetype Pos = 4;
    if (Pos >= Bytes.size())
        return false;
    // Any nonzero flag byte means minimised.
    const bool OpenMinimized = Bytes[Pos++] != 0;
    QByteArray Parts[2];
    for (QByteArray &Part : Parts) {
        // A record that ends inside the title or the URL is damaged: never read past its end.
        if (Pos >= Bytes.size())
            return false;
        const qsizetype Length = quint8(Bytes[Pos++]);
        // A length byte of 10 with only 6 bytes left returns false.
        if (Pos + Length > Bytes.size())
            return false;
        Part = Bytes.mid(Pos, Length);
        Pos += Length;
    }
    // Result is filled only after both title and URL fit, so a damaged record never half-fills it.
    Result.OpenMinimized = OpenMinimized;
    Result.Title = Parts[0];
    Result.URL = Parts[1];
    // The record's closing zero, then perhaps a later start's token.
    QByteArrayView Rest = QByteArrayView(Bytes).sliced(Pos);
    if (Rest.startsWith('\0'))
        Rest = Rest.sliced(1);
    const QByteArrayView Tag(LinkTokenTag.data(), qsizetype(LinkTokenTag.size()));
    if (Rest.startsWith(Tag)) {
        const QByteArrayView Token = Rest.sliced(Tag.size());
        // A token after the tag is kept only when ActivationTokenUsable accepts it; without one
        // the link still decodes, just with no token.
        if (ActivationTokenUsable(std::string_view(Token.data(), size_t(Token.size()))))
            Result.ActivationToken = Token.toByteArray();
    }
    return true;
}

bool LinkCarriesURL(const QByteArray &Carried, const QByteArray &SiteURL)
{
    // Links carry lengths modulo 256, so a URL of 256 bytes or more can only match its first size
    // % 256 bytes; a 300-byte URL matches a carried 44-byte prefix.
    if (SiteURL.size() < 256)
        return Carried == SiteURL;
    return Carried == SiteURL.left(SiteURL.size() % 256);
}

bool SameTextAscii(const QByteArray &A, const QByteArray &B)
{
    // Case folding covers A-Z only: other bytes are compared as they are, so non-ASCII letters
    // that differ in case do not match.
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i) {
        char X = A[i];
        char Y = B[i];
        if (X >= 'A' && X <= 'Z')
            X = char(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z')
            Y = char(Y - 'A' + 'a');
        if (X != Y)
            return false;
    }
    return true;
}

// A site whose title is under 256 bytes must match the link's title whole; a longer one matches
// when its size % 256 equals the link title's length and its start matches. A match whose URL also
// fits wins. A match on title alone is used, with URLChanged set, when there are whole-title
// matches and no cut ones, or no whole-title match and exactly one cut one; otherwise any title
// match makes the result ambiguous.
TLinkedSite FindLinkedSite(const TKestrunCollection &Sites, const TLinkParameter &Link)
{
    TKestrunSite *WholeTitle = nullptr;
    TKestrunSite *WholeTitleAndURL = nullptr;
    TKestrunSite *CutTitleAndURL = nullptr;
    TKestrunSite *CutTitle = nullptr;
    int CutTitles = 0;
    for (int i = 0; i < Sites.Count(); ++i) {
        TKestrunSite *Site = Sites[i];
        const QByteArray &Title = Site->Title();
        const bool SameURL = LinkCarriesURL(Link.URL, Site->URL());
        if (Title.size() < 256) {
            if (!SameTextAscii(Title, Link.Title))
                continue;
            // For each kind, the first matching site in list order is kept.
            if (!WholeTitle)
                WholeTitle = Site;
            if (SameURL && !WholeTitleAndURL)
                WholeTitleAndURL = Site;
        } else if (Title.size() % 256 == Link.Title.size() &&
                   SameTextAscii(Title.left(Link.Title.size()), Link.Title)) {
            // Every cut-title match is counted, because a single one may stand for the site only
            // when it is unique.
            ++CutTitles;
            CutTitle = Site;
            if (SameURL && !CutTitleAndURL)
                CutTitleAndURL = Site;
        }
    }
    TLinkedSite Found;
    if (WholeTitleAndURL) {
        Found.Site = WholeTitleAndURL;
    } else if (CutTitleAndURL) {
        Found.Site = CutTitleAndURL;
    } else if (WholeTitle && CutTitles == 0) {
        Found.Site = WholeTitle;
        Found.URLChanged = true;
    } else if (!WholeTitle && CutTitles == 1) {
        Found.Site = CutTitle;
        Found.URLChanged = true;
    } else {
        // With no title match at all, Ambiguous is false and no site is set.
        Found.Ambiguous = WholeTitle || CutTitles > 0;
    }
    return Found;
}
