#pragma once

#include <QtGlobal>

// How much a picture from outside may cost. The icon-file check and the decoders read the same
// numbers, so that a file the check passes is one the decoders finish quickly.

// A PNG picture, or one picture of an icon file, has at most this many pixels (as its own header
// says, not an icon directory): anything larger is refused before any pixel is decoded. Such a
// picture of noise decodes in a few milliseconds, so that the icon folder, an import and the
// favourite-icon button may decode on the GUI thread.
inline constexpr qint64 MaxPicturePixels = 512 * 512;

// An icon file with more directory entries than this is not an icon.
inline constexpr int MaxIconEntries = 32;

// The pictures of an icon are kept at most this many pixels on a side; larger ones are made
// smaller as they are decoded.
inline constexpr int MaxIconSide = 256;

// The sides an icon is drawn at: decoding an icon file takes, for each, the one picture that suits
// it best, so a file never costs more than this many pictures whatever its directory lists.
inline constexpr int IconSidesWanted[] = {16, 24, 32, 48, 64, 128, MaxIconSide};
