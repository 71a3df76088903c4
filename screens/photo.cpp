/*
 * Shows the file named by the dialog, loading it before the label is touched.
 */
#include "screens/photo.h"

#include "toolkit/picture.h"

#include <QLabel>
#include <QPixmap>

namespace torvane::screens {

void PhotoPicker::upload(QWidget *screen, QLabel *image)
{
    m_dialog.show(screen);
    // The size is in device pixels: a 100x120 label at ratio 2 asks for 200x240.
    const QImage picture
        = toolkit::loadPicture(m_dialog.fileName(), image->size() * image->devicePixelRatioF());
    image->setPixmap(QPixmap::fromImage(picture));
}

} // namespace torvane::screens
