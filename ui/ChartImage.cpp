#include "ui/ChartImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QPointer>
#include <QSvgGenerator>
#include <algorithm>
#include <memory>
#include <qcustomplot.h>

namespace rdsim {

namespace {

// The floor applies to each side on its own: a chart of 120 x 400 is drawn at 300 x 400.
QSize chart_size(const QCustomPlot& c) { return {std::max(c.width(), 300), std::max(c.height(), 200)}; }

// A curve drawn at the image's own resolution: the screen's adaptive sampling (one point per
// screen pixel) is off while the image is drawn.
class FullResolution {
 public:
  explicit FullResolution(const std::vector<QCustomPlot*>& charts) {
    for (QCustomPlot* c : charts)
      for (int k = 0; k < c->graphCount(); ++k)
        if (QCPGraph* g = c->graph(k); g->adaptiveSampling()) {
          g->setAdaptiveSampling(false);
          sampled_.push_back(g);
        }
  }
  ~FullResolution() {
    for (QCPGraph* g : sampled_) g->setAdaptiveSampling(true);
  }
  FullResolution(const FullResolution&) = delete;
  FullResolution& operator=(const FullResolution&) = delete;

 private:
  std::vector<QPointer<QCPGraph>> sampled_;
};

// Every chart through a vector painter, one below the other.
void paint_stacked(QCPPainter& painter, const std::vector<QCustomPlot*>& charts) {
  painter.setMode(QCPPainter::pmVectorized);
  painter.setMode(QCPPainter::pmNoCaching);
  int y = 0;
  for (QCustomPlot* c : charts) {
    const QSize size = chart_size(*c);
    painter.save();
    // toPainter draws from the painter's origin, so the origin moves down by the heights so far;
    // restore undoes the shift before the next chart.
    painter.translate(0, y);
    c->toPainter(&painter, size.width(), size.height());
    painter.restore();
    y += size.height();
  }
}

}  // namespace

QString chart_image_filter() {
  return QStringLiteral("PNG image (*.png);;PDF document (*.pdf);;SVG drawing (*.svg)");
}

QString save_chart_image(const QString& path, const std::vector<QCustomPlot*>& charts, int dpi) {
  if (charts.empty()) return QStringLiteral("no chart to save");
  int width = 0, height = 0;
  for (QCustomPlot* c : charts) {
    width = std::max(width, chart_size(*c).width());
    height += chart_size(*c).height();
  }
  const QString suffix = QFileInfo(path).suffix().toLower();
  const QString full = QFileInfo(path).absoluteFilePath();
  const QString cannot = QStringLiteral("cannot write \"%1\"").arg(full);
  if (suffix == QLatin1String("png") && (dpi < 24 || dpi > 1200))
    return QStringLiteral("a resolution of %1 dpi is outside 24 to 1200").arg(dpi);
  if (suffix != QLatin1String("png") && suffix != QLatin1String("pdf") && suffix != QLatin1String("svg"))
    return QStringLiteral("\"%1\": the image format is chosen by the suffix .png, .pdf or .svg").arg(path);

  // Every format is drawn into memory and then written with every write checked: the image
  // writers and painters do not say why a file could not be written, nor always that it was not
  // written whole.
  QBuffer drawn;
  drawn.open(QIODevice::WriteOnly);
  const FullResolution full_resolution(charts);
  if (suffix == QLatin1String("png")) {
    const double scale = double(dpi) / kScreenDpi;
    QImage image(qRound(width * scale), qRound(height * scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    {
      QCPPainter painter(&image);
      int y = 0;
      for (QCustomPlot* c : charts) {
        const QSize size = chart_size(*c);
        painter.drawPixmap(0, qRound(y * scale), c->toPixmap(size.width(), size.height(), scale));
        y += size.height();
      }
    }
    if (!image.save(&drawn, "PNG")) return cannot;
  } else {
    QCPPainter painter;
    std::unique_ptr<QPdfWriter> pdf;
    QSvgGenerator svg;
    if (suffix == QLatin1String("pdf")) {
      pdf = std::make_unique<QPdfWriter>(&drawn);
      pdf->setResolution(96);  // one pixel of the screen is one unit of the page
      pdf->setPageSize(QPageSize(QSizeF(width, height) * 72.0 / 96.0, QPageSize::Point));
      pdf->setPageMargins(QMarginsF(0, 0, 0, 0));
      if (!painter.begin(pdf.get())) return cannot;
    } else {
      svg.setOutputDevice(&drawn);
      svg.setSize(QSize(width, height));
      svg.setViewBox(QRect(0, 0, width, height));
      svg.setTitle(QStringLiteral("rdsim chart"));
      if (!painter.begin(&svg)) return cannot;
    }
    paint_stacked(painter, charts);
    if (!painter.end()) return cannot;
    pdf.reset();  // the PDF is finished when its writer goes
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return cannot + QStringLiteral(": ") + file.errorString();
  if (file.write(drawn.data()) != drawn.data().size() || !file.flush())
    return cannot + QStringLiteral(": ") + file.errorString();
  file.close();
  return file.error() == QFileDevice::NoError ? QString() : cannot + QStringLiteral(": ") + file.errorString();
}

}  // namespace rdsim
