#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace torvane::toolkit {

/// Loads the picture in path, scaled down on load so that it fits within fit (when given),
/// keeping its proportions, which keeps memory bounded for very large files. JPEG and SVG
/// decode at the smaller size and PNG is shrunk row by row as it is read.
///
/// An empty path gives a null image (no picture). Throws torvane::Error, naming the file, when
/// it is missing, holds no picture, cannot be decoded or is cut short, or would need more memory
/// than QImageReader::allocationLimit() to decode (a huge progressive JPEG, or a huge picture in a
/// format that decodes only at full size).
QImage loadPicture(const QString &path, QSize fit = {});

} // namespace torvane::toolkit
