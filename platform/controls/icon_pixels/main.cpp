// sondrix_icon_pixels OUT.cpp PNG...: writes the square images of the PNG files as C++ arrays of
// premultiplied 0xAARRGGBB pixels, so that the program icon is compiled in and no window decodes
// an image to start.
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One decoded PNG. All of them are read before the output is opened, so an unreadable or
// non-square image ends the run with the old output file untouched.
struct Image {
    int side;
    QImage pixels;
    std::string source;
};

// The text takes eleven characters and a NUL, within the buffer: 0x80ff0000 gives "0x80ff0000u".
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08xu", value);
    return text;
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: sondrix_icon_pixels OUT.cpp PNG...\n");
        return 2;
    }
    std::vector<Image> images;
    for (int i = 2; i < argc; ++i) {
        QImageReader reader(QString::fromLocal8Bit(argv[i]), "png");
        const QImage image = reader.read();
        // A null image measures 0 × 0 and would pass as square, so it is tested by itself.
        if (image.isNull() || image.width() != image.height()) {
            std::fprintf(stderr, "sondrix_icon_pixels: %s: %s\n", argv[i],
                         image.isNull() ? reader.errorString().toLocal8Bit().constData()
                                        : "not a square image");
            return 1;
        }
        // The conversion gives every pixel 32 bits, which the cast of the rows below relies on.
        images.push_back({image.width(), image.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                          QFileInfo(QString::fromLocal8Bit(argv[i])).fileName().toStdString()});
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "// Made by sondrix_icon_pixels from";
    for (const Image &image : images)
        out << ' ' << image.source;
    out << "; not to be edited.\n#include \"icon_pixels.h\"\n\nnamespace sondrix::platform {\n"
           "namespace {\n";
    for (const Image &image : images) {
        // The side names the array (16 gives kPixels16), so no two images may share one.
        out << "\nconstexpr std::uint32_t kPixels" << image.side << "[] = {";
        for (int y = 0; y < image.side; ++y) {
            const auto *row =
                reinterpret_cast<const std::uint32_t *>(image.pixels.constScanLine(y));
            // Lines break at every eighth pixel of the whole image, not at its rows: with side 20,
            // row 1 first breaks at x = 4 (pixel 24).
            for (int x = 0; x < image.side; ++x)
                out << ((y * image.side + x) % 8 == 0 ? "\n    " : " ") << Hex(row[x]) << ',';
        }
        out << "\n};\n";
    }
    out << "\n}  // namespace\n\nconst IconPixels kIconPixels[] = {\n";
    for (const Image &image : images)
        out << "    {" << image.side << ", kPixels" << image.side << "},\n";
    out << "};\nconst std::size_t kIconPixelCount = std::size(kIconPixels);\n\n"
           "}  // namespace sondrix::platform\n";
    // Closing flushes what is still buffered, so the one test after it catches a failed open,
    // write or flush.
    out.close();
    if (!out) {
        std::fprintf(stderr, "sondrix_icon_pixels: %s: cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
