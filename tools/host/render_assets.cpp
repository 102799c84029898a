// Renders the committed picture assets: the emoji pictures from the Noto Color
// Emoji font and PNG versions of the project's SVG drawings. Run by hand when
// the artwork changes; the build never renders anything.
//
//   zel-render-assets emoji <table.tsv> <out-dir>
//   zel-render-assets svg <in.svg> <out.png> <width> [<height>]
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <QTextStream>
#include <algorithm>
#include <cstdio>

namespace {

// Every output picture is 66 x 66 px.
constexpr int kEmojiSize = 66;
// A 192 px canvas leaves room around the 128 px glyph so nothing is clipped before cropping.
constexpr int kCanvas = 192;
const char* const kEmojiFamily = "Noto Color Emoji";

// Prints the message and returns 1, which callers pass on as the exit status.
int fail(const QString& text) {
    std::fprintf(stderr, "zel-render-assets: %s\n", qPrintable(text));
    return 1;
}

// Bounding box of the pixels that are not fully transparent.
QRect opaqueBounds(const QImage& image) {
    // Bounds start inverted. If no pixel has alpha, right stays -1 and a null QRect comes back.
    // The QRgb reads need a 32-bit format, which the caller's canvas has.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

int renderEmoji(const QString& tablePath, const QString& outDir) {
    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail("cannot read " + tablePath);
    QDir().mkpath(outDir);

    QFont font(kEmojiFamily);
    font.setPixelSize(128);
    // Without font merging, a missing glyph is not drawn from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetrics metrics(font);

    int count = 0;
    QTextStream in(&table);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // Each line has three tab-separated fields. Field 1 names the output file and field 2
        // holds space-separated "U+" code points; field 0 is not used here.
        const QStringList fields = line.split('\t');
        if (fields.size() != 3)
            return fail("bad table line: " + line);
        QString text;
        for (const QString& cp : fields[2].split(' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            // mid(2) drops the "U+" prefix. The prefix itself is checked after parsing.
            const char32_t code = cp.mid(2).toUInt(&ok, 16);
            if (!ok || !cp.startsWith("U+"))
                return fail("bad code point: " + cp);
            text += QString::fromUcs4(&code, 1);
        }
        // A missing glyph would render as a box; refuse instead of shipping it.
        if (!metrics.inFontUcs4(text.toUcs4().front()))
            return fail("font has no glyph for " + fields[1]);

        QImage canvas(kCanvas, kCanvas, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter p(&canvas);
            p.setFont(font);
            p.drawText(canvas.rect(), Qt::AlignCenter, text);
        }
        const QRect box = opaqueBounds(canvas);
        if (box.isEmpty())
            return fail("nothing drawn for " + fields[1]);
        // The drawn glyph is cropped to its pixels, then scaled to fit 66 px keeping its shape.
        // For example, a 120 x 100 box becomes 66 x 55 and is centred with a 5 px top offset.
        const QImage glyph = canvas.copy(box).scaled(kEmojiSize, kEmojiSize, Qt::KeepAspectRatio,
                                                     Qt::SmoothTransformation);
        QImage out(kEmojiSize, kEmojiSize, QImage::Format_ARGB32);
        out.fill(Qt::transparent);
        {
            QPainter p(&out);
            p.drawImage((kEmojiSize - glyph.width()) / 2, (kEmojiSize - glyph.height()) / 2, glyph);
        }
        // One file per line, e.g. field 1 "smile" writes smile.png. PNG quality 9 is the strongest
        // compression.
        const QString file = outDir + "/" + fields[1] + ".png";
        if (!out.save(file, "PNG", 9))
            return fail("cannot write " + file);
        ++count;
    }
    std::printf("rendered %d emoji pictures\n", count);
    return 0;
}

int renderSvg(const QString& in, const QString& out, int width, int height) {
    QSvgRenderer renderer(in);
    if (!renderer.isValid())
        return fail("cannot read SVG " + in);
    // render() stretches the drawing over the whole image, so a height differing from the SVG's
    // proportions distorts it.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
    }
    if (!image.save(out, "PNG", 9))
        return fail("cannot write " + out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Defaults to the offscreen platform so it runs without a display; a platform already set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "emoji")
        return renderEmoji(args[2], args[3]);
    if ((args.size() == 5 || args.size() == 6) && args[1] == "svg") {
        const int w = args[4].toInt();
        // The height defaults to the width. toInt gives 0 for bad text, which the check rejects.
        const int h = args.size() == 6 ? args[5].toInt() : w;
        if (w <= 0 || h <= 0)
            return fail("bad size");
        return renderSvg(args[2], args[3], w, h);
    }
    return fail("usage: zel-render-assets emoji <table.tsv> <out-dir> | svg <in.svg> <out.png> "
                "<width> [<height>]");
}
