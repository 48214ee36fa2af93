#pragma once

#include <QByteArray>
#include <QList>

// ICO files from outside (the icon folder, a downloaded favourite icon, the built-in set) are checked
// here before any decoder sees them.

// The 6-byte header is there and its type field is 0 or 1 (a cursor, type 2, is refused).
bool HasIconHeader(const QByteArray &Data);

// One picture of an icon file, as the picture's own header describes it (the directory's width and
// height bytes are not trusted).
struct TIconEntry
{
    int Index = 0; // its place in the directory
    qsizetype Offset = 0;
    qsizetype Size = 0;
    bool Png = false; // a PNG picture; otherwise a bitmap behind a BITMAPINFOHEADER
    int Width = 0;
    int Height = 0;
    int BitCount = 0; // 32 for a PNG picture
};

// The entries of an acceptable icon file: the header is there, the directory has 1 to
// MaxIconEntries entries, each points at bytes inside the file and begins with a PNG or bitmap
// header whose picture has 1 to MaxPicturePixels pixels. Empty for any other file.
QList<TIconEntry> IconFileEntries(const QByteArray &Data);

// IconFileEntries finds entries in it.
bool IsWellFormedIconFile(const QByteArray &Data);

// The few entries an icon is made of: for each side of IconSidesWanted, the smallest picture at
// least that large (the largest one when none is), the one with the most colours among pictures
// of one size. At most one of them is larger than MaxIconSide. In directory order.
QList<TIconEntry> IconEntriesToDecode(const QList<TIconEntry> &Entries);
