#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QList>

// Decoders for the pictures that come from outside the program. Each returns a null image or icon
// for bad input, never more than the input describes.

// PNG through libpng. Pictures of more than MaxPicturePixels (ImageLimits.h) pixels are refused.
QImage DecodePng(const QByteArray &Data);

// The pictures of an ICO file that IsWellFormedIconFile accepts: the entries IconEntriesToDecode
// picks, PNG ones through DecodePng and bitmaps through Qt's reader, each at most MaxIconSide
// pixels on a side. Empty for a file refused or without a picture that decodes. Any thread.
QList<QImage> DecodeIconPictures(const QByteArray &Data);

// An icon of those pictures, null for none (GUI thread).
QIcon IconOfPictures(const QList<QImage> &Pictures);

// IconOfPictures(DecodeIconPictures(Data)).
QIcon DecodeIconFile(const QByteArray &Data);

// A BMP file, through Qt.
QImage DecodeBitmap(const QByteArray &Data);
