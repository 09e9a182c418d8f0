// Charts written to image files as QCustomPlot draws them: PNG, PDF or SVG, chosen by the
// file's suffix. Several charts go into one image, one above the other.
#pragma once

#include <QString>
#include <vector>

class QCustomPlot;

namespace rdsim {

// The resolution at which an image has the size of the chart on the screen.
inline constexpr int kScreenDpi = 96;

// The formats by suffix, for a file dialog: "PNG image (*.png);;PDF document (*.pdf);;SVG ...".
[[nodiscard]] QString chart_image_filter();

// Writes the charts, each at its size on the screen (at least 300 x 200), to path. Returns ""
// on success, else what went wrong (an unknown suffix, a file that cannot be written and why,
// a resolution outside 24 to 1200 dpi).
// dpi: the resolution of a PNG image; 96 draws it at screen size, 300 at 300/96 times as many
// pixels each way (the same picture, finer), with the resolution written into the file. PDF and
// SVG are drawn as vectors and take no resolution.
[[nodiscard]] QString save_chart_image(const QString& path, const std::vector<QCustomPlot*>& charts,
                                       int dpi = kScreenDpi);

}  // namespace rdsim
