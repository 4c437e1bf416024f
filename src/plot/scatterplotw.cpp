#include "scatterplotw.h"
#include "scatterplotw_fast.h"

#include <QPainter>

#include <cfloat>
#include <cmath>
#include <cstdlib>

ScatterPlotW::ScatterPlotW(QWidget* parent, const char* name)
    : PlotW(parent, name)
{
    SetDefaultColors();
    mScreenStyle.mZeroLines = BothZeroLines;
    mPrintStyle.mMonochrome = true;
}

ScatterPlotW::~ScatterPlotW() = default;

void ScatterPlotW::Draw(QPainter* p, const DrawStyle* s)
{
    PlotW::Draw(p, s);
    if (mNPoints == 0)
        return;
    const unsigned int xi = static_cast<unsigned int>(mXIndex);
    const unsigned int yi = static_cast<unsigned int>(mYIndex);
    const PixelMapping map = Mapping();
    SeriesPainter batch(p);
    for (Serie& serie : mSerie) {
        // An empty series is passed over; the ones after it are still drawn.
        if (serie.empty())
            continue;
        if (s->mMonochrome)
            p->setPen(QPen(QColor(0, 0, 0), 0)); // one-pixel lines on paper too
        else
            p->setPen(serie.mPen);
        // Skipping repeated calls paints the same pixels only with a plain
        // opaque one-pixel pen on a picture in memory; anything else gets
        // one marker and one line per point.
        if (batch.CanBatch()) {
            batch.DrawSerie(serie, map, xi, yi);
            continue;
        }
        const MarkerStyle marker = MarkerStyleFor(p);
        double lastX = 0.0;
        double lastY = 0.0;
        bool lastFinite = false;
        for (DataWrap* point : serie) {
            const double x = map.XPos((*point)[xi]);
            const double y = map.YPos((*point)[yi]);
            // A position that is not finite has neither marker nor lines.
            const bool finite = std::isfinite(x) && std::isfinite(y);
            if (finite)
                DrawMarker(p, marker, PixelMapping::PinColumn(x), PixelMapping::PinRow(y));
            PixelLine line;
            if (finite && lastFinite && PixelMapping::Segment(lastX, lastY, x, y, line))
                p->drawLine(line.x0, line.y0, line.x1, line.y1);
            lastX = x;
            lastY = y;
            lastFinite = finite;
        }
    }
}

void ScatterPlotW::PickPoint(int x, int y)
{
    if (mNPoints == 0)
        return;
    const unsigned int xi = static_cast<unsigned int>(mXIndex);
    const unsigned int yi = static_cast<unsigned int>(mYIndex);
    const PixelMapping map = Mapping();

    // Only a point within the tolerance can be reported, and such a point
    // lies within the tolerance in each direction. Where the mapping is
    // monotone, the values that map there form intervals, and points with
    // values outside them are passed over without mapping them. (Values that
    // are not numbers map to the far pixel limit, never near a click.)
    const int tolerance = mPickTolerance;
    float xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    const bool window = map.Monotone() && tolerance < 1000000 && std::abs(x) < 100000000
        && std::abs(y) < 100000000;
    if (window
        && (!map.XValues(x - tolerance, x + tolerance, xlo, xhi)
            || !map.YValues(y - tolerance, y + tolerance, ylo, yhi))) {
        // No value maps near the click; the points still gain the values
        // that drawing and picking read, as a full pick leaves them.
        for (Serie& serie : mSerie)
            for (DataWrap* point : serie) {
                static_cast<void>((*point)[xi]);
                static_cast<void>((*point)[yi]);
            }
        return;
    }

    // The float distance never falls as its square grows, so a point can
    // only be nearer when its square is below the best one; the root is
    // taken only then.
    float best = FLT_MAX;
    double bestSquare = HUGE_VAL;
    DataWrap* bestPoint = nullptr;
    for (Serie& serie : mSerie) {
        ForEachPoint(serie, [&](DataWrap* point) {
            const float vx = (*point)[xi];
            const float vy = (*point)[yi];
            if (window && !(vx >= xlo && vx <= xhi && vy >= ylo && vy <= yhi))
                return;
            const double dx = double(x) - map.X(vx);
            const double dy = double(y) - map.Y(vy);
            const double square = dx * dx + dy * dy;
            if (square < bestSquare) {
                const float d = float(std::sqrt(square));
                if (d < best) {
                    best = d;
                    bestSquare = square;
                    bestPoint = point;
                }
            }
        });
    }
    if (bestPoint && best <= float(tolerance))
        bestPoint->Report();
}

void ScatterPlotW::SelectRect(int x, int x0, int y, int y0)
{
    if (mNPoints == 0)
        return;
    const float ax = PixelToX(x);
    const float bx = PixelToX(x0);
    const float ay = PixelToY(y);
    const float by = PixelToY(y0);
    const float xlo = std::fmin(ax, bx);
    const float xhi = std::fmax(ax, bx);
    const float ylo = std::fmin(ay, by);
    const float yhi = std::fmax(ay, by);
    const unsigned int xi = static_cast<unsigned int>(mXIndex);
    const unsigned int yi = static_cast<unsigned int>(mYIndex);
    for (Serie& serie : mSerie) {
        ForEachPoint(serie, [&](DataWrap* point) {
            const float vx = (*point)[xi];
            const float vy = (*point)[yi];
            if (xlo < vx && vx < xhi && ylo < vy && vy < yhi)
                point->Report();
        });
    }
}

void ScatterPlotW::DrawRubberBand(int x, int x0, int y, int y0)
{
    SetRubberBand(QRect(x, y, x0 - x, y0 - y), QColor(130, 0, 0));
}
