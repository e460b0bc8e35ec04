// Draws the 800x480 signing-form picture that the pad and the mirror panel show:
// a header with the signer's name and date of birth, the signing area on the
// left and the confirm and correct buttons on the right.
//
// Usage: formpicture OUTPUT.jpg

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRect>
#include <QTextStream>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 480;
// 96 dpi, so that point sizes painted onto the loaded picture come out as on screen.
constexpr int kDotsPerMeter = 3780;

// Layout. The composed form paints white over (231, 38)-(661, 137) and prints the
// signer's values at baselines 78 and 128 from x 235, so the placeholders sit there.
// The pad accepts ink only below y 183 and left of x 645: the signing area frames that box.
constexpr int kHeaderBottom = 176;
constexpr int kSigningAreaRight = 652;
constexpr int kTableTop = 26;
constexpr int kTableBottom = 142; // leaves room for the "OK" stamp at baseline 170
constexpr int kTableLeft = 20;
constexpr int kTableRight = 780;
constexpr int kLabelColumnRight = 225;
constexpr int kLabelX = 44;
constexpr int kValueX = 240;
constexpr int kNameBaseline = 78;
constexpr int kDateBaseline = 128;
const QRect kConfirmButton(668, 206, 116, 104);
const QRect kCorrectButton(668, 344, 116, 104);

const QColor kRuleColour(138, 160, 190);
const QColor kHintColour(196, 196, 196);
const QColor kButtonColour(0, 114, 255);

const char kFontFamily[] = "WenQuanYi Zen Hei";

QFont formFont(int pixelSize, bool bold = false)
{
    QFont font(kFontFamily);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void drawRules(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(kRuleColour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, kWidth - 1, kHeight - 1);
    painter.drawRect(kTableLeft, kTableTop, kTableRight - kTableLeft, kTableBottom - kTableTop);
    painter.drawLine(kLabelColumnRight, kTableTop, kLabelColumnRight, kTableBottom);
    painter.drawLine(0, kHeaderBottom, kWidth - 1, kHeaderBottom);
    painter.drawLine(kSigningAreaRight, kHeaderBottom, kSigningAreaRight, kHeight - 1);
}

void drawHeader(QPainter& painter)
{
    painter.setPen(Qt::black);
    painter.setFont(formFont(30, true));
    painter.drawText(kLabelX, kNameBaseline, QStringLiteral("성명"));
    painter.drawText(kLabelX, kDateBaseline, QStringLiteral("생년월일"));
    // The size the composed form prints the signer's values in (28 pt at 96 dpi).
    painter.setFont(formFont(37));
    painter.drawText(kValueX, kNameBaseline, QStringLiteral("xx"));
    painter.drawText(kValueX, kDateBaseline, QStringLiteral("1980.01.01"));
}

void drawSigningHint(QPainter& painter)
{
    const QRect signingArea(0, kHeaderBottom, kSigningAreaRight, kHeight - kHeaderBottom);
    painter.setPen(kHintColour);
    painter.setFont(formFont(32));
    painter.drawText(signingArea, Qt::AlignCenter, QStringLiteral("여기에 서명해 주십시오"));
}

void drawButton(QPainter& painter, const QRect& area, const QString& caption)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(kButtonColour);
    painter.drawRoundedRect(area, 12, 12);
    painter.setPen(Qt::white);
    painter.setFont(formFont(32, true));
    painter.drawText(area, Qt::AlignCenter, caption);
}

QImage drawForm()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    image.fill(Qt::white);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    QPainter painter(&image);
    drawRules(painter);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    drawHeader(painter);
    drawSigningHint(painter);
    drawButton(painter, kConfirmButton, QStringLiteral("확인"));
    drawButton(painter, kCorrectButton, QStringLiteral("정정"));
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    if (argc != 2) {
        err << "usage: formpicture OUTPUT.jpg\n";
        return 2;
    }
    // A substituted font would leave empty boxes in place of the Korean captions.
    if (!QFontDatabase().families().contains(kFontFamily)) {
        err << "font \"" << kFontFamily << "\" is not installed\n";
        return 1;
    }

    QImageWriter writer(QString::fromLocal8Bit(argv[1]), "jpg");
    writer.setQuality(95);
    if (!writer.write(drawForm())) {
        err << writer.fileName() << ": " << writer.errorString() << '\n';
        return 1;
    }
    return 0;
}
