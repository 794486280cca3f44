// Draws the icons of res/image as multi-size .ico files: small sizes as 32-bit bitmaps with an
// AND mask (read by every Windows version), 256 px as PNG.
//
//   QT_QPA_PLATFORM=offscreen make_icons <folder>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// writeIco pairs entry i with size i of this list. The directory stores a size in one byte, with 0
// for 256, so no larger size can be described.
constexpr int ICON_SIZES_PX[] = {16, 32, 48, 256};
// Everything is drawn on a 256 x 256 canvas and scaled to each size.
constexpr double CANVAS_PX = 256.0;
// These sizes must match what writeIco and bitmapEntry really append, since image offsets are
// computed from them. A directory entry is four bytes, two 16-bit and two 32-bit values: 4 + 4 + 8
// = 16.
constexpr int ICO_DIR_BYTES = 6;
constexpr int ICO_ENTRY_BYTES = 16;
constexpr int BITMAP_HEADER_BYTES = 40;

using Painter = std::function<void(QPainter&, int size_px)>;

// Pens get thicker at small sizes so lines stay visible.
QPen scaledPen(const QColor& color, double width, int size_px, double min_px = 1.6) {
    // The minimum is in output pixels and is divided by the scale to get canvas units. At 16 px
    // the scale is 1/16, so 1.6 px becomes 25.6 units and replaces a width of 14. At 48 px it is
    // about 8.5 units, and 14 stays.
    const double scale = size_px / CANVAS_PX;
    QPen pen(color, std::max(width, min_px / scale));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Like the other draw functions, this one works in canvas units on a painter that render has
// already scaled. size_px serves only to choose pen widths.
void drawLogo(QPainter& p, int size_px) {
    // A mouse seen from above, with radio waves leaving its top right.
    const QColor body(40, 70, 130);
    const QColor wave(255, 120, 0);
    QPainterPath mouse;
    // The corner radius of 60 is half the width of 120, so both ends become half circles.
    mouse.addRoundedRect(QRectF(28, 78, 120, 166), 60, 60);
    p.setPen(scaledPen(QColor(20, 35, 70), 6, size_px, 1.0));
    p.setBrush(body);
    p.drawPath(mouse);
    p.setPen(scaledPen(QColor(200, 220, 255), 6, size_px, 1.0));
    p.drawLine(QPointF(30, 150), QPointF(146, 150));
    p.drawLine(QPointF(88, 80), QPointF(88, 150));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 220, 255));
    p.drawRoundedRect(QRectF(80, 100, 16, 30), 8, 8);

    p.setBrush(Qt::NoBrush);
    const QPointF source(150, 106);
    // Radii are 30, 58 and 86. Angles count in sixteenths of a degree, anticlockwise from three
    // o'clock, so each arc is the upper right quarter. The step of 28 exceeds even the 25.6-unit
    // pen used at 16 px, which keeps the waves apart.
    for (int i = 0; i < 3; ++i) {
        const double r = 30 + i * 28;
        p.setPen(scaledPen(wave, 14, size_px));
        p.drawArc(QRectF(source.x() - r, source.y() - r, 2 * r, 2 * r), 0 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(wave);
    p.drawEllipse(source, 12, 12);
}

void drawHelpFile(QPainter& p, int size_px) {
    // A page with a folded corner and a question mark in a blue disc.
    QPainterPath page;
    page.moveTo(40, 16);
    page.lineTo(160, 16);
    page.lineTo(216, 72);
    page.lineTo(216, 240);
    page.lineTo(40, 240);
    page.closeSubpath();
    p.setPen(scaledPen(QColor(90, 90, 90), 8, size_px, 1.0));
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(page);
    // The path stays open: filling closes it, but the pen draws only two edges. The slanted edge
    // is already part of the page outline.
    QPainterPath fold;
    fold.moveTo(160, 16);
    fold.lineTo(160, 72);
    fold.lineTo(216, 72);
    p.setBrush(QColor(220, 220, 220));
    p.drawPath(fold);

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 110, 220));
    p.drawEllipse(QPointF(128, 150), 66, 66);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    // The font size is scaled like the shapes: 110 units are about 7 pixels in the 16 px icon.
    font.setPixelSize(110);
    p.setFont(font);
    p.setPen(Qt::white);
    // The rectangle is the square around the disc, 128 ± 66 by 150 ± 66, so the centred text sits
    // in the middle of the disc.
    p.drawText(QRectF(62, 84, 132, 132), Qt::AlignCenter, QStringLiteral("?"));
}

void drawSelect(QPainter& p, int size_px) {
    p.setPen(scaledPen(QColor(0, 170, 60), 44, size_px, 2.5));
    // With a brush set, the open path would be filled as a triangle.
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(40, 136);
    tick.lineTo(104, 200);
    tick.lineTo(220, 60);
    p.drawPath(tick);
}

