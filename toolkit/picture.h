#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace torvane::toolkit {

/// Loads the picture in path, scaled down on load so that it fits within fit (when given),
/// which keeps memory bounded for very large files.
///
/// An empty path gives a null image (no picture). Throws torvane::Error when the file is
/// missing, holds no picture, or cannot be decoded.
QImage loadPicture(const QString &path, QSize fit = {});

} // namespace torvane::toolkit
