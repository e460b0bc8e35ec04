#pragma once
// The personalised signing form: the signer's name and date of birth printed
// into the header of the form picture, and the date rule they pass first.

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

namespace pictures {

// Covers the two placeholder values of the form picture; the printed values go inside.
const QRect kFormValueArea(231, 38, 431, 100);

// Pads one-digit months and days of "yyyy.M.d" forms with a zero and tells
// whether the result is a real date written "yyyy.MM.dd". The padding looks
// only at the length and at index 6, so some texts that are no dates are
// padded too; the pattern test then refuses them.
bool normalizeDate(QString& text);

// The whole date rule: at least 8 characters, "-" and "/" taken as ".", then
// normalizeDate. The text keeps what was made of it either way.
bool checkDateText(QString& text);

// "Microsoft YaHei" where installed, else the CJK font the system ships with.
QFont formFont(int pointSize);

// A copy of `form` with the value area painted white and the name and the
// (already normalised) date printed on their baselines inside it.
QImage composeSigningForm(const QImage& form, const QString& name, const QString& date);

} // namespace pictures
