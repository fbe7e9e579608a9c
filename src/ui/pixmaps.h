// The interface pictures: read from the installed pixmap folder, or from the
// copies embedded in the program when that folder lacks the file (runs
// straight from the build tree, a live medium without the data package).
#pragma once

#include <QPixmap>
#include <QString>

// fileName is a bare name such as "dialog-error.png". A null pixmap when
// neither the installed file nor an embedded copy exists.
QPixmap loadPixmap(const QString &fileName);
// The installed picture's full path (WRENBOLT_PIXMAP_DIR + "/" + fileName).
QString pixmapPath(const QString &fileName);
