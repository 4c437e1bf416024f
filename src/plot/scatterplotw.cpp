#include "scatterplotw.h"
#include "scatterplotw_fast.h"

#include <QPainter>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// Calls f(point, x, y) for each point of every series in order, with values
// xi and yi read through the growing access: a point short of values gains
// zeros up to the larger index, as reading both one after the other leaves
// it. A scan over a million points is bound by memory; asking for the point
// well ahead of its turn lets many fetches overlap.
template <class F>
inline void ForEachValuePair(std::vector<PlotW::Serie>& series, unsigned int xi, unsigned int yi,
                             F&& f)
{
    constexpr std::size_t ahead = 128;
    const unsigned int last = std::max(xi, yi);
    for (PlotW::Serie& serie : series) {
        DataWrap* const* points = serie.data();
        const std::size_t n = serie.size();
        for (std::size_t i = 0; i < n; ++i) {
#if defined(__GNUC__)
            if (i + ahead < n)
                __builtin_prefetch(points[i + ahead]);
#endif
            DataWrap& point = *points[i];
            if (last >= static_cast<unsigned int>(point.Size()))
                static_cast<void>(point[last]);
            f(point, point[xi], point[yi]);
        }
    }
}

} // namespace

ScatterPlotW::ScatterPlotW(QWidget* parent, const char* name)
    : PlotW(parent, name),
      mDrawBuffers(std::make_unique<SeriesBuffers>())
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
    SeriesPainter batch(p, *mDrawBuffers);
    for (Serie& serie : mSerie) {
        // An empty series is passed over; the ones after it are still drawn.
        if (serie.empty())
            continue;
        if (s->mMonochrome)
            p->setPen(QPen(QColor(0, 0, 0), 0)); // one-pixel lines on paper too
        else
            p->setPen(serie.mPen);
        // Gathering pixels and skipping repeated calls paints the same
        // pixels only with a plain opaque one-pixel pen of square or round
        // caps on a picture in memory; anything else gets one marker and one
        // line per point.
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
    // are not numbers map to the lowest int, never near a click.)
    const int tolerance = mPickTolerance;
    float xlo = 0, xhi = 0, ylo = 0, yhi = 0;
    // (Far clicks and huge or negative tolerances take the full scan, whose
    // arithmetic is in double and cannot overflow.)
    const bool window = map.Monotone() && tolerance >= 0 && tolerance < 1000000
        && x > -100000000 && x < 100000000 && y > -100000000 && y < 100000000;
    if (window
        && (!map.XValues(x - tolerance, x + tolerance, xlo, xhi)
            || !map.YValues(y - tolerance, y + tolerance, ylo, yhi))) {
        // No value maps near the click; the points still gain the values
        // that drawing and picking read, as a full pick leaves them.
        ForEachValuePair(mSerie, xi, yi, [](DataWrap&, float, float) {});
        return;
    }

    // The float distance never falls as its square grows, so a point can
    // only be nearer when its square is below the best one; the root is
    // taken only then.
    float best = FLT_MAX;
    double bestSquare = HUGE_VAL;
    DataWrap* bestPoint = nullptr;
    ForEachValuePair(mSerie, xi, yi, [&](DataWrap& point, float vx, float vy) {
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
                bestPoint = &point;
            }
        }
    });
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
    ForEachValuePair(mSerie, xi, yi, [&](DataWrap& point, float vx, float vy) {
        if (xlo < vx && vx < xhi && ylo < vy && vy < yhi)
            point.Report();
    });
}

void ScatterPlotW::DrawRubberBand(int x, int x0, int y, int y0)
{
    // Positions beyond any widget are pulled in to where the visible part of
    // the band stays the same and the sizes cannot overflow.
    const auto in = [](int v) { return std::clamp(v, -(1 << 26), 1 << 26); };
    x = in(x);
    x0 = in(x0);
    y = in(y);
    y0 = in(y0);
    SetRubberBand(QRect(x, y, x0 - x, y0 - y), QColor(130, 0, 0));
}
