#include "scatterplotw.h"

#include <QPainter>

#include <cfloat>
#include <cmath>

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
    for (Serie& serie : mSerie) {
        // An empty series is passed over; the ones after it are still drawn.
        if (serie.empty())
            continue;
        if (s->mMonochrome)
            p->setPen(QColor(0, 0, 0));
        else
            p->setPen(serie.mPen);
        int lastX = 0;
        int lastY = 0;
        bool first = true;
        for (DataWrap* point : serie) {
            const int px = XToPixel((*point)[xi]);
            const int py = YToPixel((*point)[yi]);
            p->drawEllipse(px - 2, py - 2, 4, 4);
            if (!first)
                p->drawLine(lastX, lastY, px, py);
            first = false;
            lastX = px;
            lastY = py;
        }
    }
}

void ScatterPlotW::PickPoint(int x, int y)
{
    if (mNPoints == 0)
        return;
    const unsigned int xi = static_cast<unsigned int>(mXIndex);
    const unsigned int yi = static_cast<unsigned int>(mYIndex);
    float best = FLT_MAX;
    DataWrap* bestPoint = nullptr;
    for (Serie& serie : mSerie) {
        for (DataWrap* point : serie) {
            const double dx = double(x) - XToPixel((*point)[xi]);
            const double dy = double(y) - YToPixel((*point)[yi]);
            const float d = float(std::sqrt(dx * dx + dy * dy));
            if (d < best) {
                best = d;
                bestPoint = point;
            }
        }
    }
    if (bestPoint && best <= float(mPickTolerance))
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
        for (DataWrap* point : serie) {
            const float vx = (*point)[xi];
            const float vy = (*point)[yi];
            if (xlo < vx && vx < xhi && ylo < vy && vy < yhi)
                point->Report();
        }
    }
}

void ScatterPlotW::DrawRubberBand(int x, int x0, int y, int y0)
{
    SetRubberBand(QRect(x, y, x0 - x, y0 - y), QColor(130, 0, 0));
}
