// Charts written to image files as QCustomPlot draws them: PNG, PDF or SVG, chosen by the
// file's suffix. Several charts go into one image, one above the other.
#pragma once

#include <QString>
#include <vector>

class QCustomPlot;

namespace rdsim {

// The formats by suffix, for a file dialog: "PNG image (*.png);;PDF document (*.pdf);;SVG ...".
[[nodiscard]] QString chart_image_filter();

// Writes the charts, each at its size on the screen (at least 300 x 200), to path. Returns ""
// on success, else what went wrong (an unknown suffix, a file that cannot be written).
[[nodiscard]] QString save_chart_image(const QString& path, const std::vector<QCustomPlot*>& charts);

}  // namespace rdsim
