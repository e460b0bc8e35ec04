#pragma once
// Signature images as the pad would send them: 800x480 PNG, the pad's
// background, dark antialiased strokes, grown stroke by stroke until the file
// nearly fills the wanted size, then padded behind its end chunk (decoders stop
// there) to exactly that size, so the packet count is the one asked for.

#include <QByteArray>
#include <QVector>

QByteArray signatureImageOfSize(int bytes);

// The sizes of the round-trip figure: 17, 43 and 81 packets.
const QVector<int>& benchImageSizes();
