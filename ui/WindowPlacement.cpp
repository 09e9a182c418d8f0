#include "ui/WindowPlacement.h"

#include <algorithm>

namespace rdsim {

WindowPlacement first_placement(const QRect& available, const QMargins& frame, QSize parameters_size) {
  const int frame_w = frame.left() + frame.right();
  const int frame_h = frame.top() + frame.bottom();
  const int W = available.width();
  const int H = available.height();

  // the parameters window as wide as it asks, but no more than a third of the screen
  const int params_w = std::min(parameters_size.width() + frame_w, W / 3);
  // the rest shared by the main window (a little more) and the phase-space window
  const int rest = W - params_w;
  const int main_w = rest * 11 / 20;
  const int phase_w = rest - main_w;

  const int main_h = std::min(H, std::max(420, main_w * 2 / 3));
  const int params_h = std::min(H, parameters_size.height() + frame_h);

  const int x0 = available.left();
  const int y0 = available.top();
  const auto client = [&](int x, int w, int h) { return QRect(x, y0, w, h).marginsRemoved(frame); };
  return {client(x0, main_w, main_h), client(x0 + main_w, phase_w, H), client(x0 + main_w + phase_w, params_w, params_h)};
}

}  // namespace rdsim
