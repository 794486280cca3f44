// Prints one HTML user's guide to an A4 PDF.
//
//   rftool_guide_pdf <guide.html> <guide.pdf> [font family ...]
//
// Images are loaded relative to the HTML file. A screenshot that is not there (yet) leaves
// out its whole paragraph, caption included, so the guide still builds without it. The font
// families are tried in the order given; the Chinese guide names a CJK family so that its
// text does not come out as boxes.

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>
#include <QVector>
#include <cstdio>

namespace {

constexpr int PDF_RESOLUTION_DPI = 600;
constexpr qreal BODY_FONT_PT = 10.5;
constexpr qreal FOOTER_FONT_PT = 8.5;
constexpr int CSS_DPI = 96;  // image widths in the HTML are CSS pixels
const QMarginsF PAGE_MARGINS_MM(18, 16, 18, 12);

void fail(const QString& text) {
    std::fprintf(stderr, "rftool_guide_pdf: %s\n", qPrintable(text));
}

QString imageFile(const QTextDocument& doc, const QTextImageFormat& format) {
    const QUrl url = doc.baseUrl().resolved(QUrl(format.name()));
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

struct ImageUse {
    int position;
    QString file;
};

QVector<ImageUse> findImages(const QTextDocument& doc) {
    QVector<ImageUse> images;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isImageFormat()) {
                continue;
            }
            // Adjacent images with the same format share one fragment, one character each.
            for (int k = 0; k < fragment.length(); ++k) {
                images.append({fragment.position() + k, imageFile(doc, format.toImageFormat())});
            }
        }
    }
    return images;
}

// Removes the paragraphs of missing images; returns how many were left out.
int dropMissingImages(QTextDocument& doc) {
    const QVector<ImageUse> images = findImages(doc);
    int dropped = 0;
    // Back to front, so the positions still to come stay valid.
    for (auto it = images.crbegin(); it != images.crend(); ++it) {
        if (!it->file.isEmpty() && QFileInfo(it->file).isFile()) {
            continue;
        }
        std::fprintf(stderr, "rftool_guide_pdf: image %s not found, its paragraph is left out\n",
                     qPrintable(it->file));
        QTextCursor cursor(doc.findBlock(it->position));
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.removeSelectedText();
        ++dropped;
    }
    return dropped;
}

// Screenshots are wider than the page: scale each image down to the text width, keeping its
// aspect ratio.
void fitImages(QTextDocument& doc, qreal max_width_css) {
    for (const ImageUse& image : findImages(doc)) {
        const QSize natural = QImageReader(image.file).size();
        if (!natural.isValid()) {
            continue;
        }
        QTextCursor cursor(&doc);
        cursor.setPosition(image.position);
        cursor.setPosition(image.position + 1, QTextCursor::KeepAnchor);
        QTextImageFormat format = cursor.charFormat().toImageFormat();
        const qreal wanted = format.hasProperty(QTextFormat::ImageWidth) ? format.width() : natural.width();
        format.setWidth(qMin(wanted, max_width_css));
        format.clearProperty(QTextFormat::ImageHeight);
        cursor.setCharFormat(format);
    }
}

bool readText(const QString& path, QString* text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    return file.error() == QFileDevice::NoError;
}

}  // namespace

int main(int argc, char** argv) {
    // A PDF needs no display: run on any machine, including a build server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        fail("usage: rftool_guide_pdf <guide.html> <guide.pdf> [font family ...]");
        return 2;
    }
    const QString source = args.at(1);
    const QString target = args.at(2);
    const QStringList families = args.mid(3);

    QString html;
    if (!readText(source, &html)) {
        fail(QStringLiteral("cannot read %1").arg(source));
        return 1;
    }

    QTextDocument doc;
    const QUrl base = QUrl::fromLocalFile(QFileInfo(source).absolutePath() + QLatin1Char('/'));
    doc.setBaseUrl(base);
    doc.setMetaInformation(QTextDocument::DocumentUrl, base.toString());
    QFont body_font;
    if (!families.isEmpty()) {
        body_font.setFamily(families.first());
        body_font.setFamilies(families);
    }
    body_font.setPointSizeF(BODY_FONT_PT);
    doc.setDefaultFont(body_font);
    doc.setDocumentMargin(0);
    doc.setHtml(html);

    // Written to a temporary file and renamed at the end: a failed run never leaves a
    // truncated guide behind that the build would take as up to date.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        fail(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
        return 1;
    }
    QPdfWriter writer(&out);
    writer.setResolution(PDF_RESOLUTION_DPI);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, PAGE_MARGINS_MM,
                                     QPageLayout::Millimeter));
    writer.setTitle(doc.metaInformation(QTextDocument::DocumentTitle));
    writer.setCreator(QStringLiteral("rftool_guide_pdf"));

    QPainter painter;
    if (!painter.begin(&writer)) {
        fail(QStringLiteral("cannot start the PDF %1").arg(target));
        return 1;
    }

    QFont footer_font = body_font;
    footer_font.setPointSizeF(FOOTER_FONT_PT);
    painter.setFont(footer_font);
    const qreal footer_line = QFontMetricsF(painter.font(), &writer).height();
    const QRectF paint_rect(QPointF(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size());
    const QSizeF body(paint_rect.width(), paint_rect.height() - 2.5 * footer_line);

    // Edited before the layout is made for the PDF: edits to a laid-out, paginated document
    // can leave blocks after the edit out of the layout.
    dropMissingImages(doc);
    fitImages(doc, body.width() * CSS_DPI / writer.logicalDpiX());
    // Lay the text out for the PDF's resolution, one page body at a time, so that no line is
    // cut by a page break.
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setPageSize(body);

    const int pages = doc.pageCount();
    const QString title = doc.metaInformation(QTextDocument::DocumentTitle);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            writer.newPage();
        }
        painter.save();
        painter.translate(0, -page * body.height());
        doc.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
        painter.restore();

        const QRectF footer(0, paint_rect.height() - footer_line, paint_rect.width(), footer_line);
        painter.setPen(QColor(110, 110, 110));
        painter.drawLine(QPointF(0, footer.top() - footer_line / 2),
                         QPointF(footer.right(), footer.top() - footer_line / 2));
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                         QStringLiteral("%1 / %2").arg(page + 1).arg(pages));
    }
    if (!painter.end() || !out.commit()) {
        fail(QStringLiteral("writing %1 failed: %2").arg(target, out.errorString()));
        return 1;
    }
    return 0;
}
