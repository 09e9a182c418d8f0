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

  const int params_h = std::min(H, parameters_size.height() + frame_h);
  // the network window under the main and phase-space windows: two fifths of the height, at
  // least what its tables need
  const int network_h = std::min(H / 2, std::max(340, H * 2 / 5));

  const int x0 = available.left();
  const int y0 = available.top();
  const auto client = [&](int x, int y, int w, int h) { return QRect(x, y, w, h).marginsRemoved(frame); };
  WindowPlacement p;
  p.main = client(x0, y0, main_w, H);
  p.phase = client(x0 + main_w, y0, phase_w, H);
  p.parameters = client(x0 + main_w + phase_w, y0, params_w, params_h);
  p.main_beside_network = client(x0, y0, main_w, H - network_h);
  p.phase_beside_network = client(x0 + main_w, y0, phase_w, H - network_h);
  p.network = client(x0, y0 + H - network_h, main_w + phase_w, network_h);
  return p;
}

}  // namespace rdsim
