#include "pixmaps.h"

#include <QFileInfo>

#ifndef WRENBOLT_PIXMAP_DIR
#define WRENBOLT_PIXMAP_DIR "/usr/share/pixmaps/wrenbolt"
#endif

QString pixmapPath(const QString &fileName)
{
    return QStringLiteral(WRENBOLT_PIXMAP_DIR) + "/" + fileName;
}

// The embedded pictures live in a static library; naming their initialiser
// here makes the linker keep them and registers them before the first use.
static void initEmbeddedPixmaps()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(pixmaps);
        return true;
    }();
    (void)done;
}

QPixmap loadPixmap(const QString &fileName)
{
    initEmbeddedPixmaps();
    QPixmap pix;
    const QString installed = pixmapPath(fileName);
    if (QFileInfo(installed).isFile() && pix.load(installed)) return pix;
    pix.load(QStringLiteral(":/pixmaps/") + fileName);
    return pix;
}
