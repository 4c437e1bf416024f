#ifndef VEXILO_SCATTERPLOTW_H
#define VEXILO_SCATTERPLOTW_H

#include "plotw.h"

#include <memory>

struct SeriesBuffers;

// The plot widget of the viewer: each series as small round markers joined by
// lines in the series' pen; a click reports the nearest point, a dragged
// rectangle reports every point inside it.
class ScatterPlotW : public PlotW
{
public:
    explicit ScatterPlotW(QWidget* parent = nullptr, const char* name = nullptr);
    ~ScatterPlotW() override;

    // reimplemented virtual methods:
    void Draw(QPainter* p, const DrawStyle* s) override;
    void PickPoint(int x, int y) override;
    void SelectRect(int x, int x0, int y, int y0) override;
    void DrawRubberBand(int x, int x0, int y, int y0) override;

private:
    // What the drawing of the series keeps from one redraw to the next.
    std::unique_ptr<SeriesBuffers> mDrawBuffers;
};

#endif
