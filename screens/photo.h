#pragma once

#include "toolkit/filedialog.h"

class QLabel;
class QWidget;

namespace torvane::screens {

/// The photo beside a record form, picked in the screen's own file-open dialog. The photo is
/// only shown, never stored.
class PhotoPicker
{
public:
    /// Shows the dialog over screen, then shows in image, stretched to it, the picture in the
    /// dialog's file name: the file just chosen, or after a cancel the one chosen before (none
    /// before the first choice, which clears the photo). Throws torvane::Error when the file is
    /// missing or holds no picture; image then keeps its picture.
    void upload(QWidget *screen, QLabel *image);

private:
    toolkit::FileOpenDialog m_dialog;
};

} // namespace torvane::screens