void drawLanguage(QPainter& p, int size_px) {
    // A globe: outline, meridians and parallels.
    const QColor blue(20, 110, 200);
    const QPointF centre(128, 128);
    const double r = 108;
    p.setBrush(QColor(215, 235, 255));
    p.setPen(scaledPen(blue, 12, size_px));
    p.drawEllipse(centre, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(scaledPen(blue, 9, size_px, 1.0));
    p.drawEllipse(centre, r * 0.45, r);
    p.drawLine(QPointF(centre.x(), centre.y() - r), QPointF(centre.x(), centre.y() + r));
    p.drawLine(QPointF(centre.x() - r, centre.y()), QPointF(centre.x() + r, centre.y()));
    // The parallels lie 59.4 units from the centre. By Pythagoras their half length is about 90.2,
    // so they end exactly on the circle.
    const double lat_y = r * 0.55;
    const double lat_half = std::sqrt(r * r - lat_y * lat_y);
    p.drawLine(QPointF(centre.x() - lat_half, centre.y() - lat_y),
               QPointF(centre.x() + lat_half, centre.y() - lat_y));
    p.drawLine(QPointF(centre.x() - lat_half, centre.y() + lat_y),
               QPointF(centre.x() + lat_half, centre.y() + lat_y));
}

// Leaves the image fully transparent, so in the bitmap sizes every pixel gets its mask bit.
void drawBlank(QPainter&, int) {}

QImage render(const Painter& paint, int size_px) {
    QImage image(size_px, size_px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined content, so it must be cleared before anything is drawn over it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size_px / CANVAS_PX, size_px / CANVAS_PX);
    paint(p, size_px);
    // Painting has to end before the image is converted. The result has plain, not premultiplied,
    // alpha, which bitmapEntry copies as it is.
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

void putLe16(QByteArray& out, int v) {
    const quint16 le = qToLittleEndian(static_cast<quint16>(v));
    out.append(reinterpret_cast<const char*>(&le), 2);
}

// The 64-bit parameter takes both file offsets and unsigned pixel values above the int range, such
// as 0xFF000000. Only the low 32 bits are written.
void putLe32(QByteArray& out, qint64 v) {
    const quint32 le = qToLittleEndian(static_cast<quint32>(v));
    out.append(reinterpret_cast<const char*>(&le), 4);
}

// BITMAPINFOHEADER (height doubled for colour + mask), bottom-up BGRA rows, then the 1-bit AND
// mask that marks fully transparent pixels, rows padded to 32 bits.
QByteArray bitmapEntry(const QImage& image) {
    // Expects a square image in Format_ARGB32, as render returns it: the width also serves as
    // height, and rows are read as QRgb.
    const int size = image.width();
    // Rounds up to whole 32-bit words: 48 pixels need 6 bytes but take 8.
    const int mask_row_bytes = ((size + 31) / 32) * 4;
    QByteArray out;
    putLe32(out, BITMAP_HEADER_BYTES);
    putLe32(out, size);
    putLe32(out, 2 * size);
    putLe16(out, 1);
    putLe16(out, 32);
    putLe32(out, 0);
    // Pixels and mask without the header: at 16 px, 1024 + 64 = 1088 bytes.
    putLe32(out, size * size * 4 + mask_row_bytes * size);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            putLe32(out, row[x]);  // 0xAARRGGBB little-endian is B, G, R, A
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QByteArray mask_row(mask_row_bytes, '\0');
        for (int x = 0; x < size; ++x) {
            // Only alpha 0 sets a mask bit. Partly transparent pixels rely on their alpha value.
            if (qAlpha(row[x]) == 0) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                mask_row[x / 8] = static_cast<char>(mask_row[x / 8] | (0x80 >> (x % 8)));
            }
        }
        out.append(mask_row);
    }
    return out;
}

QByteArray pngEntry(const QImage& image) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// All images are encoded first, because the directory in front of them needs their lengths and
// offsets.
bool writeIco(const QString& file, const Painter& paint) {
    std::vector<QByteArray> entries;
    for (const int size : ICON_SIZES_PX) {
        const QImage image = render(paint, size);
        entries.push_back(size >= 256 ? pngEntry(image) : bitmapEntry(image));
    }
    QByteArray out;
    putLe16(out, 0);
    putLe16(out, 1);
    putLe16(out, static_cast<int>(entries.size()));
    // With four sizes the first image starts at 6 + 4 * 16 = 70. The 16 px bitmap takes 1128
    // bytes, so the second starts at 1198.
    qint64 offset = ICO_DIR_BYTES + ICO_ENTRY_BYTES * static_cast<qint64>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const int size = ICON_SIZES_PX[i];
        out.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 stands for 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append('\0');  // no palette
        out.append('\0');
        putLe16(out, 1);
        putLe16(out, 32);
        putLe32(out, entries[i].size());
        putLe32(out, offset);
        offset += entries[i].size();
    }
    // Must keep the order of the directory, or the offsets would point to the wrong images.
    for (const QByteArray& entry : entries) {
        out.append(entry);
    }
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(out) == out.size();
}

}  // namespace

int main(int argc, char** argv) {
    // Needed before text can be drawn. It also removes Qt's own options from argc, so the check
    // below counts only what remains.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons <output folder>\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const std::pair<const char*, Painter> icons[] = {
        {"logo.ico", drawLogo},         {"help_file.ico", drawHelpFile}, {"sel.ico", drawSelect},
        {"language.ico", drawLanguage}, {"blank.ico", drawBlank},
    };
    // Stops at the first file that fails, and icons already written stay. The folder must exist,
    // because QFile does not create it.
    for (const auto& [name, paint] : icons) {
        const QString path = dir.filePath(QLatin1String(name));
        if (!writeIco(path, paint)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
