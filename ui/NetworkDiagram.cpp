/*
 * Paints the network afresh in paintEvent from the widget's present size: first the centres of the
 * populations are placed, then projections and inputs are drawn against those centres, and the
 * discs and names come last. Nothing is kept between paints but the reference to the network.
 * Projections and inputs share draw_end for their tips, which takes its colour from the painter's
 * current pen.
 */
#include "ui/NetworkDiagram.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

#include "ui/NetworkWindow.h"

namespace rdsim {

namespace {

bool inhibitory(const net::SynapseParams& s) { return s.E_mV < -50; }

// The end of a link: a head for excitation, a bar for inhibition, at `tip` pointing along `dir`.
void draw_end(QPainter& p, QPointF tip, QPointF dir, bool inhibits) {
  // dir must have length 1, since 6, 10 and 5 below are pixels along it and across it.
  const QPointF normal(-dir.y(), dir.x());
  if (inhibits) {
    p.drawLine(tip + 6 * normal, tip - 6 * normal);
    return;
  }
  QPainterPath head;
  head.moveTo(tip);
  head.lineTo(tip - 10 * dir + 5 * normal);
  head.lineTo(tip - 10 * dir - 5 * normal);
  head.closeSubpath();
  p.fillPath(head, p.pen().color());
}

}  // namespace

// Only a reference is kept: the network must outlive the widget, and a change to it shows at the
// next repaint.
NetworkDiagram::NetworkDiagram(const net::Network& net, QWidget* parent) : QWidget(parent), net_(net) {
  setObjectName(QStringLiteral("NetworkDiagram"));
  setMinimumSize(200, 160);
}

void NetworkDiagram::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), Qt::white);
  const int n = static_cast<int>(net_.populations.size());
  if (n == 0) return;
  const QPointF centre = QRectF(rect()).center();
  const double radius = std::clamp(0.12 * std::min(width(), height()), 12.0, 26.0);
  // on an ellipse that leaves room for the loops outside the discs
  const double margin = radius + 26;
  // At the hinted size of 260 by 220, 0.12 * 220 = 26.4 is cut to radius 26, margin is 52, and the
  // half-axes are 78 and 58.
  const double rx = n == 1 ? 0 : std::max(0.0, width() / 2.0 - margin);
  const double ry = n == 1 ? 0 : std::max(0.0, height() / 2.0 - margin);
  // Population 0 stands at the left of a wide widget and at the top of a tall one, as y grows
  // downwards.
  const double start = width() >= height() ? std::numbers::pi : -std::numbers::pi / 2;
  std::vector<QPointF> at;
  for (int k = 0; k < n; ++k) {
    const double a = start + 2 * std::numbers::pi * k / n;
    at.emplace_back(centre + QPointF(rx * std::cos(a), ry * std::sin(a)));
  }
  const auto unit = [](QPointF v) {
    const double len = std::hypot(v.x(), v.y());
    // A lone population lies on the centre itself, so the length is 0 and its loop goes to the
    // right.
    return len > 0 ? v / len : QPointF(1, 0);
  };
  for (const net::Projection& pr : net_.projections) {
    if (pr.pre < 0 || pr.post < 0 || pr.pre >= n || pr.post >= n) continue;
    const bool inh = inhibitory(pr.syn);
    p.setPen(QPen(inh ? QColor(190, 30, 30) : QColor(30, 80, 190), 2));
    p.setBrush(Qt::NoBrush);
    const QPointF a = at[static_cast<std::size_t>(pr.pre)], b = at[static_cast<std::size_t>(pr.post)];
    if (pr.pre == pr.post) {
      // a loop above the disc, away from the centre
      const QPointF out = unit(a - centre);
      const QPointF c = a + (radius + 12) * out;
      p.drawEllipse(c, 11, 11);
      draw_end(p, a + radius * out, -out, inh);
      continue;
    }
    // two links between the same pair are drawn side by side
    const QPointF dir = unit(b - a), side = QPointF(-dir.y(), dir.x()) * 5;
    // side turns with dir, so a link and its reverse move to opposite sides, 10 pixels apart.
    const QPointF from = a + radius * dir + side, to = b - radius * dir + side;
    p.drawLine(from, to - 2 * dir);
    draw_end(p, to, dir, inh);
  }
  for (const net::Input& in : net_.inputs) {
    if (in.post < 0 || in.post >= n) continue;
    const bool inh = inhibitory(in.syn);
    p.setPen(QPen(inh ? QColor(190, 30, 30) : QColor(30, 80, 190), 1.5, Qt::DashLine));
    const QPointF b = at[static_cast<std::size_t>(in.post)];
    const QPointF out = n == 1 ? QPointF(-1, 0) : unit(b - centre);
    const QPointF rot(out.y(), -out.x());  // from the side, not over the loop
    const QPointF tip = b + radius * rot;
    p.drawLine(tip + 28 * rot, tip + 2 * rot);
    // Back to a solid line, or the bar of an inhibitory input would be dashed.
    p.setPen(QPen(p.pen().color(), 1.5));
    draw_end(p, tip, -rot, inh);
  }
  for (int k = 0; k < n; ++k) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(population_colour(k));
    p.drawEllipse(at[static_cast<std::size_t>(k)], radius, radius);
    p.setPen(Qt::white);
    p.drawText(QRectF(at[static_cast<std::size_t>(k)] - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)),
               Qt::AlignCenter, QString::fromStdString(net_.populations[static_cast<std::size_t>(k)].name));
  }
}

}  // namespace rdsim
