// A small drawing of a network: the populations as discs in their colours on a circle, the
// projections as arrows between them (excitatory ones ending in an arrow head, inhibitory ones,
// whose reversal potential lies below -50 mV, in a bar), the inputs as short arrows from outside.
#pragma once

#include <QWidget>

#include "network/Network.h"

namespace rdsim {

class NetworkDiagram : public QWidget {
 public:
  explicit NetworkDiagram(const net::Network& net, QWidget* parent = nullptr);
  [[nodiscard]] QSize sizeHint() const override { return {260, 220}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const net::Network& net_;
};

}  // namespace rdsim
