// Writes the app logo in the hicolor theme's sizes:
// icon_sizes LOGO.png OUTPUT_DIR  ->  OUTPUT_DIR/<n>x<n>/apps/quorvanth.png
#include <QDir>
#include <QImage>

#include <cstdio>

// Scales one logo to eight sizes from 16 to 512 and saves each as a PNG in its own folder. It
// stops at the first size that cannot be written, so the smaller ones already saved stay on disk.
// Exit code 2 means wrong arguments, 1 a failed read or write.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: icon_sizes LOGO.png OUTPUT_DIR\n");
        return 2;
    }
    const QImage logo(QString::fromLocal8Bit(argv[1]));
    if (logo.isNull()) {
        std::fprintf(stderr, "icon_sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        // Each size starts from the full logo, so scaling losses do not add up.
        const QImage scaled = logo.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!QDir().mkpath(dir) || !scaled.save(dir + QStringLiteral("/quorvanth.png"))) {
            std::fprintf(stderr, "icon_sizes: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
