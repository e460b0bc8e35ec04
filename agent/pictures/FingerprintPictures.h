#pragma once
// Pictures made from a fingerprint for the pad's 800x480 screen: the
// fingerprint centred on white, and a fingerprint laid over a signature.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace pictures {

// A picture file read for the screen: decoded only when its header promises
// no more than the screen, so a small file claiming a huge picture costs nothing.
struct ScreenPicture
{
    QImage image;    // null when the file does not decode or is too large
    QSize announced; // what the header tells; invalid when it tells nothing
    bool tooLarge() const;
};

ScreenPicture readScreenPicture(const QString& path);
// The activity log's line for a picture refused as too large.
QString refusalText(const ScreenPicture& picture);
// The same from the file's bytes in memory.
ScreenPicture readScreenPicture(const QByteArray& file);

// The fingerprint's pixels, alpha included, replace a white screen-sized
// canvas under it; a larger picture is cut at the edges. Null for a null input.
QImage centreFingerprint(const QImage& fingerprint);

// Each pixel P (0xAARRGGBB) below the threshold's colour with its alpha forced
// to 0xFF, compared as one unsigned number, keeps its RGB at alpha 180; every
// other pixel becomes `background`. The result is ARGB32, not premultiplied.
QImage recolorLayer(const QImage& source, const QColor& threshold, const QColor& background);

// Both pictures centred on white, the wider one below (its dark strokes only),
// the narrower one above (everything but pure white), both translucent. Equal
// widths keep the order given. Null when either input is null.
QImage composeFingerprintSignature(QImage first, QImage second);

} // namespace pictures
