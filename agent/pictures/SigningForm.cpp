#include "SigningForm.h"

#include <QDateTime>
#include <QPainter>

namespace pictures {

namespace {

constexpr int kShortestDate = 8;       // yyyy.M.d
constexpr int kOneDigitMonthOrDay = 9; // yyyy.M.dd or yyyy.MM.d
constexpr int kMonthStart = 5;
constexpr int kSecondSeparatorIfShortMonth = 6;
constexpr int kDayStartOfLongMonth = 8;
constexpr int kDayStartOfShortMonth = 7;
constexpr int kValuePointSize = 28;
const QPointF kNameBaseline(235.0, 78.0);
const QPointF kDateBaseline(235.0, 128.0);
// Qt 5 pens are non-cosmetic by default, so no flag asks for it.
constexpr QPainter::RenderHints kFormRenderHints =
    QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;

} // namespace

bool normalizeDate(QString& text)
{
    if (text.size() < kShortestDate)
        return false;
    if (text.size() == kOneDigitMonthOrDay) {
        if (text.at(kSecondSeparatorIfShortMonth) == QLatin1Char('.'))
            text.insert(kMonthStart, QLatin1Char('0'));
        else
            text.insert(kDayStartOfLongMonth, QLatin1Char('0'));
    } else if (text.size() == kShortestDate) {
        text.insert(kDayStartOfShortMonth, QLatin1Char('0'));
        text.insert(kMonthStart, QLatin1Char('0'));
    }
    return QDateTime::fromString(text, QStringLiteral("yyyy.MM.dd")).isValid();
}

bool checkDateText(QString& text)
{
    if (text.size() < kShortestDate)
        return false;
    text.replace(QLatin1Char('-'), QLatin1Char('.'));
    text.replace(QLatin1Char('/'), QLatin1Char('.'));
    return normalizeDate(text);
}

QFont formFont(int pointSize)
{
    QFont font(QStringLiteral("Microsoft YaHei"), pointSize);
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Zen Hei")});
    return font;
}

QImage composeSigningForm(const QImage& form, const QString& name, const QString& date)
{
    QImage composed = form;
    if (composed.isNull())
        return composed;
    QPainter painter(&composed);
    QPen pen(Qt::white);
    painter.setPen(pen);
    painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    // Drawn before antialiasing is on: the one-pixel outline then covers
    // exactly the area's edge pixels, corners included, and nothing outside.
    painter.drawRect(kFormValueArea.adjusted(0, 0, -1, -1));
    painter.setRenderHints(kFormRenderHints);

    pen.setColor(Qt::black);
    painter.setFont(formFont(kValuePointSize));
    painter.setPen(pen);
    painter.drawText(kNameBaseline, name);
    painter.drawText(kDateBaseline, date);
    painter.end();
    return composed;
}

} // namespace pictures
